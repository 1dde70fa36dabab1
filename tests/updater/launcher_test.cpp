// Black-box runs of the test launcher in a temporary installation against the loopback server.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include "support.hpp"

namespace {

using namespace updater_test;

// An empty needle is found in every text, so a check with an empty part proves nothing.
bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// Both arguments appear again in the failure message, so on a failure they are evaluated a second
// time; pass expressions without side effects.
#define EXPECT_CONTAINS(text, part) \
    EXPECT_TRUE(contains(text, part)) << "missing: " << (part) << "\nin:\n" << (text)
#define EXPECT_LACKS(text, part) \
    EXPECT_FALSE(contains(text, part)) << "unexpected: " << (part) << "\nin:\n" << (text)

// Exit code 7 tells this client from the installed stub, which ends with 0 or the code given by
// --exit, so the code alone shows which client ran. "$*" joins the arguments with spaces for the
// output check.
const std::string kNewClient = "#!/bin/sh\necho \"new-client $*\"\nexit 7\n";

// The published version equals the installed 0.3.17, so nothing may be replaced although the
// archive holds a different client: code 3 comes from the stub, where the new client would have
// given 7. The run starts in a folder outside the installation to show that the client inherits
// the caller's working directory.
TEST(Launcher, UpToDateStartsTheClientWithItsArgumentsAndExitCode) {
    Installation install;
    HttpsServer server;
    server.publish("0.3.17", "release/client.zip", make_zip({{"client", kNewClient, 0755}}));
    TempDir elsewhere;
    // Each argument could be damaged in its own way when passed on: one with a space could be
    // split, the empty one dropped, and the last, two bytes of UTF-8, re-encoded.
    auto argv = std::vector<std::string>{install.launcher().string(), "two words", "", "--exit=3",
                                         "\xC3\xA9"};
    const auto r = run_process(argv,
                               {{"KESTRUNE_TEST_ROOT_PEM", loopback_cert().cert.string()},
                                {"KESTRUNE_CDN", server.base()},
                                {"KESTRUNE_STUB_PROBE", "inherited"},
                                {"SPDLOG_LEVEL", "info"}},
                               elsewhere.path());
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_CONTAINS(r.out, R"( INFO updater: version check current="0.3.17" latest=0.3.17)");
    EXPECT_CONTAINS(r.out, " INFO launcher: client is up to date\n");
    EXPECT_CONTAINS(r.out, " INFO launcher: launching \"" + install.client().string() + "\"\n");
    // One joined text rather than separate checks, so the order of the arguments and the absence
    // of extra lines between them are tested too. The folder is made canonical because the client
    // reports its working directory with links resolved.
    EXPECT_CONTAINS(r.out, "stub-client argv0=" + install.client().string() +
                               "\n"
                               "stub-client arg=[two words]\n"
                               "stub-client arg=[]\n"
                               "stub-client arg=[--exit=3]\n"
                               "stub-client arg=[\xC3\xA9]\n"
                               "stub-client cwd=" +
                               fs::canonical(elsewhere.path()).string() +
                               "\n"
                               "stub-client env=inherited\n");
    // Being up to date is decided from the manifest alone; a request for the checksum or the
    // archive would make this list longer and fail.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/version.json"});
}

// SPDLOG_LEVEL is not among the variables given here, so the default filter decides: the updater's
// INFO lines pass, while the launcher's own, such as "client is up to date", do not.
TEST(Launcher, DefaultFilterShowsUpdaterInfoAndErrorsOnly) {
    Installation install;
    HttpsServer server;
    server.publish("0.3.17", "client.zip", make_zip({}));
    const auto r = install.run({}, {{"KESTRUNE_CDN", server.base()}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_CONTAINS(r.out, "updater: version check");
    EXPECT_LACKS(r.out, "launcher:");
    EXPECT_LACKS(r.out, "DEBUG");
}

TEST(Launcher, AheadOfTheEndpointSkipsTheUpdate) {
    // Three ways not to be newer than 0.3.17: a lower number, a suffix, which in semantic
    // versioning ranks below the plain version, and a text that is no version at all. All of them
    // must lead to the same skip, not to a downgrade or a failed update.
    for (const char* version : {"0.3.16", "0.3.17-hotfix", "newest"}) {
        Installation install;
        HttpsServer server;
        server.publish(version, "client.zip", make_zip({{"client", kNewClient, 0755}}));
        const auto r = install.run({}, {{"KESTRUNE_CDN", server.base()}, {"SPDLOG_LEVEL", "info"}});
        EXPECT_EQ(r.exit_code, 0) << version;
        EXPECT_CONTAINS(r.out,
                        " INFO updater: local build is ahead of CDN \u2014 skipping update\n");
        EXPECT_CONTAINS(r.out, "client is up to date");
        EXPECT_CONTAINS(r.out, "stub-client");
        EXPECT_EQ(server.requests(), std::vector<std::string>{"/version.json"}) << version;
    }
}

// One archive format for FullUpdate. The name becomes the end of the test's name, so it may hold
// only letters, digits and underscores; the ending of path is what tells the launcher how to
// unpack what make built.
struct ArchiveCase {
    const char* name;
    const char* path;
    std::string (*make)(const std::vector<Entry>&);
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const ArchiveCase& c, std::ostream* os) { *os << c.name; }

class FullUpdate : public ::testing::TestWithParam<ArchiveCase> {};

// Runs the whole update for each format: manifest, checksum, archive, unpacking, and then the new
// client in the same launcher run.
TEST_P(FullUpdate, ReplacesTheClientAndStartsTheNewOne) {
    Installation install;
    HttpsServer server;
    write_file(install.dir() / "assets.txt", "old");
    // Covers a file that is replaced and one that is new. The folder of assets/hero.png has no
    // entry of its own, so the update has to see to the folder itself.
    const std::string archive = GetParam().make(
        {{"client", kNewClient, 0755}, {"assets.txt", "new"}, {"assets/hero.png", "png"}});
    server.publish("0.4.0", std::string("rel/") + GetParam().path, archive);
    const auto r =
        install.run({"arg one"}, {{"KESTRUNE_CDN", server.base()}, {"SPDLOG_LEVEL", "debug"}});

    const std::string archive_url = server.base() + "/rel/" + GetParam().path;
    // Code 7 and the echoed argument show that the new client was started right away, with the
    // arguments meant for the old one, and not only at the next start.
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_CONTAINS(r.out, "new-client arg one\n");
    EXPECT_CONTAINS(r.out,
                    " INFO updater: downloading update\u2026 archive_url=" + archive_url + "\n");
    EXPECT_CONTAINS(r.out, " INFO updater: download complete \u2014 unpacking\u2026 bytes=" +
                               std::to_string(archive.size()) + "\n");
    EXPECT_CONTAINS(r.out, " INFO updater: update applied \u2713 from=\"0.3.17\" to=0.4.0\n");
    EXPECT_CONTAINS(r.out,
                    " INFO launcher: updated - re-launching game binary from=0.3.17 to=0.4.0\n");
    EXPECT_LACKS(r.out, "DEBUG updater");  // the updater target stays at info
    EXPECT_EQ(read_file(install.dir() / "assets.txt"), "new");
    EXPECT_EQ(read_file(install.dir() / "assets/hero.png"), "png");
    // The order matters as well as the set: the checksum is fetched before the archive, so a
    // release without a checksum fails before the large download begins.
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{"/version.json",
                                        std::string("/rel/") + GetParam().path + ".sha256",
                                        std::string("/rel/") + GetParam().path}));
}

// The lambda has no captures, so it converts to the plain function pointer that ArchiveCase holds.
// The last two cases share one builder and differ only in the ending of the URL, which shows that
// .tgz is taken as the same format as .tar.gz.
INSTANTIATE_TEST_SUITE_P(Archives, FullUpdate,
                         ::testing::Values(ArchiveCase{"zip", "client.zip",
                                                       [](const std::vector<Entry>& e) {
                                                           return make_zip(e);
                                                       }},
                                           ArchiveCase{"tar_gz", "client.tar.gz", make_tar_gz},
                                           ArchiveCase{"tgz", "client.tgz", make_tar_gz}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three runs on one installation: the first replaces the running launcher and keeps the old one as
// launcher.old, the second has updates switched off and must leave that backup, the third finds no
// newer version and removes it.
TEST(Launcher, ReplacesItselfAndRemovesTheBackupAtTheNextUpdateStep) {
    Installation install;
    HttpsServer server;
    const std::string old_self = read_file(install.launcher());
    const std::string new_self = old_self + "\nnew-build-marker\n";  // still a runnable program
    // The launcher is packed with mode 0644, without execute bits, so the 0755 expected below can
    // only come from the replaced file. No client is in the archive, so the stub stays and the run
    // ends with 0.
    server.publish("0.4.0", "client.zip",
                   make_zip({{"launcher", new_self, 0644}, {"data.txt", "d"}}));

    auto r = install.run({}, {{"KESTRUNE_CDN", server.base()}, {"SPDLOG_LEVEL", "info"}});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_CONTAINS(r.out, "update applied");
    EXPECT_EQ(read_file(install.launcher()), new_self);
    EXPECT_EQ(permissions_of(install.launcher()), 0755u);  // keeps the bits of the file it replaced
    const fs::path backup = install.dir() / "launcher.old";
    // The backup must hold the old bytes, which were read before the first run because the
    // launcher's own path holds the new ones by now.
    EXPECT_EQ(read_file(backup), old_self);
    EXPECT_EQ(read_file(install.dir() / "data.txt"), "d");

    // Switched off, the update step removes nothing.
    r = install.run({}, {{"KESTRUNE_NO_UPDATE", "1"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(fs::exists(backup));

    // The launcher in place is the same program with a marker appended, so it still counts itself
    // as 0.3.17. Publishing that version makes the third run apply nothing and shows that the
    // backup goes without a new update.
    server.publish("0.3.17", "client.zip", make_zip({}));
    r = install.run({}, {{"KESTRUNE_CDN", server.base()}});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(read_file(install.launcher()), new_self);
}

// The running program is "play", so the archive's "launcher" is an ordinary file to it: it is
// written under its own name, and neither a backup nor a replacement of "play" is made.
TEST(Launcher, ALauncherUnderAnotherNameLeavesItselfAlone) {
    Installation install;
    HttpsServer server;
    fs::rename(install.launcher(), install.dir() / "play");
    server.publish("0.4.0", "client.zip", make_zip({{"launcher", "released launcher", 0755}}));
    // Started by its new path, since install.launcher() names a file that does not exist until the
    // update writes it.
    std::vector<std::string> argv{(install.dir() / "play").string()};
    const auto r = run_process(argv,
                               {{"KESTRUNE_TEST_ROOT_PEM", loopback_cert().cert.string()},
                                {"KESTRUNE_CDN", server.base()}},
                               install.dir());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_file(install.launcher()), "released launcher");
    EXPECT_FALSE(fs::exists(install.dir() / "play.old"));
}

// An entry that would leave the installation is dropped alone; the rest of the archive is still
// applied, as ok.txt shows.
TEST(Launcher, UnsafeEntryNamesAreSkippedWithAWarning) {
    Installation install;
    HttpsServer server;
    server.publish("0.4.0", "client.zip", make_zip({{"../outside.txt", "x"}, {"ok.txt", "ok"}}));
    const auto r = install.run({}, {{"KESTRUNE_CDN", server.base()}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_CONTAINS(r.out,
                    R"( WARN updater: skipping zip entry with unsafe name name="../outside.txt")");
    // "../outside.txt" taken from the installation folder would land in its parent, so that is
    // where the file must be missing.
    EXPECT_FALSE(fs::exists(install.dir().parent_path() / "outside.txt"));
    EXPECT_EQ(read_file(install.dir() / "ok.txt"), "ok");
}

// One way for an update to fail. The routes are JSON that changes the server's answer for single
// paths, and requests lists in order what the launcher asks for before it gives up.
struct FailureCase {
    const char* name;
    std::string routes;   // for the release at /client.zip
    std::string message;  // expected within the WARN line, {base} stands for the server's base
    std::vector<std::string> requests;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Puts the server's base, known only once it runs, into a message: with base "B", "url
// ({base}/client.zip)" becomes "url (B/client.zip)". The search restarts from the beginning after
// each replacement, so a base that itself contained "{base}" would never let the loop end.
std::string fill(std::string text, const std::string& base) {
    for (auto at = text.find("{base}"); at != std::string::npos; at = text.find("{base}")) {
        // 6 is the length of "{base}"; the two have to change together.
        text.replace(at, 6, base);
    }
    return text;
}

class FailedUpdate : public ::testing::TestWithParam<FailureCase> {};

// Every failure is reported only as a WARN line; the old client still starts, unchanged.
TEST_P(FailedUpdate, StartsTheInstalledClient) {
    Installation install;
    HttpsServer server;
    const std::string old_client = read_file(install.client());
    // The release itself is complete and newer, so without the routes set next the update would
    // succeed and the run would end with 7. The failure therefore comes from the route alone.
    server.publish("0.4.0", "client.zip", make_zip({{"client", kNewClient, 0755}}));
    server.set_routes(GetParam().routes);
    // The code 5 is passed through by the old client, which shows that it ran and got its
    // arguments. The timeout of 1500 ms is what the stalling cases run into.
    const auto r = install.run({"--exit=5"}, {{"KESTRUNE_CDN", server.base()},
                                              {"SPDLOG_LEVEL", "warn"},
                                              {"KESTRUNE_TEST_TIMEOUT_MS", "1500"}});
    EXPECT_EQ(r.exit_code, 5);
    // The message is searched for, not compared whole, so a case can stop where the rest varies,
    // as after "Operation timed out after"; a message ending in a newline also checks that nothing
    // follows it.
    EXPECT_CONTAINS(
        r.out,
        " WARN launcher: update check/apply failed, continuing with existing installation: " +
            fill(GetParam().message, server.base()));
    EXPECT_EQ(read_file(install.client()), old_client);
    // The new client would be written under this temporary name first; none may remain after a
    // failure.
    EXPECT_FALSE(fs::exists(install.dir() / "client.update_tmp"));
    EXPECT_EQ(server.requests(), GetParam().requests);
}

// The three lists are the points at which an update can stop. Each one extends the one before by
// the next request, so comparing with them shows that nothing more was fetched after the failing
// step.
const std::vector<std::string> kManifestOnly{"/version.json"};
const std::vector<std::string> kUpToChecksum{"/version.json", "/client.zip.sha256"};
const std::vector<std::string> kAll{"/version.json", "/client.zip.sha256", "/client.zip"};

// The cases follow the order of the requests: manifest, checksum, archive, each failing by status,
// by silence or by a dropped connection. In redirect_to_http the manifest's answer points to a
// plain http address; the launcher must refuse to follow it, and the message names the address
// first asked for, not the target.
INSTANTIATE_TEST_SUITE_P(
    Transport, FailedUpdate,
    ::testing::Values(
        FailureCase{"manifest_404", R"({"/version.json": {"status": 404}})",
                    "failed to fetch version.json: HTTP status 404 Not Found for url "
                    "({base}/version.json)\n",
                    kManifestOnly},
        FailureCase{
            "manifest_timeout", R"({"/version.json": {"stall": 6}})",
            "failed to fetch version.json: error sending request for url ({base}/version.json): "
            "Operation timed out after",
            kManifestOnly},
        FailureCase{
            "manifest_dropped", R"({"/version.json": {"close": true}})",
            "failed to fetch version.json: error sending request for url ({base}/version.json): ",
            kManifestOnly},
        FailureCase{"checksum_404", R"({"/client.zip.sha256": {"status": 404}})",
                    "could not fetch checksum file: HTTP status 404 Not Found for url "
                    "({base}/client.zip.sha256)",
                    kUpToChecksum},
        FailureCase{"archive_500", R"({"/client.zip": {"status": 500}})",
                    "HTTP status 500 Internal Server Error for url ({base}/client.zip)\n", kAll},
        FailureCase{"archive_body_timeout", R"({"/client.zip": {"stall_body": 6}})",
                    "error sending request for url ({base}/client.zip): Operation timed out after",
                    kAll},
        FailureCase{
            "redirect_to_http",
            R"({"/version.json": {"redirect": "http://127.0.0.1:9/version.json"}})",
            "failed to fetch version.json: error sending request for url ({base}/version.json): ",
            kManifestOnly}),
    [](const auto& info) { return std::string(info.param.name); });

// An archive holding both "x" and "x/y" cannot be applied: found before any rename, so the
// installation stays byte for byte as it was and the old client starts.
TEST(Launcher, AnArchiveThatCannotBeAppliedChangesNothing) {
    Installation install;
    HttpsServer server;
    write_file(install.dir() / "assets.txt", "old");
    // The client and assets.txt come before the conflicting pair, so an update applied entry by
    // entry would have replaced both before it met "x/y".
    server.publish("0.4.0", "client.zip",
                   make_zip({{"client", kNewClient, 0755},
                             {"assets.txt", "new"},
                             {"x", "a file"},
                             {"x/y", "below it"}}));
    // Taken after assets.txt is written and before the launcher runs, so any file that is changed,
    // added or left behind makes the comparison at the end fail.
    const auto before = snapshot(install.dir());
    const auto r = install.run({"--exit=4"}, {{"KESTRUNE_CDN", server.base()},
                                              {"SPDLOG_LEVEL", "warn"},
                                              {"KESTRUNE_TEST_RENAME_WAIT_MS", "1"}});
    EXPECT_EQ(r.exit_code, 4);  // the old client's
    // The launcher reports the path with links resolved, hence the canonical folder; the temporary
    // folder may itself be reached through a link.
    EXPECT_CONTAINS(r.out,
                    "continuing with existing installation: conflicting archive entry "
                    "\"x/y\": \"" +
                        (fs::canonical(install.dir()) / "x").string() +
                        "\" is a file, not a folder\n");
    EXPECT_LACKS(r.out, "new-client");
    EXPECT_EQ(snapshot(install.dir()), before);
}

// Leaves one temporary file at the top and one in a subfolder, as a broken-off update would, to
// show that the clean-up looks into folders too.
TEST(Launcher, TemporaryFilesOfAnInterruptedUpdateGoAtTheNextUpdateStep) {
    Installation install;
    HttpsServer server;
    server.publish("0.3.17", "client.zip", make_zip({}));
    fs::create_directories(install.dir() / "assets");
    write_file(install.dir() / "client.update_tmp", "half a client");
    write_file(install.dir() / "assets/hero.png.update_tmp", "half a picture");

    // Switched off, the update step removes nothing.
    auto r = install.run({}, {{"KESTRUNE_NO_UPDATE", "1"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(fs::exists(install.dir() / "client.update_tmp"));

    // The published version is the installed one, so this run applies nothing: the clean-up
    // belongs to the update step and does not depend on a newer release.
    r = install.run({}, {{"KESTRUNE_CDN", server.base()}});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_FALSE(fs::exists(install.dir() / "client.update_tmp"));
    EXPECT_FALSE(fs::exists(install.dir() / "assets/hero.png.update_tmp"));
    // Only the leftover files go; the folder stays even though it is now empty.
    EXPECT_TRUE(fs::is_directory(install.dir() / "assets"));
}

TEST(Launcher, FollowsAnHttpsRedirect) {
    Installation install;
    HttpsServer server;
    server.publish("0.3.17", "client.zip", make_zip({}));
    // The manifest is also served under a second name, so the redirect ends at a valid answer and
    // the version check can finish.
    write_file(server.root() / "moved.json", read_file(server.root() / "version.json"));
    // The raw strings are closed around the base, so the server gets {"/version.json":
    // {"redirect": "<base>/moved.json"}}.
    server.set_routes(R"({"/version.json": {"redirect": ")" + server.base() + R"(/moved.json"}})");
    const auto r = install.run({}, {{"KESTRUNE_CDN", server.base()}, {"SPDLOG_LEVEL", "info"}});
    EXPECT_CONTAINS(r.out, "client is up to date");
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"/version.json", "/moved.json"}));
}

// The checksum file holds the archive's true digest in capital letters. The comparison is exact,
// so "AB" does not match "ab" and the update is refused, with both forms shown in the message.
TEST(Launcher, AChecksumMismatchWritesNothing) {
    Installation install;
    HttpsServer server;
    const std::string archive = make_zip({{"client", kNewClient, 0755}});
    server.publish("0.4.0", "client.zip", archive);
    const std::string digest = sha256_hex(archive);
    std::string upper = digest;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can have.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    write_file(server.root() / "client.zip.sha256", upper + "\n");
    const auto r = install.run({}, {{"KESTRUNE_CDN", server.base()}, {"SPDLOG_LEVEL", "warn"}});
    // The stub's 0, not the new client's 7: the downloaded archive was not applied.
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_CONTAINS(r.out, "continuing with existing installation: checksum mismatch for " +
                               server.base() + "/client.zip\n  expected " + upper +
                               "\n  got      " + digest + "\n");
    EXPECT_CONTAINS(r.out, "stub-client");
}

// Only the first token of the checksum file counts. Leading blank lines and the file name after
// the digest, as sha256sum writes it, are passed over; the 7 shows that the update went through.
TEST(Launcher, AcceptsAChecksumLineWithBlankLinesAndAFileName) {
    Installation install;
    HttpsServer server;
    const std::string archive = make_zip({{"client", kNewClient, 0755}});
    server.publish("0.4.0", "client.zip", archive);
    write_file(server.root() / "client.zip.sha256",
               "\n\n" + sha256_hex(archive) + "  client.zip\n");
    const auto r = install.run({}, {{"KESTRUNE_CDN", server.base()}});
    EXPECT_EQ(r.exit_code, 7);
}

TEST(Launcher, AnEmptyChecksumFileFailsTheStep) {
    Installation install;
    HttpsServer server;
    server.publish("0.4.0", "client.zip", make_zip({{"client", kNewClient, 0755}}));
    // Spaces, a tab and newlines leave no token to compare. This counts as a failure and not as a
    // missing check, and the archive is not even requested.
    write_file(server.root() / "client.zip.sha256", " \n\t\n");
    const auto r = install.run({}, {{"KESTRUNE_CDN", server.base()}, {"SPDLOG_LEVEL", "warn"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_CONTAINS(r.out, "continuing with existing installation: checksum file was empty\n");
    EXPECT_EQ(server.requests(), kUpToChecksum);
}

TEST(Launcher, NoReleaseForThisPlatform) {
    Installation install;
    HttpsServer server;
    // Written by hand because the manifest needs a release for another platform only. Version
    // 9.0.0 is above 0.3.17, so being up to date cannot hide the missing entry.
    write_file(server.root() / "version.json",
               R"({"client_version": "9.0.0", "platforms": {"windows-x86_64": "w.zip"}})");
    const auto r = install.run({}, {{"KESTRUNE_CDN", server.base()}, {"SPDLOG_LEVEL", "warn"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_CONTAINS(r.out,
                    "continuing with existing installation: no release for platform 'linux-x86_64' "
                    "in manifest\n");
    EXPECT_EQ(server.requests(), kManifestOnly);
}

TEST(Launcher, AnUnknownArchiveEndingFailsBeforeWriting) {
    Installation install;
    HttpsServer server;
    // The content is a valid zip with a matching checksum; only the ending in capitals is unknown,
    // so the format is chosen by the URL with exact case and not by looking at the bytes.
    server.publish("0.4.0", "client.ZIP", make_zip({{"client", kNewClient, 0755}}));
    const auto r = install.run({}, {{"KESTRUNE_CDN", server.base()}, {"SPDLOG_LEVEL", "warn"}});
    EXPECT_CONTAINS(r.out, "unknown archive format in URL: " + server.base() + "/client.ZIP\n");
    EXPECT_CONTAINS(r.out, "stub-client");
}

TEST(Launcher, AManifestWithAByteOrderMarkIsRefused) {
    Installation install;
    HttpsServer server;
    write_file(server.root() / "version.json",
               "\xEF\xBB\xBF{\"client_version\": \"0.3.17\", \"platforms\": {}}");
    const auto r = install.run({}, {{"KESTRUNE_CDN", server.base()}, {"SPDLOG_LEVEL", "warn"}});
    EXPECT_CONTAINS(r.out, "could not parse version.json: expected value at line 1 column 1\n");
}

// Two independent checks on the connection: the certificate has to lead to a trusted root, and it
// has to be issued for the host that is asked. Each block breaks just one of them.
TEST(Launcher, RefusesCertificatesOutsideItsTrust) {
    {
        Installation install;
        HttpsServer server;
        server.publish("0.3.17", "client.zip", make_zip({}));
        // nullopt in place of a value leaves the variable unset, so the launcher does not know the
        // root of the loopback certificate.
        const auto r = install.run({}, {{"KESTRUNE_TEST_ROOT_PEM", std::nullopt},
                                        {"KESTRUNE_CDN", server.base()},
                                        {"SPDLOG_LEVEL", "warn"}});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_CONTAINS(
            r.out, "failed to fetch version.json: error sending request for url (" + server.base());
        EXPECT_CONTAINS(r.out, "certificate");
        // The handshake fails before any HTTP request is sent, so the server has nothing to
        // record.
        EXPECT_TRUE(server.requests().empty());
    }
    {
        Installation install;
        HttpsServer server(localhost_only_cert());  // trusted, but not issued for 127.0.0.1
        server.publish("0.3.17", "client.zip", make_zip({}));
        const auto r =
            install.run({}, {{"KESTRUNE_TEST_ROOT_PEM", localhost_only_cert().cert.string()},
                             {"KESTRUNE_CDN", server.base()},
                             {"SPDLOG_LEVEL", "warn"}});
        EXPECT_CONTAINS(
            r.out, "failed to fetch version.json: error sending request for url (" + server.base());
        EXPECT_CONTAINS(
            r.out, "no alternative certificate subject name matches target host name '127.0.0.1'");
        EXPECT_TRUE(server.requests().empty());
    }
}

// The refusal happens before connecting, so no server is needed. An empty KESTRUNE_CDN counts as
// set: the base is "" and the address becomes "/version.json", which has no https scheme; the
// default endpoint is not used in its place.
TEST(Launcher, RefusesEndpointsThatAreNotHttps) {
    struct Case {
        std::string cdn;
        std::string message;
    };
    const Case cases[] = {
        {"http://127.0.0.1:9",
         "refusing to fetch http://127.0.0.1:9/version.json: only https URLs are allowed"},
        {"", "refusing to fetch /version.json: only https URLs are allowed"},
    };
    for (const auto& c : cases) {
        Installation install;
        const auto r = install.run({}, {{"KESTRUNE_CDN", c.cdn}, {"SPDLOG_LEVEL", "warn"}});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_CONTAINS(r.out, "failed to fetch version.json: " + c.message + "\n");
    }
}

TEST(Launcher, UsesTheBaseAddressExactlyAsGiven) {
    Installation install;
    HttpsServer server;
    // The base and "/version.json" are simply joined, so a base ending in a slash gives
    // "//version.json". Nothing is published here; the request itself is what is tested, and the
    // stub still starts.
    const auto r =
        install.run({}, {{"KESTRUNE_CDN", server.base() + "/"}, {"SPDLOG_LEVEL", "warn"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(server.requests(), std::vector<std::string>{"//version.json"});
}

TEST(Launcher, ConnectionRefusedIsAWarningOnly) {
    Installation install;
    std::string base;
    {
        // The server lives only in this block: its address is copied out, and once it is destroyed
        // nothing listens there any more.
        HttpsServer gone;
        base = gone.base();
    }
    const auto r = install.run({}, {{"KESTRUNE_CDN", base}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_LACKS(r.out, "WARN");  // hidden by the default filter
    EXPECT_CONTAINS(r.out, "stub-client");
}

TEST(Launcher, NoUpdateSkipsEveryRequest) {
    Installation install;
    HttpsServer server;
    server.publish("0.4.0", "client.zip", make_zip({{"client", kNewClient, 0755}}));
    // An empty value is enough to switch updates off, since being set is what counts. The newer
    // release is there to be missed: an update would show in the list of requests and in the code
    // 7.
    const auto r = install.run(
        {},
        {{"KESTRUNE_NO_UPDATE", ""}, {"KESTRUNE_CDN", server.base()}, {"SPDLOG_LEVEL", "info"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_CONTAINS(r.out, " INFO launcher: KESTRUNE_NO_UPDATE set - skipping update check\n");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_CONTAINS(r.out, "stub-client");
}

// The byte FF occurs in no valid UTF-8 text. In the first run the switch is therefore ignored and
// the version check takes place; in the second the address is ignored and the built-in one is
// used.
TEST(Launcher, VariablesThatAreNotUnicodeCountAsUnset) {
    Installation install;
    HttpsServer server;
    server.publish("0.3.17", "client.zip", make_zip({}));
    auto r = install.run({}, {{"KESTRUNE_NO_UPDATE", "\xFF"},
                              {"KESTRUNE_CDN", server.base()},
                              {"SPDLOG_LEVEL", "info"}});
    EXPECT_CONTAINS(r.out, "client is up to date");
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/version.json"});

    // The test build's own default endpoint is the loopback address, where nothing listens.
    r = install.run({}, {{"KESTRUNE_CDN", "https://x\xFF"}, {"SPDLOG_LEVEL", "warn"}});
    EXPECT_CONTAINS(r.out, "error sending request for url (https://127.0.0.1/version.json)");
}

// Unlike a failed update, this leaves nothing to start, so the launcher ends with its own code 1.
// Updates are off so that no release can supply the client.
TEST(Launcher, AMissingClientIsAnError) {
    Installation install;
    fs::remove(install.client());
    const auto r = install.run({}, {{"KESTRUNE_NO_UPDATE", "1"}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_CONTAINS(
        r.out,
        "ERROR launcher: launcher error: game binary not found at \"" + install.client().string() +
            "\".\nRun `cmake --preset release && cmake --build --preset release --target client` "
            "or download a release.\n");
}

// In each case the client's path exists, so the check for a missing client passes and the error
// comes from the attempt to start it, with the system's text and number.
TEST(Launcher, AClientThatCannotStartIsAnError) {
    struct Case {
        const char* name;
        void (*prepare)(const fs::path&);
        const char* system_message;
    };
    // Starting a folder or a file without execute bits is refused with error 13. The text file
    // keeps its execute bits but has no format the system knows, which is error 8; a shell would
    // try to run it as a script, the launcher must not.
    const Case cases[] = {
        {"directory",
         [](const fs::path& p) {
             fs::remove(p);
             fs::create_directory(p);
         },
         "Permission denied (os error 13)"},
        {"not executable", [](const fs::path& p) { fs::permissions(p, fs::perms(0644)); },
         "Permission denied (os error 13)"},
        {"not a program", [](const fs::path& p) { write_file(p, "plain text\n"); },
         "Exec format error (os error 8)"},
    };
    for (const auto& c : cases) {
        Installation install;
        c.prepare(install.client());
        const auto r = install.run({}, {{"KESTRUNE_NO_UPDATE", "1"}});
        EXPECT_EQ(r.exit_code, 1) << c.name;
        EXPECT_CONTAINS(r.out, "ERROR launcher: launcher error: failed to launch \"" +
                                   install.client().string() + "\": " + c.system_message + "\n");
    }
}

TEST(Launcher, AClientEndedBySignalGivesTheShellsCode) {
    Installation install;
    const auto r = install.run({"--signal=15"}, {{"KESTRUNE_NO_UPDATE", "1"}});
    // A process ended by a signal has no exit code of its own; as in a shell it is reported as 128
    // plus the signal, here 143.
    EXPECT_EQ(r.exit_code, 128 + 15);
}

// Upper limit for each wait on a running launcher. It is reached only when something hangs, so a
// generous value does not slow a passing run.
constexpr std::chrono::seconds kPatience{20};

// A request to end sent to the launcher alone reaches the client; the launcher waits for it and
// ends with its code.
TEST(Launcher, PassesEndingSignalsOnToTheClient) {
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        Installation install;
        RunningProcess launcher({install.launcher().string(), "--wait"},
                                {{"KESTRUNE_NO_UPDATE", "1"}}, install.dir());
        // The signal may be sent only once the client reports that it waits; sent earlier, it
        // could reach the launcher before there is a client to pass it on to.
        ASSERT_TRUE(launcher.read_until("stub-client waiting\n", kPatience)) << launcher.out;
        launcher.signal(sig);
        // For example 143 for SIGTERM, 129 for SIGHUP and 130 for SIGINT.
        EXPECT_EQ(launcher.wait(kPatience), 128 + sig);
        EXPECT_CONTAINS(launcher.out, "stub-client got signal " + std::to_string(sig) + "\n");
    }
}

TEST(Launcher, AKilledLauncherTakesTheClientWithIt) {
    Installation install;
    RunningProcess launcher({install.launcher().string(), "--wait"}, {{"KESTRUNE_NO_UPDATE", "1"}},
                            install.dir());
    ASSERT_TRUE(launcher.read_until("stub-client waiting\n", kPatience)) << launcher.out;
    // SIGKILL cannot be caught, so the launcher has no chance to pass anything on. The client must
    // still be told to end, and it gets signal 15, not 9.
    launcher.signal(SIGKILL);
    // Standard output ends once the client, its last writer, is gone too.
    EXPECT_TRUE(launcher.read_to_end(kPatience)) << launcher.out;
    EXPECT_CONTAINS(launcher.out, "stub-client got signal 15\n");
    EXPECT_EQ(launcher.wait(kPatience), 128 + SIGKILL);
}

// Standard output read by a program that has gone: the launcher still starts the client, which
// gets the default reaction to the closed pipe back.
TEST(Launcher, AClosedStandardOutputDoesNotStopIt) {
    Installation install;
    // With standard output closed the client cannot report by text, so a file it creates is the
    // proof that it was started.
    const fs::path started = install.dir() / "client-started";
    // At the info level the launcher writes log lines before it starts the client, so it meets the
    // closed pipe itself and has to survive it.
    const int code = run_with_closed_stdout(
        {install.launcher().string(), "--touch=" + started.string()},
        {{"KESTRUNE_NO_UPDATE", ""}, {"SPDLOG_LEVEL", "info"}}, install.dir());
    EXPECT_TRUE(fs::exists(started));
    EXPECT_EQ(code, 128 + SIGPIPE);  // the client's first line ended it
}

// Searches the program files for the names of the variables: a hook that is compiled in leaves its
// name in the file as text.
TEST(Launcher, ShippedProgramCarriesNoTestHook) {
    const std::string shipped = read_file(production_launcher());
    const std::string testing = read_file(testing_launcher());
    // An empty text contains no hook name either, so without this check an empty file would pass
    // the next one.
    ASSERT_FALSE(shipped.empty());
    // The common prefix covers every hook used in these tests: the root certificate, the timeout
    // and the rename wait.
    EXPECT_EQ(shipped.find("KESTRUNE_TEST"), std::string::npos);
    EXPECT_NE(testing.find("KESTRUNE_TEST_ROOT_PEM"),
              std::string::npos);  // the search does find it
    // A variable that the shipped program does read is found in it, so the missing hook names are
    // not due to text that cannot be searched.
    EXPECT_NE(shipped.find("KESTRUNE_NO_UPDATE"), std::string::npos);
}

}  // namespace
