#pragma once
// The launcher's start-up: log set-up is done by main; `run` finds the folder, runs the update
// step unless it is switched off, and starts the client.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/error.hpp"
#include "updater/update.hpp"

namespace updater {

// The client program's file name on this platform.
[[nodiscard]] std::string_view client_file_name();

[[nodiscard]] Result<std::filesystem::path> install_dir();
[[nodiscard]] std::filesystem::path game_binary_path(const std::filesystem::path& folder);

// An environment variable's value when it is set and valid UTF-8.
[[nodiscard]] std::optional<std::string> unicode_env(const char* name);

// Starts the client with `args` and ends the process with its exit code; returns only on failure.
[[nodiscard]] Error launch_game(const std::filesystem::path& client,
                                const std::vector<std::string>& args);

struct LaunchSettings {
    std::string default_cdn_base;
    UpdateOptions options;
};

// Returns only with an error; starting the client ends the process.
[[nodiscard]] Error run(const std::vector<std::string>& args, const LaunchSettings& settings);

}  // namespace updater
