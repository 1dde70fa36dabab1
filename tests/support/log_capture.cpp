/*
 * Copies what the network logger writes into each live LogCapture, for a test to read, count or
 * wait on. A logged line passes from the logger through one process-wide sink to add(), which
 * stores it and wakes the waiters. Locks nest in that order: the sink's list of captures first,
 * then the capture's own lines.
 */
#include "tests/support/log_capture.hpp"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <string>

#include "client/net.hpp"

namespace support {

namespace {

// One sink on the logger for the life of the process; captures come and go behind it, so the
// logger's sink list never changes while worker threads log.
class Dispatch final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    void attach(LogCapture* c) {
        std::lock_guard lock(captures_mutex_);
        captures_.push_back(c);
    }
    void detach(LogCapture* c) {
        // Waits for a delivery in progress in sink_it_, so once this returns no thread is still
        // inside add() on the capture and it can be destroyed.
        std::lock_guard lock(captures_mutex_);
        captures_.erase(std::remove(captures_.begin(), captures_.end(), c), captures_.end());
    }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        // The payload is a view into the logger's buffer, so it is copied; it holds the bare
        // message without time or level.
        LogLine line{msg.level, std::string(msg.payload.data(), msg.payload.size())};
        std::lock_guard lock(captures_mutex_);
        for (LogCapture* c : captures_) {
            c->add(line);
        }
    }
    void flush_() override {}

  private:
    std::mutex captures_mutex_;
    std::vector<LogCapture*> captures_;
};

Dispatch& dispatch() {
    static const std::shared_ptr<Dispatch> sink = [] {
        auto s = std::make_shared<Dispatch>();
        // This changes the sink list without a lock, so the first capture must be made before
        // other threads log.
        client::net_log()->sinks().push_back(s);
        // Keep the standard error copy for failures; capture at every level the client uses.
        client::net_log()->set_level(spdlog::level::info);
        return s;
    }();
    return *sink;
}

}  // namespace

LogCapture::LogCapture() { dispatch().attach(this); }
LogCapture::~LogCapture() { dispatch().detach(this); }

void LogCapture::add(LogLine line) {
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    changed_.notify_all();
}

std::vector<LogLine> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::size_t> LogCapture::counts_after(const std::string& prefix) const {
    std::vector<std::size_t> out;
    for (const LogLine& l : starting_with(prefix)) {
        // Parsing stops at the first non-digit: with prefix "sent ", the line "sent 12 frames"
        // gives 12. stoul throws when no number follows.
        out.push_back(std::stoul(l.text.substr(prefix.size())));
    }
    return out;
}

std::size_t LogCapture::bytes() const {
    std::size_t n = 0;
    for (const LogLine& l : lines()) {
        n += l.text.size();
    }
    return n;
}

std::vector<LogLine> LogCapture::starting_with(const std::string& prefix) const {
    std::vector<LogLine> out;
    for (auto& l : lines()) {
        if (l.text.rfind(prefix, 0) == 0) {
            out.push_back(l);
        }
    }
    return out;
}

std::size_t LogCapture::count(const std::string& text) const {
    const auto all = lines();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const LogLine& l) { return l.text == text; }));
}

bool LogCapture::wait_until(const std::function<bool(const std::vector<LogLine>&)>& done,
                            std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // done runs with mutex_ held, so calling lines() or logging through this logger from it would
    // deadlock. It is tested before the first wait, so lines already stored count.
    return changed_.wait_for(lock, timeout, [&] { return done(lines_); });
}

bool LogCapture::wait_for(const std::string& text, std::size_t times,
                          std::chrono::milliseconds timeout) const {
    return wait_until(
        [&](const std::vector<LogLine>& ls) {
            return static_cast<std::size_t>(std::count_if(
                       ls.begin(), ls.end(), [&](const LogLine& l) { return l.text == text; })) >=
                   times;
        },
        timeout);
}

}  // namespace support
