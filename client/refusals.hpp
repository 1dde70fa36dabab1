#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace client {

// Counts what a handler refused to show and reports it in one warning line at most per second of
// frame time, with the count since the last line: a flood costs a line a second, not one per
// refused entry. The handler adds during its run and reports at its end.
class RefusalLog {
  public:
    void add(std::size_t n = 1) { pending_ += n; }
    [[nodiscard]] std::size_t pending() const { return pending_; }

    // Writes "{scope}: {count} {what} not shown, {limit} at most" when refusals wait and no line
    // was written in the second before `now`.
    void report(double now, std::string_view scope, std::string_view what, std::size_t limit);

  private:
    std::size_t pending_ = 0;
    std::optional<double> last_line_;
};

}  // namespace client
