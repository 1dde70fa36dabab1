/*
 * Measures the running process through the Win32 API on Windows and through /proc/self/status
 * elsewhere. Both variants return an empty optional when the system gives no answer, so a caller
 * can tell that from a real figure.
 */
#include "tests/support/resident.hpp"

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
// clang-format on
#else
#include <fstream>
#include <string>
#endif

namespace support {

#ifdef _WIN32

std::optional<std::size_t> resident_bytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) == 0) {
        return std::nullopt;
    }
    return counters.WorkingSetSize;
}

std::optional<std::size_t> thread_count() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const DWORD self = GetCurrentProcessId();
    std::size_t count = 0;
    THREADENTRY32 entry{};
    // Thread32First fails unless the structure's size is filled in first.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // The snapshot lists the threads of the whole system, so those of other processes are
        // skipped.
        if (entry.th32OwnerProcessID == self) {
            ++count;
        }
    }
    CloseHandle(snapshot);
    return count;
}

#else

namespace {

// A number from this process's /proc status: "VmRSS" in kB, "Threads".
std::optional<std::size_t> proc_status(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0) {
            // stoul skips the padding after the colon and stops at the unit: "VmRSS:    5120 kB"
            // gives 5120, which resident_bytes turns into 5242880.
            return std::stoul(line.substr(key.size() + 1));
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> resident_bytes() {
    const auto kib = proc_status("VmRSS");
    if (!kib) {
        return std::nullopt;
    }
    return *kib * 1024;
}

std::optional<std::size_t> thread_count() { return proc_status("Threads"); }

#endif

}  // namespace support
