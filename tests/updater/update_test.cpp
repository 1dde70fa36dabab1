// The update step in-process against the loopback server, trusting the test root through the
// library's internal option.

#include "updater/update.hpp"

#include <gtest/gtest.h>

#include "support.hpp"
#include "updater/http.hpp"

namespace {

using namespace updater_test;

// Each test gets its own loopback server, an empty installation folder and fresh options. It
// publishes files or routes on the server, calls the update functions in-process, then checks the
// returned result, the requests the server saw or the files in the folder.
class UpdateStep : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed assertion here keeps the test body from running. NO_PROXY is set before the
        // first request, so that a proxy configured in the environment is not used for the
        // loopback address.
        ASSERT_TRUE(updater::start_http_runtime().ok());
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        options_.extra_root_pem = read_file(loopback_cert().cert);
    }

    updater::UpdateConfig config() const { return {server_.base(), install_.path()}; }

    HttpsServer server_;
    TempDir install_;
    updater::UpdateOptions options_;
};

TEST_F(UpdateStep, ReportsTheAppliedVersions) {
    server_.publish("0.3.18", "r/client.tgz", make_tar_gz({{"client", "new"}}));
    const auto outcome = updater::check_and_apply(config(), options_);
    ASSERT_TRUE(outcome.ok()) << outcome.error().chain();
    // get_if gives null when the outcome holds another alternative, so the assertion must come
    // before the fields are read.
    const auto* applied = std::get_if<updater::UpdateApplied>(&outcome.value());
    ASSERT_NE(applied, nullptr);
    EXPECT_EQ(applied->from, "0.3.17");
    EXPECT_EQ(applied->to, "0.3.18");
    EXPECT_EQ(read_file(install_.path() / "client"), "new");
}

TEST_F(UpdateStep, SendsBlanksAndLettersBeyondAsciiPercentEncoded) {
    server_.publish("0.3.18", "r/kestrune 0.3.18 \u00e9t\u00e9.zip", make_zip({{"client", "new"}}));
    const auto outcome = updater::check_and_apply(config(), options_);
    ASSERT_TRUE(outcome.ok()) << outcome.error().chain();
    EXPECT_EQ(read_file(install_.path() / "client"), "new");
    // A blank becomes %20, and U+00E9, two bytes in UTF-8, becomes %C3%A9; slashes and dots stay
    // as they are.
    const std::string encoded = "/r/kestrune%200.3.18%20%C3%A9t%C3%A9.zip";
    // Comparing the whole list also fixes the order, manifest, checksum, then archive, and rules
    // out repeated requests.
    EXPECT_EQ(server_.requests(),
              (std::vector<std::string>{"/version.json", encoded + ".sha256", encoded}));
}

TEST_F(UpdateStep, WithoutTheExtraRootTheTestServerIsRefused) {
    server_.publish("0.3.17", "client.zip", make_zip({}));
    // Undoes what SetUp put in. The request fails before a manifest arrives, so the published
    // version and the empty archive do not matter.
    options_.extra_root_pem.clear();
    const auto outcome = updater::check_and_apply(config(), options_);
    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(
        outcome.error().chain().starts_with("failed to fetch version.json: error sending request"));
}

TEST_F(UpdateStep, DecodesInvalidUtf8InTheManifestLossily) {
    // The byte FF can occur nowhere in valid UTF-8. The blank after it ends the hex escape, which
    // would otherwise take in the following b.
    write_file(server_.root() / "version.json",
               "{\"client_version\": \"0.3.17\", \"release_notes\": \"bad \xFF byte\", "
               "\"platforms\": {}}");
    const auto manifest = updater::fetch_manifest(server_.base(), options_);
    ASSERT_TRUE(manifest.ok()) << manifest.error().chain();
    // The one bad byte turns into U+FFFD, three bytes in UTF-8, and the text around it is kept.
    EXPECT_EQ(manifest->release_notes, "bad \xEF\xBF\xBD byte");
}

TEST_F(UpdateStep, RefusesAnOversizedManifest) {
    // One byte over the limit, the smallest body that must be refused.
    write_file(server_.root() / "version.json", std::string(updater::kMaxTextBytes + 1, ' '));
    const auto manifest = updater::fetch_manifest(server_.base(), options_);
    ASSERT_FALSE(manifest.ok());
    EXPECT_EQ(manifest.error().chain(), "failed to fetch version.json: response body from " +
                                            server_.base() +
                                            "/version.json is larger than 1048576 bytes");
}

TEST_F(UpdateStep, StopsFollowingRedirectsAfterTen) {
    std::string routes = "{";
    // For i = 0 the entry reads "/hop0": {"redirect": "<base>/hop1"}. The tenth redirect, counting
    // the one from version.json, leads to /hop9, so the eleventh, to /hop10, is the one refused.
    for (int i = 0; i <= 11; ++i) {
        if (i > 0) routes += ',';
        routes += R"("/hop)" + std::to_string(i) + R"(": {"redirect": ")" + server_.base() +
                  "/hop" + std::to_string(i + 1) + R"("})";
    }
    routes += R"(, "/version.json": {"redirect": ")" + server_.base() + R"(/hop0"}})";
    server_.set_routes(routes);
    const auto manifest = updater::fetch_manifest(server_.base(), options_);
    ASSERT_FALSE(manifest.ok());
    EXPECT_NE(manifest.error().chain().find("Maximum (10) redirects followed"), std::string::npos)
        << manifest.error().chain();
}

TEST_F(UpdateStep, AbandonsADownloadThatStalls) {
    server_.publish("0.3.18", "r/client.zip", make_zip({{"client", "new"}}));
    server_.set_routes(R"({"/r/client.zip": {"stall_body": 30}})");
    // The total timeout stays 300 s; the window leaves room for a slow handshake of the small
    // requests on a loaded machine.
    options_.stall.window = std::chrono::milliseconds(1500);
    const auto outcome = updater::check_and_apply(config(), options_);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().chain(),
              "error sending request for url (" + server_.base() +
                  "/r/client.zip): transfer stalled: fewer than 1024 bytes in 1500 ms");
    // A download that was given up leaves nothing behind in the installation.
    EXPECT_TRUE(fs::is_empty(install_.path()));
}

TEST_F(UpdateStep, KeepsASlowDownloadThatStillMoves) {
    std::string noise;
    // The product wraps around in unsigned arithmetic, giving varied digits that are the same on
    // each run: 0, 2654435761, 1013904226 and so on.
    for (unsigned i = 0; noise.size() < 48000; ++i) noise += std::to_string(i * 2654435761u);
    server_.publish("0.3.18", "r/client.zip", make_zip({{"client", noise}}, true));
    // At 2048 bytes a piece, 48000 bytes make 24 pieces, 0.1 s apart. Each window of 1.5 s thus
    // sees far more than the 1024 bytes below which a transfer counts as stalled.
    server_.set_routes(R"({"/r/client.zip": {"trickle": [2048, 0.1]}})");
    // The body takes over two seconds, longer than the window; the window itself leaves room for
    // a slow handshake of the small requests on a loaded machine.
    options_.stall.window = std::chrono::milliseconds(1500);
    const auto outcome = updater::check_and_apply(config(), options_);
    ASSERT_TRUE(outcome.ok()) << outcome.error().chain();
    EXPECT_EQ(read_file(install_.path() / "client"), noise);
}

}  // namespace
