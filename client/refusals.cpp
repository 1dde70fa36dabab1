#include "client/refusals.hpp"

#include <spdlog/spdlog.h>

#include "client/net.hpp"

namespace client {

namespace {

// A second, less what sums of frame times lose to rounding.
constexpr double kLineInterval = 1.0 - 1e-9;

}  // namespace

void RefusalLog::report(double now, std::string_view scope, std::string_view what,
                        std::size_t limit) {
    if (pending_ == 0 || (last_line_.has_value() && now - *last_line_ < kLineInterval)) {
        return;
    }
    net_log()->warn("{}: {} {} not shown, {} at most", scope, pending_, what, limit);
    pending_ = 0;
    last_line_ = now;
}

}  // namespace client
