// The launcher: brings the installation up to date, then runs the client in its place.

#include <cstdio>
#include <fstream>
#include <sstream>

#include "updater/http.hpp"
#include "updater/launcher.hpp"
#include "updater/log.hpp"
#include "updater/platform.hpp"
#include "updater/text.hpp"

#ifndef KESTRUNE_DEFAULT_CDN_BASE
#error "KESTRUNE_DEFAULT_CDN_BASE must come from the build"
#endif

namespace {

constexpr const char* DEFAULT_CDN_BASE = KESTRUNE_DEFAULT_CDN_BASE;

#ifdef KESTRUNE_TESTING
// The test build trusts one more root and can shorten its waits; the shipped launcher has neither.
updater::Result<void> apply_test_settings(updater::LaunchSettings& settings) {
    if (const auto pem_file = updater::unicode_env("KESTRUNE_TEST_ROOT_PEM")) {
        std::ifstream in(updater::utf8_path(*pem_file), std::ios::binary);
        std::ostringstream pem;
        pem << in.rdbuf();
        if (!in) return updater::Error("cannot read test root " + *pem_file);
        settings.options.extra_root_pem = pem.str();
    }
    if (const auto ms = updater::unicode_env("KESTRUNE_TEST_TIMEOUT_MS")) {
        settings.options.text_timeout = settings.options.archive_timeout =
            std::chrono::milliseconds(std::stoll(*ms));
    }
    if (const auto ms = updater::unicode_env("KESTRUNE_TEST_STALL_MS")) {
        settings.options.stall.window = std::chrono::milliseconds(std::stoll(*ms));
    }
    if (const auto ms = updater::unicode_env("KESTRUNE_TEST_RENAME_WAIT_MS")) {
        for (auto& wait : settings.options.unpack.rename_waits)
            wait = std::chrono::milliseconds(std::stoll(*ms));
    }
    return {};
}
#endif

}  // namespace

int main(int argc, char** argv) {
    updater::platform::ignore_broken_pipe();
    if (auto runtime = updater::start_http_runtime(); !runtime) {
        std::fprintf(stderr, "Failed building the Runtime: %s\n", runtime.error().chain().c_str());
        return 101;
    }
    const auto filter_variable = updater::unicode_env("SPDLOG_LEVEL");
    updater::log::setup(updater::log::parse_filter(filter_variable));

    updater::LaunchSettings settings{DEFAULT_CDN_BASE, {}};
#ifdef KESTRUNE_TESTING
    if (auto applied = apply_test_settings(settings); !applied) {
        updater::log::launcher().error("launcher error: {}", applied.error().chain());
        return 1;
    }
#endif
    const std::vector<std::string> args = updater::platform::arguments(argc, argv);
    const updater::Error failure = updater::run(args, settings);
    updater::log::launcher().error("launcher error: {}", failure.chain());
    return 1;
}
