#pragma once

#include <string>

namespace engine {

// Ends the process at once with `code`: standard streams are flushed, nothing else runs (no later
// system, no destructors, no atexit or at_quick_exit handlers).
[[noreturn]] void exit_process(int code);

// For states the program cannot be in: prints the message on standard error and aborts.
[[noreturn]] void unreachable_stop(const std::string& message);

// Sent to end the default runner with an exit code.
struct AppExit {
    int code = 0;
};

}  // namespace engine
