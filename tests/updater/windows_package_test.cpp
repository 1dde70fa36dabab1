// The Windows release archive that cpack makes in the build (the PackageMade fixture), as the
// launcher's own unpacking sees it: launcher.exe, client.exe and assets/ at its top, and a
// checksum file the launcher accepts.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "updater/temp_file.hpp"
#include "updater/text.hpp"
#include "updater/unpack.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kBin = KESTRUNE_TEST_BIN_DIR;
const fs::path kPackageDir = KESTRUNE_TEST_PACKAGE_DIR;
const std::string kArchiveName =
    std::string("kestrune-") + KESTRUNE_LAUNCHER_VERSION + "-windows-x86_64.zip";

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

// Every file and folder below `dir`, relative with "/" between names, folders with a trailing
// slash, sorted.
std::vector<std::string> tree(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string name = updater::path_utf8(fs::relative(e.path(), dir));
        std::replace(name.begin(), name.end(), '\\', '/');
        if (e.is_directory()) name += '/';
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The two programs and the client's assets, as the build made them.
std::vector<std::string> built_installation() {
    std::vector<std::string> names = {"client.exe", "launcher.exe", "assets/"};
    for (const std::string& asset : tree(kBin / "assets")) names.push_back("assets/" + asset);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WindowsPackage, HoldsTheInstallationAtItsTopWithAChecksumTheLauncherAccepts) {
    const fs::path archive = kPackageDir / kArchiveName;
    ASSERT_TRUE(fs::is_regular_file(archive)) << archive.string();
    const std::string bytes = read_file(archive);
    EXPECT_EQ(read_file(archive.string() + ".sha256"),
              sha256_hex(bytes) + "  " + kArchiveName + "\n");

    auto file = updater::AnonymousFile::create();
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file->write_all(bytes).ok());
    const fs::path unpacked = fs::temp_directory_path() / "kestrune-package-test";
    fs::remove_all(unpacked);
    fs::create_directories(unpacked);
    const auto result = updater::unpack(*file, "https://h/" + kArchiveName, unpacked);
    ASSERT_TRUE(result.ok()) << result.error().chain();
    EXPECT_EQ(tree(unpacked), built_installation());
    for (const std::string& name : built_installation()) {
        if (name.ends_with('/')) continue;
        EXPECT_TRUE(read_file(unpacked / updater::utf8_path(name)) ==
                    read_file(kBin / updater::utf8_path(name)))
            << name << " differs";
    }
    fs::remove_all(unpacked);
}

}  // namespace
