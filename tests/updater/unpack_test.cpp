#include "updater/unpack.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sys/file.h>
#include <unistd.h>

#include <future>
#include <sstream>

#include "support.hpp"
#include "updater/log.hpp"
#include "updater/text.hpp"

namespace {

using namespace updater_test;
using updater::EntryName;
using updater::NameRules;
using Verdict = updater::EntryName::Verdict;

// One row of the name table. The components are what remains after separators, "." and ".." are
// resolved, and they stay empty in rows that expect a refusal.
struct NameCase {
    std::string_view name;
    NameRules rules;
    Verdict verdict;
    std::vector<std::string> components;
};

TEST(CheckEntryName, AppliesTheNameRules) {
    using namespace std::string_view_literals;
    const NameCase cases[] = {
        {"a.txt", NameRules::zip, Verdict::ok, {"a.txt"}},
        {"a/../b.txt", NameRules::zip, Verdict::ok, {"b.txt"}},
        {"./a/./b", NameRules::zip, Verdict::ok, {"a", "b"}},
        {"a\\b.txt", NameRules::zip, Verdict::ok, {"a", "b.txt"}},
        {"a//b", NameRules::zip, Verdict::ok, {"a", "b"}},
        {"COM0", NameRules::zip, Verdict::ok, {"COM0"}},
        {"LPT10.txt", NameRules::zip, Verdict::ok, {"LPT10.txt"}},
        {"console", NameRules::zip, Verdict::ok, {"console"}},
        {".hidden", NameRules::zip, Verdict::ok, {".hidden"}},
        {"../x.txt", NameRules::zip, Verdict::unsafe, {}},
        {"a/../../x", NameRules::zip, Verdict::unsafe, {}},
        {R"(a\..\..\x)", NameRules::zip, Verdict::unsafe, {}},
        {"/x.txt", NameRules::zip, Verdict::unsafe, {}},
        {R"(\\server\share\x)", NameRules::zip, Verdict::unsafe, {}},
        {"C:/x.txt", NameRules::zip, Verdict::unsafe, {}},
        {"a:b", NameRules::zip, Verdict::unsafe, {}},
        {"CON", NameRules::zip, Verdict::unsafe, {}},
        {"aux.txt", NameRules::zip, Verdict::unsafe, {}},
        {"sub/com1.log", NameRules::zip, Verdict::unsafe, {}},
        {"Lpt9", NameRules::zip, Verdict::unsafe, {}},
        {"name.", NameRules::zip, Verdict::unsafe, {}},
        {"name ", NameRules::zip, Verdict::unsafe, {}},
        {"x\0y"sv, NameRules::zip, Verdict::unsafe, {}},
        {"./a/b", NameRules::tar, Verdict::ok, {"a", "b"}},
        {"a/../b.txt", NameRules::tar, Verdict::dot_dot, {}},
        {"../x", NameRules::tar, Verdict::dot_dot, {}},
        {"/abs.txt", NameRules::tar, Verdict::rooted, {}},
        {"C:/x", NameRules::tar, Verdict::rooted, {}},
        {"a/b:c", NameRules::tar, Verdict::unsafe, {}},
        {"a/NUL", NameRules::tar, Verdict::unsafe, {}},
    };
    for (const auto& c : cases) {
        const EntryName got = updater::check_entry_name(c.name, c.rules);
        EXPECT_EQ(got.verdict, c.verdict) << c.name;
        if (c.verdict == Verdict::ok) {
            EXPECT_EQ(got.components, c.components) << c.name;
        }
    }
    EXPECT_TRUE(updater::check_entry_name("assets/", NameRules::zip).directory);
    EXPECT_TRUE(updater::check_entry_name("assets\\", NameRules::zip).directory);
}

// The match is case-sensitive and looks at the very end of the URL, so "client.ZIP" is unknown and
// a query such as "?x=1" hides the ending. The error repeats the URL unchanged.
TEST(ArchiveKind, GoesByTheWholeUrlEnding) {
    using updater::ArchiveKind;
    EXPECT_EQ(*updater::archive_kind("https://h/r/client.zip"), ArchiveKind::zip);
    EXPECT_EQ(*updater::archive_kind("https://h/r/client.tar.gz"), ArchiveKind::tar_gz);
    EXPECT_EQ(*updater::archive_kind("https://h/r/client.tgz"), ArchiveKind::tar_gz);
    for (const char* url :
         {"https://h/client.ZIP", "https://h/client.zip?x=1", "https://h/c.tar.bz2", "x"}) {
        const auto kind = updater::archive_kind(url);
        ASSERT_FALSE(kind.ok()) << url;
        EXPECT_EQ(kind.error().message(), std::string("unknown archive format in URL: ") + url);
    }
}

// Runs `unpack` on archive bytes with a log sink whose text the test can read.
class UnpackTest : public ::testing::Test {
  protected:
    // The log goes into a string stream at level "warn", so tests can look for the warnings about
    // skipped entries.
    void SetUp() override {
        sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
        updater::log::setup(updater::log::parse_filter("warn"), sink_);
        // The installation sits one level below the temporary folder, so an entry such as
        // "../escape.txt" would land in outer_, where a test can see it and the cleanup still
        // removes it.
        install_ = outer_.path() / "install";
        fs::create_directory(install_);
        // Waits of one millisecond keep the tests in which a rename fails for good from slowing
        // the suite.
        options_.rename_waits = {std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                                 std::chrono::milliseconds(1), std::chrono::milliseconds(1)};
    }

    // The sink writes into this fixture's stream, which is gone after the test.
    void TearDown() override { spdlog::drop_all(); }

    updater::Result<void> unpack(const std::string& bytes, const std::string& url) {
        auto file = updater::AnonymousFile::create();
        if (!file) return file.error();
        if (auto written = file->write_all(bytes); !written) return written;
        return updater::unpack(*file, url, install_, options_);
    }

    // Lists whatever still carries the temporary suffix at any depth; after a successful unpack
    // this is normally empty.
    [[nodiscard]] std::vector<std::string> leftovers() const {
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(install_)) {
            if (e.path().native().ends_with(".update_tmp")) found.push_back(e.path().string());
        }
        return found;
    }

    TempDir outer_;
    fs::path install_;
    // The sink keeps a reference to this stream, so the stream is declared first and destroyed
    // after sink_.
    std::ostringstream log_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
    updater::UnpackOptions options_;
};

// One way to build an archive, with a URL whose ending selects the matching reader. The zip
// formats create a folder for a directory entry that holds no files and the tar formats do not,
// which the last field records.
struct Format {
    const char* name;
    const char* url;
    std::string (*make)(const std::vector<Entry>&);
    bool makes_empty_folders;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; without it
// the parameter would be printed as raw bytes.
void PrintTo(const Format& format, std::ostream* os) { *os << format.name; }

class UnpackFormats : public UnpackTest, public ::testing::WithParamInterface<Format> {};

TEST_P(UnpackFormats, WritesEntriesWithTheirPermissions) {
    write_file(install_ / "notes.txt", "old notes");
    // The bits 0600 differ from the 0755 the archive gives for the same file, so the check below
    // can tell which of the two survived.
    fs::permissions(install_ / "notes.txt", fs::perms(0600));
    write_file(install_ / "untouched.txt", "keep");

    const auto result = unpack(GetParam().make({{"assets/", "", 0755, true},
                                                {"assets/a.png", "png-bytes"},
                                                {"bin/tool", "#!/bin/sh\n", 0755},
                                                {"notes.txt", "new notes", 0755},
                                                {"empty/", "", 0755, true},
                                                {"setuid", "x", 04755}}),
                               GetParam().url);
    ASSERT_TRUE(result.ok()) << result.error().chain();
    EXPECT_EQ(read_file(install_ / "assets/a.png"), "png-bytes");
    EXPECT_EQ(permissions_of(install_ / "assets/a.png"), 0644u);
    EXPECT_EQ(read_file(install_ / "bin/tool"), "#!/bin/sh\n");
    EXPECT_EQ(permissions_of(install_ / "bin/tool"), 0755u);
    EXPECT_EQ(read_file(install_ / "notes.txt"), "new notes");
    EXPECT_EQ(permissions_of(install_ / "notes.txt"), 0600u);  // a replaced file keeps its bits
    // Only the ordinary permission bits are taken from an archive: 04755 loses its set-user-ID bit
    // and becomes 0755.
    EXPECT_EQ(permissions_of(install_ / "setuid"), 0755u);
    EXPECT_EQ(read_file(install_ / "untouched.txt"), "keep");
    // "assets/" comes into being through the file inside it in any format, so only "empty/" shows
    // whether directory entries alone create folders.
    EXPECT_EQ(fs::is_directory(install_ / "empty"), GetParam().makes_empty_folders);
    EXPECT_TRUE(leftovers().empty());
}

// An archive without entries is valid input: it succeeds and leaves the folder empty.
TEST_P(UnpackFormats, AnEmptyArchiveWritesNothing) {
    ASSERT_TRUE(unpack(GetParam().make({}), GetParam().url).ok());
    EXPECT_TRUE(fs::is_empty(install_));
}

// "a.txt" and "./a.txt" resolve to the same target, so duplicates have to be recognised by the
// resolved path and not by the stored name. The file between them shows that they need not be
// neighbours.
TEST_P(UnpackFormats, ALaterEntryForTheSameFileWins) {
    ASSERT_TRUE(unpack(GetParam().make({{"a.txt", "first"}, {"b.txt", "b"}, {"./a.txt", "second"}}),
                       GetParam().url)
                    .ok());
    EXPECT_EQ(read_file(install_ / "a.txt"), "second");
    EXPECT_TRUE(leftovers().empty());
}

// Both caps are exclusive: a count or size equal to the cap would not be "more than" it. Three
// entries exceed 2, and 6 + 6 = 12 bytes exceed 10 although each file alone fits, so the size is a
// running total. The folder stays empty even though the first entries were within the limits.
TEST_P(UnpackFormats, CapsTheEntryCountAndTheUnpackedSize) {
    options_.max_entries = 2;
    auto many = unpack(GetParam().make({{"a", "1"}, {"b", "2"}, {"c", "3"}}), GetParam().url);
    ASSERT_FALSE(many.ok());
    EXPECT_EQ(many.error().chain(), "archive has more than 2 entries");
    EXPECT_TRUE(fs::is_empty(install_));

    // The entry cap is raised again so that only the size cap can stop the second archive.
    options_.max_entries = 100;
    options_.max_unpacked_bytes = 10;
    auto big = unpack(GetParam().make({{"a", "123456"}, {"b", "123456"}}), GetParam().url);
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error().chain(), "archive unpacks to more than 10 bytes");
    EXPECT_TRUE(fs::is_empty(install_));
}

// Covers accents in both the folder and the file part, and characters that take three bytes each
// in UTF-8.
TEST_P(UnpackFormats, WritesNamesBeyondAscii) {
    const auto result = unpack(GetParam().make({{"donn\u00e9es/\u00e9t\u00e9.txt", "summer"},
                                                {"\u4e16\u754c.png", "world"}}),
                               GetParam().url);
    ASSERT_TRUE(result.ok()) << result.error().chain();
    EXPECT_EQ(read_file(install_ / "donn\u00e9es/\u00e9t\u00e9.txt"), "summer");
    EXPECT_EQ(read_file(install_ / "\u4e16\u754c.png"), "world");
    EXPECT_TRUE(leftovers().empty());
}

// What matters is where a folder link leads. "link" points outside the installation, so its entry
// is skipped with a warning and the unpack still succeeds; "inner" stays inside, so it is followed
// and y.txt arrives in "real".
TEST_P(UnpackFormats, NeverWritesThroughAFolderLinkThatLeavesTheInstallation) {
    fs::create_directory(outer_.path() / "outside");
    fs::create_directory_symlink(outer_.path() / "outside", install_ / "link");
    fs::create_directory(install_ / "real");
    fs::create_directory_symlink(install_ / "real", install_ / "inner");
    ASSERT_TRUE(
        unpack(GetParam().make({{"link/x.txt", "x"}, {"inner/y.txt", "y"}}), GetParam().url).ok());
    EXPECT_TRUE(fs::is_empty(outer_.path() / "outside"));
    EXPECT_EQ(read_file(install_ / "real/y.txt"), "y");
    EXPECT_NE(log_.str().find("link/x.txt"), std::string::npos) << log_.str();
}

// make_zip has a second parameter, so it does not fit the one-argument function pointer of Format;
// lambdas without captures convert to that pointer and fill in the choice. The last lambda turns
// the name field into the test name, which therefore may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    All, UnpackFormats,
    ::testing::Values(Format{"zip", "https://h/r.zip",
                             [](const std::vector<Entry>& e) { return make_zip(e); }, true},
                      Format{"zip_stored", "https://h/r.zip",
                             [](const std::vector<Entry>& e) { return make_zip(e, true); }, true},
                      Format{"tar_gz", "https://h/r.tar.gz", make_tar_gz, false},
                      Format{"tgz", "https://h/r.tgz", make_tar_gz, false},
                      Format{"gnu_tar_gz", "https://h/r.tar.gz", make_gnu_tar_gz, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An unsafe name costs only its own entry: the rest of the archive is still unpacked and the
// result is a success.
TEST_F(UnpackTest, SkipsUnsafeZipNamesWithAWarning) {
    const auto result = unpack(make_zip({{"../escape.txt", "x"},
                                         {"/abs.txt", "x"},
                                         {"C:/drive.txt", "x"},
                                         {"sub/CON.txt", "x"},
                                         {"a/../b.txt", "b"}}),
                               "https://h/r.zip");
    ASSERT_TRUE(result.ok()) << result.error().chain();
    EXPECT_FALSE(fs::exists(outer_.path() / "escape.txt"));
    EXPECT_EQ(read_file(install_ / "b.txt"), "b");
    // The walk lists folders too, so it also proves that neither "a", which the ".." cancels, nor
    // "sub", whose only entry is refused, was created.
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(install_))
        names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"b.txt"});
    const std::string log = log_.str();
    EXPECT_NE(
        log.find(R"( WARN updater: skipping zip entry with unsafe name name="../escape.txt")"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find(R"(name="sub/CON.txt")"), std::string::npos) << log;
}

// "a/../b.txt" would be written as b.txt from a zip, but the tar rules drop it. The two refusals
// log different messages, matching the verdicts dot_dot and rooted, and the remaining entry is
// still written.
TEST_F(UnpackTest, SkipsTarPathsWithDotDotOrARoot) {
    const auto result =
        unpack(make_tar_gz({{"a/../b.txt", "x"}, {"/abs.txt", "x"}, {"ok/c.txt", "c"}}),
               "https://h/r.tgz");
    ASSERT_TRUE(result.ok()) << result.error().chain();
    EXPECT_FALSE(fs::exists(install_ / "b.txt"));
    EXPECT_EQ(read_file(install_ / "ok/c.txt"), "c");
    const std::string log = log_.str();
    EXPECT_NE(log.find(R"(skipping path with '..' component path="a/../b.txt")"), std::string::npos)
        << log;
    EXPECT_NE(log.find(R"(skipping tar entry with unsafe path path="/abs.txt")"), std::string::npos)
        << log;
}

// A lone 0xE9 followed by "." is not valid UTF-8. Both halves use the same folder, which works
// because the failed tar has to leave it empty; its valid "a.txt" comes first and must still not
// appear.
TEST_F(UnpackTest, NamesThatAreNotUtf8) {
    // A tar path must be UTF-8: the update fails and nothing is written.
    const auto tar =
        unpack(make_gnu_tar_gz({{"a.txt", "a"}, {"caf\xe9.txt", "x"}}), "https://h/r.tar.gz");
    ASSERT_FALSE(tar.ok());
    EXPECT_EQ(tar.error().chain(), "tar entry path is not valid UTF-8: \"caf\uFFFD.txt\"");
    EXPECT_TRUE(fs::is_empty(install_));

    // A zip name that cannot be read as UTF-8 is skipped like an unsafe one.
    const auto zip = unpack(make_zip({{"a.txt", "a"}, {"caf\xe9.txt", "x"}}), "https://h/r.zip");
    ASSERT_TRUE(zip.ok()) << zip.error().chain();
    EXPECT_EQ(read_file(install_ / "a.txt"), "a");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(install_)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
    EXPECT_NE(log_.str().find("skipping zip entry with unsafe name"), std::string::npos)
        << log_.str();
}

TEST_F(UnpackTest, ADamagedEntryLeavesTheInstallationAsItWas) {
    write_file(install_ / "first.txt", "old");
    // Storing without compression keeps the content readable inside the archive, so its bytes can
    // be found and changed in place.
    std::string zip = make_zip({{"first.txt", "new"}, {"dir/second.txt", "SECOND-CONTENT"}}, true);
    const auto at = zip.find("SECOND-CONTENT");
    ASSERT_NE(at, std::string::npos);
    zip[at] = 'X';  // the stored CRC no longer matches
    const auto result = unpack(zip, "https://h/r.zip");
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().chain().find("CRC"), std::string::npos) << result.error().chain();
    // The first entry is intact and precedes the damaged one, yet the old file survives: no rename
    // may happen until every entry has been read and its checksum verified.
    EXPECT_EQ(read_file(install_ / "first.txt"), "old");
    EXPECT_FALSE(fs::exists(install_ / "dir"));
    EXPECT_TRUE(leftovers().empty());
}

// A folder that appears under a file's name once staging is done makes that file's rename fail.
TEST_F(UnpackTest, ARenameThatKeepsFailingStopsAfterTheRetries) {
    write_file(install_ / "first.txt", "old");
    // The hook runs after staging and before the first rename. Created any earlier, the folder
    // would be reported as a conflict and no rename would be tried.
    options_.before_commit = [&] { fs::create_directories(install_ / "busy/inside"); };
    const auto result =
        unpack(make_zip({{"first.txt", "new"}, {"busy", "file"}, {"later.txt", "later"}}),
               "https://h/r.zip");
    ASSERT_FALSE(result.ok());
    // The error shows resolved paths, so the expected text starts from the canonical folder in
    // case the temporary directory is reached through a link.
    const fs::path root = fs::canonical(install_);
    EXPECT_EQ(result.error().chain(), "rename \"" + (root / "busy.update_tmp").string() +
                                          "\" \u2192 \"" + (root / "busy").string() +
                                          "\": Is a directory (os error 21)");
    // The three entries show three states around the failure: "first.txt" was already renamed,
    // "busy" is the one that fails, and "later.txt" is never reached.
    EXPECT_EQ(read_file(install_ / "first.txt"), "new");         // no roll-back
    EXPECT_EQ(read_file(install_ / "busy.update_tmp"), "file");  // the failing copy stays
    EXPECT_FALSE(fs::exists(install_ / "later.txt"));
    // A staged copy whose turn never came is removed, unlike the failing one.
    EXPECT_FALSE(fs::exists(install_ / "later.txt.update_tmp"));
}

struct ConflictCase {
    const char* name;
    std::vector<Entry> entries;
    std::vector<std::string> installed_folders;  // made before unpacking
    const char* entry;                           // the entry the error names
    const char* path;                            // below the installation folder
    // The end of the message, after the path and "is".
    const char* what;
};

// An archive that cannot be applied as a whole is found out before any rename: the update
// fails naming the entry, and the installation stays exactly as it was.
TEST_F(UnpackTest, AConflictBetweenAFileAndAFolderChangesNothing) {
    // Of two clashing entries the error blames the later one and tells what the path already is.
    // With "x" then "x/y" the entry is "x/y" and the path "x" is a file; in the opposite order the
    // entry is "x", which is already a folder. In the last two cases the clash is with something
    // installed beforehand.
    const ConflictCase cases[] = {
        {"file then folder", {{"x", "file"}, {"x/y", "y"}}, {}, "x/y", "x", "a file, not a folder"},
        {"folder then file", {{"x/y", "y"}, {"x", "file"}}, {}, "x", "x", "a folder, not a file"},
        {"folder entry then file",
         {{"x/", "", 0755, true}, {"x", "f"}},
         {},
         "x",
         "x",
         "a folder, not a file"},
        {"file then folder entry",
         {{"x", "f"}, {"x/", "", 0755, true}},
         {},
         "x/",
         "x",
         "a file, not a folder"},
        {"installed file as folder",
         {{"a.txt", "a"}, {"keep.txt/y", "y"}},
         {},
         "keep.txt/y",
         "keep.txt",
         "a file, not a folder"},
        {"installed folder as file",
         {{"a.txt", "a"}, {"assets", "a file"}},
         {"assets/inside"},
         "assets",
         "assets",
         "a folder, not a file"},
    };
    // These files are set up once for all cases, which works because each failed unpack has to
    // leave them untouched.
    write_file(install_ / "keep.txt", "installed");
    write_file(install_ / "client", "old client");
    fs::permissions(install_ / "client", fs::perms(0755));
    for (const auto& c : cases) {
        for (const auto& folder : c.installed_folders) fs::create_directories(install_ / folder);
        // Taken after the folders of the case are made, so they belong to the expected state.
        const auto before = snapshot(install_);
        // A harmless replacement of "client" leads each archive. If renames started before the
        // conflict was found, its new content would show up in the snapshot.
        std::vector<Entry> entries = {{"client", "new client", 0755}};
        entries.insert(entries.end(), c.entries.begin(), c.entries.end());
        const auto result = unpack(make_zip(entries), "https://h/r.zip");
        ASSERT_FALSE(result.ok()) << c.name;
        const fs::path root = fs::canonical(install_);
        EXPECT_EQ(result.error().chain(), "conflicting archive entry " +
                                              updater::in_quotes(c.entry) + ": " +
                                              updater::in_quotes(root / c.path) + " is " + c.what)
            << c.name;
        EXPECT_EQ(snapshot(install_), before) << c.name;
        // Removes the top folder, "assets" for "assets/inside", so the next case starts from the
        // same tree.
        for (const auto& folder : c.installed_folders)
            fs::remove_all(install_ / fs::path(folder).begin()->string());
    }
}

// Tar link entries are written as plain files, so a link "e" and a file "e/f" clash the same way.
TEST_F(UnpackTest, ATarLinkAndAFileBelowItChangeNothing) {
    write_file(install_ / "client", "old client");
    const auto before = snapshot(install_);
    const auto result = unpack(
        make_tar_gz(
            {{"client", "new client", 0755}, {"e", "", 0777, false, "target"}, {"e/f", "f"}}),
        "https://h/r.tar.gz");
    ASSERT_FALSE(result.ok());
    // The link comes first and claims "e" as a file, so the error names "e/f". The target of the
    // link plays no part in it.
    EXPECT_EQ(result.error().chain(), "conflicting archive entry \"e/f\": " +
                                          updater::in_quotes(fs::canonical(install_) / "e") +
                                          " is a file, not a folder");
    EXPECT_EQ(snapshot(install_), before);
}

// Empty files keep the unpacked size at zero, so only the entry count can be the reason for the
// refusal.
TEST_P(UnpackFormats, AnArchiveOverTheEntryCapIsRefusedBeforeWriting) {
    std::vector<Entry> entries;
    entries.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        std::string name = "f";
        name += std::to_string(i);
        entries.push_back({std::move(name), ""});
    }
    const std::string archive = GetParam().make(entries);
    // Replacing the options discards the limits and short waits of the fixture, so the default of
    // 65536 applies, and 100000 entries are over it.
    options_ = updater::UnpackOptions{};  // the shipped cap
    const auto result = unpack(archive, GetParam().url);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().chain(), "archive has more than 65536 entries");
    EXPECT_TRUE(fs::is_empty(install_));
}

// The s suffix keeps the bytes after the NUL. Were the name cut there, it would read as the
// harmless "ok" and be accepted; judged whole, it is refused. A single leading backslash counts as
// a root.
TEST_F(UnpackTest, ZipNamesAreJudgedAndLoggedAsStored) {
    using namespace std::string_literals;
    const auto result = unpack(make_raw_zip({{"ok\0../x.txt"s, "cut"},
                                             {"\\x.txt", "rooted"},
                                             {"C:\\y.txt", "drive"},
                                             {"sub\\z.txt", "z"}}),
                               "https://h/r.zip");
    ASSERT_TRUE(result.ok()) << result.error().chain();
    // A snapshot prints permission bits in decimal: 493 is 0755 and 420 is 0644.
    EXPECT_EQ(snapshot(install_),
              (std::vector<std::string>{"sub 493 folder", "sub/z.txt 420 file z"}));
    const std::string log = log_.str();
    // The raw strings hold the escaped form used in the log, where a NUL appears as \0 and a
    // backslash is doubled. The newline in the search text makes sure the name ends the log line
    // and was not cut short or continued.
    for (const char* shown :
         {R"(name="ok\0../x.txt")", R"(name="\\x.txt")", R"(name="C:\\y.txt")"}) {
        EXPECT_NE(log.find(std::string(" WARN updater: skipping zip entry with unsafe name ") +
                           shown + "\n"),
                  std::string::npos)
            << shown << " in\n"
            << log;
    }
}

TEST_F(UnpackTest, ADirectoryThatDisagreesWithItsEntriesIsRefused) {
    // The central directory lists a name its entry's own data does not follow.
    std::string zip = make_raw_zip({{"a.txt", "a"}, {"b.txt", "b"}});
    // The central directory follows the data of all entries, so the last match is the name in the
    // directory. Changing it to "c.txt" leaves "b.txt" in the entry's own header.
    const auto cd = zip.rfind("b.txt");
    zip[cd] = 'c';
    const auto result = unpack(zip, "https://h/r.zip");
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(fs::is_empty(install_));
}

// The ".." cancels "a" and leaves no component to name a file. Where other refused names are
// skipped with a warning, this one ends the whole unpack with an error.
TEST_F(UnpackTest, ARefusedNameThatEndsAtTheTopFailsTheUnpack) {
    const auto result = unpack(make_zip({{"a/..", "x"}}), "https://h/r.zip");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().chain(), "dest path has no file name");
}

// The URL alone picks the reader, so zip bytes under a ".tar.gz" address reach the gzip decoder
// and fail there.
TEST_F(UnpackTest, ATarArchiveMustBeGzipCompressed) {
    const auto result = unpack(make_zip({{"a", "x"}}), "https://h/r.tar.gz");
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(fs::is_empty(install_));
}

// The entry whose target is the running program: a link to this test binary stands in for it,
// so the swap replaces the link and never the binary.
TEST_F(UnpackTest, TheRunningProgramIsReplacedLastAndKeptAsBackup) {
    const auto exe = updater::current_exe();
    ASSERT_TRUE(exe.ok());
    fs::create_symlink(*exe, install_ / "me");
    // A precondition of the test: the check has to look through the link, or "me" would be treated
    // as an ordinary file.
    ASSERT_TRUE(updater::is_running_executable(install_ / "me"));

    // "me" appears twice with another file in between; the later content has to win here as it
    // does for ordinary files.
    const auto result =
        unpack(make_zip({{"me", "first-self"}, {"other.txt", "o"}, {"me", "second-self"}}),
               "https://h/r.zip");
    ASSERT_TRUE(result.ok()) << result.error().chain();
    EXPECT_FALSE(fs::is_symlink(install_ / "me"));
    EXPECT_EQ(read_file(install_ / "me"), "second-self");
    // The backup is the old directory entry itself, renamed: it is still a link and still points
    // at the test binary, so nothing was copied or followed.
    EXPECT_TRUE(fs::is_symlink(install_ / "me.old"));
    EXPECT_EQ(fs::read_symlink(install_ / "me.old"), *exe);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(UnpackTest, TheRunningProgramIsNotReplacedWhenAnEarlierRenameFails) {
    const auto exe = updater::current_exe();
    ASSERT_TRUE(exe.ok());
    fs::create_symlink(*exe, install_ / "me");
    // Makes the rename of "busy" fail. "me" comes first in the archive, so it can stay untouched
    // only if its swap is put off until the other renames are done.
    options_.before_commit = [&] { fs::create_directories(install_ / "busy/inside"); };
    const auto result = unpack(make_zip({{"me", "new-self"}, {"busy", "file"}}), "https://h/r.zip");
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(fs::is_symlink(install_ / "me"));
    EXPECT_FALSE(fs::exists(install_ / "me.old"));
    // The staged replacement of the program is cleaned up when its swap is never reached.
    EXPECT_FALSE(fs::exists(install_ / "me.update_tmp"));
}

// A release may carry a file named like another one's temporary file, say a stale
// "client.update_tmp" packed by mistake; in either order both end up with their own content.
TEST_F(UnpackTest, AnEntryNamedLikeATemporaryFileKeepsEveryContent) {
    const auto exe = updater::current_exe();
    ASSERT_TRUE(exe.ok());
    fs::create_symlink(*exe, install_ / "me");
    // In the third archive the names form a chain: the usual temporary name of "client" is the
    // target of the second entry, whose own temporary name is the target of the first. Staging
    // must therefore avoid names that other entries will occupy.
    const std::vector<std::vector<Entry>> archives = {
        {{"client.update_tmp", "stale"},
         {"client", "new"},
         {"me.update_tmp", "stale-self"},
         {"me", "self"}},
        {{"me", "self"},
         {"client", "new"},
         {"me.update_tmp", "stale-self"},
         {"client.update_tmp", "stale"}},
        {{"client.update_tmp.update_tmp", "older"},
         {"client.update_tmp", "stale"},
         {"client", "new"}},
    };
    // The archives go into the same folder one after the other, so later ones also replace files
    // left by earlier ones.
    for (const auto& entries : archives) {
        const auto result = unpack(make_zip(entries), "https://h/r.zip");
        ASSERT_TRUE(result.ok()) << result.error().chain();
        for (const Entry& e : entries) {
            EXPECT_EQ(read_file(install_ / e.name), e.data)
                << e.name << " of the archive starting with " << entries.front().name;
        }
    }
}

TEST_F(UnpackTest, WaitsForAnotherLauncherHoldingTheFolder) {
    // A flock lock belongs to the open file description, so a separate open of the folder
    // conflicts with it even within one process. That lets this test play the other launcher.
    const int held = ::open(install_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::string zip = make_zip({{"a.txt", "a"}});
    auto done = std::async(std::launch::async, [&] { return unpack(zip, "https://h/r.zip"); });
    // A timeout is the wanted outcome: the worker is still waiting for the lock after 200 ms, and
    // nothing has been written yet.
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_FALSE(fs::exists(install_ / "a.txt"));
    ::close(held);
    // Closing the only descriptor released the lock, so the worker can go on. get() waits for it
    // to finish before the file is read.
    EXPECT_TRUE(done.get().ok());
    EXPECT_EQ(read_file(install_ / "a.txt"), "a");
}

TEST(CleanupStaleSelfBackup, RemovesOnlyTheRunningProgramsBackup) {
    TempDir dir;
    const auto exe = updater::current_exe();
    ASSERT_TRUE(exe.ok());
    // The backup is named after the running binary, here the test program, so the name is derived
    // at run time. "client.old" has the same ending and has to stay.
    const fs::path backup = dir.path() / (exe->filename().string() + ".old");
    write_file(backup, "old");
    write_file(dir.path() / "client.old", "keep");
    updater::cleanup_stale_self_backup(dir.path());
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_TRUE(fs::exists(dir.path() / "client.old"));
    updater::cleanup_stale_self_backup(dir.path() / "missing");  // quiet
}

TEST(RemoveLeftoverTempFiles, RemovesThemEverywhereButOnlyFilesAndNotWhileLocked) {
    TempDir dir;
    const fs::path& d = dir.path();
    fs::create_directories(d / "assets/deep");
    fs::create_directories(d / "folder.update_tmp");
    write_file(d / "client.update_tmp", "half");
    write_file(d / "assets/deep/a.png.update_tmp", "half");
    write_file(d / "folder.update_tmp/kept", "x");
    write_file(d / "client", "c");
    // Of a link only the link itself may go; its target "client" has to keep its content.
    fs::create_symlink("client", d / "link.update_tmp");

    // Another launcher is updating: its temporary files are live.
    const int held = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // While this lock is held the cleanup has to return without touching anything, rather than
    // wait for the lock, as that would hang the test.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const auto before = snapshot(d);
    updater::remove_leftover_temp_files(d);
    EXPECT_EQ(snapshot(d), before);
    ::close(held);

    updater::remove_leftover_temp_files(d);
    // The two plain files and the link are gone, at the top and in the nested folder. The folder
    // with the temporary suffix stays together with its content, as only files and links are
    // removed.
    EXPECT_EQ(snapshot(d),
              (std::vector<std::string>{"assets 493 folder", "assets/deep 493 folder",
                                        "client 420 file c", "folder.update_tmp 493 folder",
                                        "folder.update_tmp/kept 420 file x"}));
    updater::remove_leftover_temp_files(d / "missing");  // quiet
}

}  // namespace
