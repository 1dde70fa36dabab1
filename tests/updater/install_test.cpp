// The installation a player gets: what `cmake --install` puts in a prefix, and the release
// archive that cpack makes of it, as the launcher's own unpacking sees it.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "support.hpp"
#include "updater/temp_file.hpp"
#include "updater/text.hpp"
#include "updater/unpack.hpp"

namespace {

using namespace updater_test;

constexpr std::chrono::seconds kPatience{20};

// Every file and folder below `dir`, relative, folders with a trailing slash, sorted.
std::vector<std::string> tree(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string name = fs::relative(e.path(), dir).string();
        if (e.is_directory()) name += '/';
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

const fs::path kBin = KESTRUNE_TEST_BIN_DIR;

// The two programs and the client's assets, as the build made them.
std::vector<std::string> built_installation() {
    std::vector<std::string> names = {"client", "launcher", "assets/"};
    for (const std::string& asset : tree(kBin / "assets")) names.push_back("assets/" + asset);
    std::sort(names.begin(), names.end());
    return names;
}

void expect_built_files(const fs::path& dir) {
    for (const std::string& name : built_installation()) {
        if (name.ends_with('/')) continue;
        EXPECT_TRUE(read_file(dir / name) == read_file(kBin / name)) << name << " differs";
    }
    for (const char* program : {"client", "launcher"})
        EXPECT_EQ(permissions_of(dir / program) & 0111, 0111u) << program;
}

// Whether a child of `parent` comes to run the program `exe`.
bool child_runs(int parent, const fs::path& exe, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& e : fs::directory_iterator("/proc")) {
            const std::string stat = read_file(e.path() / "stat");
            const auto after_name = stat.rfind(')');
            if (after_name == std::string::npos) continue;
            std::istringstream rest(stat.substr(after_name + 1));
            std::string state;
            int ppid = 0;
            rest >> state >> ppid;
            std::error_code ec;
            if (ppid == parent && fs::read_symlink(e.path() / "exe", ec) == exe) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Install, PutsTheProgramsAndAssetsSideBySideAndStartsTheInstalledClient) {
    ASSERT_TRUE(fs::is_directory(kBin / "assets"));
    TempDir prefix;
    const auto installed = run_process(
        {KESTRUNE_TEST_CMAKE, "--install", KESTRUNE_TEST_BUILD_DIR, "--prefix", prefix.path()}, {},
        prefix.path(), std::chrono::seconds(60));
    ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
    EXPECT_EQ(tree(prefix.path()), built_installation());
    expect_built_files(prefix.path());

    const fs::path client = prefix.path() / "client";
    // The client is asked for a headless video driver: without one and without a display it
    // would stop at once.
    RunningProcess launcher(
        {(prefix.path() / "launcher").string()},
        {{"KESTRUNE_NO_UPDATE", "1"}, {"SPDLOG_LEVEL", "info"}, {"SDL_VIDEODRIVER", "dummy"}},
        prefix.path());
    ASSERT_TRUE(
        launcher.read_until(" INFO launcher: launching " + updater::in_quotes(client), kPatience))
        << launcher.out;
    ASSERT_TRUE(child_runs(launcher.pid(), fs::canonical(client), kPatience)) << launcher.out;
    launcher.signal(SIGTERM);
    const int code = launcher.wait(kPatience);
    // The client either ends by the signal or quits on it.
    EXPECT_TRUE(code == 128 + SIGTERM || code == 0) << code << "\n" << launcher.out;
}

TEST(Package, HoldsTheInstallationAtItsTopWithAChecksumTheLauncherAccepts) {
    TempDir work;
    const auto packed = run_process(
        {KESTRUNE_TEST_CPACK, "--config",
         std::string(KESTRUNE_TEST_BUILD_DIR) + "/CPackConfig.cmake", "-B", work.path().string()},
        {}, work.path(), std::chrono::seconds(120));
    ASSERT_EQ(packed.exit_code, 0) << packed.out << packed.err;
    std::vector<fs::path> archives;
    for (const auto& e : fs::directory_iterator(work.path())) {
        if (e.path().native().ends_with(".tar.gz")) archives.push_back(e.path());
    }
    ASSERT_EQ(archives.size(), 1u) << packed.out;
    const fs::path archive = archives.front();
    EXPECT_EQ(archive.filename(), "kestrune-0.3.17-linux-x86_64.tar.gz");

    const std::string bytes = read_file(archive);
    const std::string checksum = read_file(archive.string() + ".sha256");
    EXPECT_EQ(updater::first_token(checksum), sha256_hex(bytes));
    EXPECT_EQ(checksum, sha256_hex(bytes) + "  " + archive.filename().string() + "\n");

    auto file = updater::AnonymousFile::create();
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file->write_all(bytes).ok());
    TempDir unpacked;
    const auto result =
        updater::unpack(*file, "https://h/" + archive.filename().string(), unpacked.path());
    ASSERT_TRUE(result.ok()) << result.error().chain();
    EXPECT_EQ(tree(unpacked.path()), built_installation());
    expect_built_files(unpacked.path());
}

}  // namespace
