// The platform layer on Windows. Every text crosses to the system as UTF-16 and back as UTF-8.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

#include "updater/platform.hpp"
#include "updater/temp_file.hpp"
#include "updater/text.hpp"

namespace updater {

namespace fs = std::filesystem;

namespace {

std::wstring wide(std::string_view utf8) {
    const std::u16string text = *utf8_to_utf16(decode_utf8_lossy(utf8));
    return {text.begin(), text.end()};
}

std::optional<std::string> narrow(std::wstring_view text) {
    return utf16_to_utf8({reinterpret_cast<const char16_t*>(text.data()), text.size()});
}

// The system's message for an error code, e.g. "Access is denied. (os error 5)".
Error system_error(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 ? std::wstring(buffer, length) : L"unknown error";
    if (buffer != nullptr) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    return Error(path_utf8(fs::path(text)) + " (os error " + std::to_string(code) + ")");
}

Error last_error() { return system_error(::GetLastError()); }

// Writes all of `bytes` at `offset` (the end when none is given).
Result<void> write_at(HANDLE file, std::string_view bytes, std::optional<std::uint64_t> offset) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        OVERLAPPED at{};
        OVERLAPPED* position = nullptr;
        if (offset) {
            at.Offset = static_cast<DWORD>(*offset);
            at.OffsetHigh = static_cast<DWORD>(*offset >> 32);
            position = &at;
        }
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, position)) return last_error();
        bytes.remove_prefix(written);
        if (offset) *offset += written;
    }
    return {};
}

}  // namespace

namespace platform {

std::vector<std::string> arguments(int, char**) {
    // The C runtime's narrow arguments are in the locale's code page; the wide ones are exact.
    int count = 0;
    wchar_t** wide_args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    if (wide_args == nullptr) return args;
    for (int i = 1; i < count; ++i) {
        // A lone surrogate has no UTF-8 form; it reaches the client as U+FFFD.
        args.push_back(path_utf8(fs::path(wide_args[i])));
    }
    ::LocalFree(wide_args);
    return args;
}

std::optional<std::string> environment_variable(const char* name) {
    const std::wstring key = wide(name);
    std::wstring value(64, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n =
            ::GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();  // set to the empty value
        }
        if (n < value.size()) {
            value.resize(n);
            return narrow(value);
        }
        value.resize(n);
    }
}

void end_process(int code) { ::ExitProcess(static_cast<UINT>(code)); }

Result<fs::path> current_exe() {
    // Long paths can exceed MAX_PATH: grow until the name fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return last_error();
        if (n < buffer.size()) {
            buffer.resize(n);
            return fs::path(buffer);
        }
        if (buffer.size() >= 1u << 16) return system_error(ERROR_INSUFFICIENT_BUFFER);
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

// The lock is a named mutex whose name comes from the folder's identity on its volume, so every
// spelling of the folder's path meets the same lock. A holder that dies releases it.
Result<std::unique_ptr<FolderLock>> lock_folder(const fs::path& dir, bool wait,
                                                FolderLock* (*make)(HANDLE)) {
    const auto failed = [&](Error cause) {
        return Error("lock installation folder " + in_quotes(dir), std::move(cause));
    };
    HANDLE folder = ::CreateFileW(dir.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return failed(last_error());
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(folder, &info) != 0;
    const DWORD info_error = ::GetLastError();
    ::CloseHandle(folder);
    if (!known) return failed(system_error(info_error));

    const std::wstring name =
        L"Local\\kestrune-update-" + std::to_wstring(info.dwVolumeSerialNumber) + L"-" +
        std::to_wstring(info.nFileIndexHigh) + L"-" + std::to_wstring(info.nFileIndexLow);
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) return failed(last_error());
    const DWORD r = ::WaitForSingleObject(mutex, wait ? INFINITE : 0);
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) return std::unique_ptr<FolderLock>(make(mutex));
    const DWORD wait_error = ::GetLastError();
    ::CloseHandle(mutex);
    if (r == WAIT_TIMEOUT) return std::unique_ptr<FolderLock>{};
    return failed(system_error(wait_error));
}

}  // namespace

Result<std::unique_ptr<FolderLock>> FolderLock::acquire(const fs::path& dir) {
    return lock_folder(dir, true, [](HANDLE h) { return new FolderLock(h); });
}

Result<std::unique_ptr<FolderLock>> FolderLock::try_acquire(const fs::path& dir) {
    return lock_folder(dir, false, [](HANDLE h) { return new FolderLock(h); });
}

FolderLock::~FolderLock() {
    ::ReleaseMutex(handle_);
    ::CloseHandle(handle_);
}

Result<NewFile> NewFile::create(const fs::path& path, unsigned) {
    // CREATE_NEW refuses any existing name, a link's included, so nothing is written through one.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    return NewFile(file);
}

NewFile::~NewFile() {
    if (handle_ != kNoHandle) ::CloseHandle(handle_);
}

Result<void> NewFile::write_all(std::string_view bytes) {
    return write_at(handle_, bytes, std::nullopt);
}

Result<void> NewFile::finish() {
    Result<void> outcome;
    if (!::FlushFileBuffers(handle_)) outcome = last_error();
    if (!::CloseHandle(handle_) && outcome) outcome = last_error();
    handle_ = kNoHandle;
    return outcome;
}

// The archive reader's conversions do not go through the C locale here.
Utf8Text::Utf8Text() = default;
Utf8Text::~Utf8Text() = default;

Result<void> rename_replacing(const fs::path& from, const fs::path& to) {
    if (!::MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return last_error();
    return {};
}

// A folder has no handle to flush here; the renames are written through instead.
void sync_folder(const fs::path&) {}

// No signal for a closed pipe: the write fails like any other.
void ignore_broken_pipe() {}

namespace {

// While the client runs, Ctrl+C and Ctrl+Break are the client's to answer: it shares the console
// and receives them itself. Closing the console or logging off still ends the launcher.
BOOL WINAPI ignore_console_break(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

// A job that ends its processes when its last handle closes, which the launcher's death does.
HANDLE kill_on_close_job() {
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits)) {
        ::CloseHandle(job);
        return nullptr;
    }
    return job;
}

}  // namespace

Result<int> run_and_wait(const fs::path& program, const std::vector<std::string>& args) {
    // The program name as the system spells it, then each argument quoted for the runtime.
    std::string line = quote_command_line_argument(path_utf8(program));
    for (const std::string& arg : args) line += ' ' + quote_command_line_argument(arg);
    std::wstring command = wide(line);

    // The standard handles pass on as they are, console or pipe or file.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
        if (h != nullptr && h != INVALID_HANDLE_VALUE)
            ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }

    HANDLE job = kill_on_close_job();
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                          CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
                          &process)) {
        const DWORD err = ::GetLastError();
        if (job != nullptr) ::CloseHandle(job);
        return system_error(err);
    }
    // Without a job (the system refused one) the client still starts; it then may outlive a
    // killed launcher. The job handle stays open until the process ends.
    if (job != nullptr && !::AssignProcessToJobObject(job, process.hProcess)) {
        ::CloseHandle(job);
        job = nullptr;
    }
    ::SetConsoleCtrlHandler(ignore_console_break, TRUE);
    ::ResumeThread(process.hThread);
    ::CloseHandle(process.hThread);

    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    const bool known = ::GetExitCodeProcess(process.hProcess, &code) != 0;
    const DWORD err = ::GetLastError();
    ::CloseHandle(process.hProcess);
    ::SetConsoleCtrlHandler(ignore_console_break, FALSE);
    if (!known) return system_error(err);
    return static_cast<int>(code);
}

}  // namespace platform

namespace {

std::atomic<unsigned> g_download_serial{0};

}  // namespace

Result<AnonymousFile> AnonymousFile::create() {
    std::array<wchar_t, MAX_PATH + 1> dir_buffer{};
    const DWORD n = ::GetTempPathW(static_cast<DWORD>(dir_buffer.size()), dir_buffer.data());
    const fs::path dir =
        n > 0 && n < dir_buffer.size() ? fs::path(dir_buffer.data()) : fs::path(L".");
    // A new name each try; the file goes when its last handle closes, even after a crash.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path path =
            dir /
            (L"kestrune-download-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
             std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(++g_download_serial));
        HANDLE file = ::CreateFileW(
            path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
            nullptr);
        if (file != INVALID_HANDLE_VALUE) return AnonymousFile(file);
        const DWORD err = ::GetLastError();
        if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS)
            return Error("create download file in " + in_quotes(dir), system_error(err));
    }
    return Error("create download file in " + in_quotes(dir), system_error(ERROR_FILE_EXISTS));
}

AnonymousFile& AnonymousFile::operator=(AnonymousFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != platform::kNoHandle) ::CloseHandle(handle_);
        handle_ = other.handle_;
        other.handle_ = platform::kNoHandle;
    }
    return *this;
}

AnonymousFile::~AnonymousFile() {
    if (handle_ != platform::kNoHandle) ::CloseHandle(handle_);
}

Result<void> AnonymousFile::write_all(std::string_view bytes) {
    // Reads move the handle's position, so writes name theirs: the end.
    return write_at(handle_, bytes, size());
}

std::uint64_t AnonymousFile::size() const {
    LARGE_INTEGER size{};
    return ::GetFileSizeEx(handle_, &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

std::size_t AnonymousFile::read_at(std::uint64_t offset, char* out, std::size_t length) const {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
    if (!::ReadFile(handle_, out, chunk, &n, &at)) return 0;
    return n;
}

}  // namespace updater
