#include "updater/launcher.hpp"

#include <cstdio>
#include <cstdlib>

#include "updater/log.hpp"
#include "updater/platform.hpp"
#include "updater/text.hpp"
#include "updater/unpack.hpp"

namespace updater {

namespace fs = std::filesystem;

std::string_view client_file_name() {
#if defined(_WIN32)
    return "client.exe";
#else
    return "client";
#endif
}

Result<fs::path> install_dir() {
    auto exe = current_exe();
    if (!exe) return Error("cannot determine current exe path", exe.error());
    // A bare file name has no parent, and a root path is its own parent; neither gives a folder to
    // work in.
    if (!exe->has_parent_path() || exe->parent_path() == *exe)
        return Error("exe has no parent directory");
    return exe->parent_path();
}

fs::path game_binary_path(const fs::path& folder) { return folder / client_file_name(); }

std::optional<std::string> unicode_env(const char* name) {
    return platform::environment_variable(name);
}

Error launch_game(const fs::path& client, const std::vector<std::string>& args) {
    std::error_code ec;
    if (!fs::exists(fs::status(client, ec)) || ec) {
        return Error(
            "game binary not found at " + in_quotes(client) +
            ".\nRun `cmake --preset release && cmake --build --preset release --target client`"
            " or download a release.");
    }
    log::launcher().info("launching {}", in_quotes(client));

    std::fflush(stdout);
    const auto code = platform::run_and_wait(client, args);
    if (!code) return Error("failed to launch " + in_quotes(client), code.error());
    std::fflush(stdout);
    platform::end_process(*code);
}

Error run(const std::vector<std::string>& args, const LaunchSettings& settings) {
    auto folder = install_dir();
    if (!folder) return folder.error();
    const fs::path client = game_binary_path(*folder);

    // Only presence counts: a value of "0" skips the update too, while one that is not valid UTF-8
    // is treated as unset.
    if (unicode_env("KESTRUNE_NO_UPDATE")) {
        log::launcher().info("KESTRUNE_NO_UPDATE set - skipping update check");
    } else {
        const UpdateConfig config{unicode_env("KESTRUNE_CDN").value_or(settings.default_cdn_base),
                                  *folder};
        const auto outcome = check_and_apply(config, settings.options);
        if (!outcome) {
            log::launcher().warn(
                "update check/apply failed, continuing with existing installation: {}",
                outcome.error().chain());
        } else if (const auto* applied = std::get_if<UpdateApplied>(&outcome.value())) {
            log::launcher().info("{}",
                                 log::with_fields("updated - re-launching game binary",
                                                  {{"from", applied->from}, {"to", applied->to}}));
        } else {
            log::launcher().info("client is up to date");
        }
    }
    return launch_game(client, args);
}

}  // namespace updater
