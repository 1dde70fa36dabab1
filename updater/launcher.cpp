#include "updater/launcher.hpp"

#include <cerrno>
#include <cstdlib>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "updater/log.hpp"
#include "updater/text.hpp"
#include "updater/unpack.hpp"

extern char** environ;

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
    if (!exe->has_parent_path() || exe->parent_path() == *exe) return Error("exe has no parent directory");
    return exe->parent_path();
}

fs::path game_binary_path(const fs::path& folder) { return folder / client_file_name(); }

std::optional<std::string> unicode_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

Error launch_game(const fs::path& client, const std::vector<std::string>& args) {
    struct stat st {};
    if (::stat(client.c_str(), &st) != 0) {
        return Error("game binary not found at " + in_quotes(client) +
                     ".\nRun `cmake --preset release && cmake --build --preset release --target client`"
                     " or download a release.");
    }
    log::launcher().info("launching {}", in_quotes(client));

    std::vector<char*> argv;
    std::string program = client.native();
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (spawned != 0) return Error("failed to launch " + in_quotes(client), os_error(spawned));

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return Error("failed to wait for " + in_quotes(client), os_error(errno));
    }
    // A client ended by a signal reports it the way shells do.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::fflush(stdout);
    std::_Exit(code);
}

Error run(const std::vector<std::string>& args, const LaunchSettings& settings) {
    auto folder = install_dir();
    if (!folder) return folder.error();
    const fs::path client = game_binary_path(*folder);

    if (unicode_env("KESTRUNE_NO_UPDATE")) {
        log::launcher().info("KESTRUNE_NO_UPDATE set - skipping update check");
    } else {
        const UpdateConfig config{unicode_env("KESTRUNE_CDN").value_or(settings.default_cdn_base), *folder};
        const auto outcome = check_and_apply(config, settings.options);
        if (!outcome) {
            log::launcher().warn("update check/apply failed, continuing with existing installation: {}",
                                 outcome.error().chain());
        } else if (const auto* applied = std::get_if<UpdateApplied>(&outcome.value())) {
            log::launcher().info("{}", log::with_fields("updated - re-launching game binary",
                                                        {{"from", applied->from}, {"to", applied->to}}));
        } else {
            log::launcher().info("client is up to date");
        }
    }
    return launch_game(client, args);
}

}  // namespace updater
