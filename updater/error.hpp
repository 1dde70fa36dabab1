#pragma once
// Failures of the update step and the launcher: a message that may wrap the failure beneath it.

#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace updater {

class Error {
  public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    Error(std::string message, Error cause)
        : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

    [[nodiscard]] const std::string& message() const { return message_; }
    [[nodiscard]] const Error* cause() const { return cause_.get(); }

    // Outermost message first, each wrapped one after ": ".
    [[nodiscard]] std::string chain() const;

  private:
    std::string message_;
    std::shared_ptr<const Error> cause_;
};

// The operating system's message for an errno value, e.g. "No such file or directory (os error 2)".
[[nodiscard]] Error os_error(int code);
[[nodiscard]] Error os_error(const std::error_code& code);

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    [[nodiscard]] bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] T& value() { return std::get<0>(state_); }
    [[nodiscard]] const T& value() const { return std::get<0>(state_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    [[nodiscard]] const Error& error() const { return std::get<1>(state_); }

  private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error error) : error_(std::make_shared<const Error>(std::move(error))) {}

    [[nodiscard]] bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] const Error& error() const { return *error_; }

  private:
    std::shared_ptr<const Error> error_;
};

}  // namespace updater
