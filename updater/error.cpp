/*
 * Turns wrapped failures into one line of text and operating system error codes into failures.
 */
#include "updater/error.hpp"

#include <cstring>

namespace updater {

std::string Error::chain() const {
    std::string out = message_;
    // Walks from the outermost cause inward, so a wrapping b yields "a: b".
    for (const Error* e = cause(); e != nullptr; e = e->cause()) {
        out += ": ";
        out += e->message();
    }
    return out;
}

Error os_error(int code) {
    return Error(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
}

}  // namespace updater

namespace updater {

Error os_error(const std::error_code& code) {
    return Error(code.message() + " (os error " + std::to_string(code.value()) + ")");
}

}  // namespace updater
