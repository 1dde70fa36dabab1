/*
 * Checks parse_manifest on the two accepted shapes, an object and a four-element array, and on a
 * table of texts it must refuse. Accepted texts are compared field by field. For refused ones the
 * start of the message is compared, and two separate cases pin the exact position at its end.
 */
#include "updater/manifest.hpp"

#include <gtest/gtest.h>

namespace {

using updater::parse_manifest;

// Platform names are map keys, where a repeat is allowed and the last value wins, so "b.tgz"
// replaces "a.zip". A repeated field of the manifest itself is an error, as the refusal table
// shows. The trailing spaces and line ends must not count as extra content.
TEST(ParseManifest, ReadsTheObjectFormSkippingUnknownKeys) {
    const auto m = parse_manifest(R"({
        "extra": {"nested": [1, {"deep": null}], "x": "y"},
        "platforms": {"linux-x86_64": "a.zip", "windows-x86_64": "w.zip", "linux-x86_64": "b.tgz"},
        "client_version": "0.4.0",
        "min_supported": null,
        "more": [[[]]]
    }  )"
                                  "\r\n\t ");
    ASSERT_TRUE(m.ok()) << m.error().message();
    EXPECT_EQ(m->client_version, "0.4.0");
    EXPECT_FALSE(m->min_supported);
    EXPECT_FALSE(m->release_notes);
    EXPECT_EQ(m->platforms.at("linux-x86_64"),
              "b.tgz");  // a repeated platform keeps its last value
    EXPECT_EQ(m->platforms.at("windows-x86_64"), "w.zip");
}

// Position decides the field here: client_version, min_supported, release_notes, platforms. The
// null in third place therefore leaves release_notes unset.
TEST(ParseManifest, ReadsTheArrayForm) {
    const auto m = parse_manifest(R"(["1.0.0", "0.9.0", null, {"linux-x86_64": "r.tar.gz"}])");
    ASSERT_TRUE(m.ok()) << m.error().message();
    EXPECT_EQ(m->client_version, "1.0.0");
    EXPECT_EQ(m->min_supported, "0.9.0");
    EXPECT_FALSE(m->release_notes);
    EXPECT_EQ(m->platforms.at("linux-x86_64"), "r.tar.gz");
}

struct BadCase {
    const char* text;
    const char* message_start;
};

TEST(ParseManifest, RefusesWhatTheRecordDoesNotAllow) {
    const BadCase cases[] = {
        {R"({"client_version": "1", "client_version": "2", "platforms": {}})",
         "duplicate field `client_version`"},
        {R"({"client_version": "1", "platforms": {}, "platforms": {}})",
         "duplicate field `platforms`"},
        {R"({"client_version": "1", "release_notes": null, "release_notes": "x", "platforms": {}})",
         "duplicate field `release_notes`"},
        {R"({"platforms": {}})", "missing field `client_version`"},
        {R"({"client_version": "1"})", "missing field `platforms`"},
        {R"({"client_version": 1, "platforms": {}})",
         "invalid type: integer `1`, expected a string"},
        {R"({"client_version": "1", "min_supported": 5, "platforms": {}})",
         "invalid type: integer `5`"},
        {R"({"client_version": "1", "release_notes": [], "platforms": {}})",
         "invalid type: sequence"},
        {R"({"client_version": "1", "platforms": ["a"]})",
         "invalid type: sequence, expected a map"},
        {R"({"client_version": "1", "platforms": {"linux-x86_64": 3}})",
         "invalid type: integer `3`"},
        {R"({"client_version": "1", "platforms": {"linux-x86_64": {}}})", "invalid type: map"},
        {R"(["1", null, null])", "invalid length 3, expected struct Manifest with 4 elements"},
        {R"(["1", null, null, {}, 5])",
         "invalid length 5, expected struct Manifest with 4 elements"},
        {R"("1.0.0")", "invalid type: string \"1.0.0\", expected struct Manifest"},
        {"\xEF\xBB\xBF{\"client_version\": \"1\", \"platforms\": {}}", "expected value"},
        {R"({"client_version": "1", "platforms": {}} x)", "syntax error"},
        {R"({"client_version": "1", "platforms": {}})"
         "\f",
         "syntax error"},
        {R"({"client_version": "1", /* note */ "platforms": {}})", "syntax error"},
        {"", "syntax error"},
    };
    // The prefix match leaves out the position, which differs from text to text; the search for "
    // at line " still demands that one is given.
    for (const auto& c : cases) {
        const auto m = parse_manifest(c.text);
        ASSERT_FALSE(m.ok()) << c.text;
        EXPECT_TRUE(m.error().message().starts_with(c.message_start))
            << c.text << "\n -> " << m.error().message();
        EXPECT_NE(m.error().message().find(" at line "), std::string::npos) << m.error().message();
    }
}

TEST(ParseManifest, FailuresEndWithTheirPosition) {
    const auto m = parse_manifest("{\n  \"client_version\": \"1\",\n  \"client_version\": \"2\"}");
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().message(), "duplicate field `client_version` at line 3 column 18");

    const auto missing = parse_manifest(R"({"client_version": "1"})");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "missing field `platforms` at line 1 column 23");
}

}  // namespace
