// Stands in for the game client: reports what it was started with, then exits as asked.
//   --exit=N    exit with code N (default 0)
//   --signal=N  end by signal N
//   --touch=P   create the file P before printing anything
//   --wait      after printing, wait until a terminate, hang-up or interrupt signal arrives,
//               report it and end by it

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void report_and_end(int signal) {
    char line[] = "stub-client got signal NN\n";
    std::size_t at = 23;
    if (signal >= 10) line[at++] = static_cast<char>('0' + signal / 10);
    line[at++] = static_cast<char>('0' + signal % 10);
    line[at++] = '\n';
    [[maybe_unused]] const ssize_t n = ::write(1, line, at);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--touch=", 8) == 0) std::fclose(std::fopen(argv[i] + 8, "w"));
    }
    std::printf("stub-client argv0=%s\n", argv[0]);
    for (int i = 1; i < argc; ++i) std::printf("stub-client arg=[%s]\n", argv[i]);
    char cwd[4096] = {};
    if (::getcwd(cwd, sizeof cwd) != nullptr) std::printf("stub-client cwd=%s\n", cwd);
    const char* env = std::getenv("KESTRUNE_STUB_PROBE");
    std::printf("stub-client env=%s\n", env ? env : "(unset)");
    std::fflush(stdout);
    int code = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--exit=", 7) == 0) code = std::atoi(argv[i] + 7);
        if (std::strcmp(argv[i], "--wait") == 0) {
            for (const int signal : {SIGTERM, SIGHUP, SIGINT}) std::signal(signal, report_and_end);
            std::printf("stub-client waiting\n");
            std::fflush(stdout);
            for (;;) ::pause();
        }
        if (std::strncmp(argv[i], "--signal=", 9) == 0) {
            std::signal(std::atoi(argv[i] + 9), SIG_DFL);
            std::raise(std::atoi(argv[i] + 9));
        }
    }
    return code;
}
