// Stands in for the game client on Windows: reports what it was started with, then exits as asked.
//   --exit=N    exit with code N, any 32-bit value (default 0)
//   --wait      after printing, wait until Ctrl+C or Ctrl+Break arrives, report it and exit
//               with 130 (Ctrl+C) or 131 (Ctrl+Break)
// Every line is UTF-8, the arguments exactly as the C runtime parsed the wide command line.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
    if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

BOOL WINAPI report_break(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    std::printf("stub-client got %s\n", event == CTRL_C_EVENT ? "ctrl-c" : "ctrl-break");
    std::fflush(stdout);
    ::ExitProcess(event == CTRL_C_EVENT ? 130 : 131);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::printf("stub-client pid=%lu\n", ::GetCurrentProcessId());
    std::printf("stub-client argv0=%s\n", utf8(argv[0]).c_str());
    for (int i = 1; i < argc; ++i) std::printf("stub-client arg=[%s]\n", utf8(argv[i]).c_str());
    wchar_t cwd[32768] = {};
    if (::GetCurrentDirectoryW(32768, cwd) != 0)
        std::printf("stub-client cwd=%s\n", utf8(cwd).c_str());
    const wchar_t* env = _wgetenv(L"KESTRUNE_STUB_PROBE");
    std::printf("stub-client env=%s\n", env ? utf8(env).c_str() : "(unset)");
    std::fflush(stdout);
    unsigned long code = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::wcsncmp(argv[i], L"--exit=", 7) == 0)
            code = std::wcstoul(argv[i] + 7, nullptr, 10);
        if (std::wcscmp(argv[i], L"--wait") == 0) {
            ::SetConsoleCtrlHandler(report_break, TRUE);
            std::printf("stub-client waiting\n");
            std::fflush(stdout);
            for (;;) ::Sleep(INFINITE);
        }
    }
    ::ExitProcess(static_cast<UINT>(code));
}
