#pragma once

#include <spdlog/common.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace support {

struct LogLine {
    spdlog::level::level_enum level;
    std::string text;

    friend bool operator==(const LogLine&, const LogLine&) = default;
};

// Records what the connection layer's logger writes while it lives. Several captures may live at
// once; each sees every line logged after it was made.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] std::vector<LogLine> lines() const;
    // Lines whose text starts with `prefix`.
    [[nodiscard]] std::vector<LogLine> starting_with(const std::string& prefix) const;
    [[nodiscard]] std::size_t count(const std::string& text) const;
    // The number that follows `prefix` in each line that starts with it, in order.
    [[nodiscard]] std::vector<std::size_t> counts_after(const std::string& prefix) const;
    // The bytes of every line's text together.
    [[nodiscard]] std::size_t bytes() const;

    // Waits until `done(lines)` holds; false when `timeout` passes first.
    bool wait_until(const std::function<bool(const std::vector<LogLine>&)>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Waits until `text` has been logged `times` times in all.
    bool wait_for(const std::string& text, std::size_t times = 1,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    void add(LogLine line);

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<LogLine> lines_;
};

}  // namespace support
