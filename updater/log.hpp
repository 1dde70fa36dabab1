#pragma once
// Console logging of the launcher: one logger per target ("launcher", "updater"), a filter read
// from SPDLOG_LEVEL, and lines of time, level, target, message and name=value fields.

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace updater::log {

enum class Level { trace, debug, info, warn, error, off };

struct Filter {
    std::optional<Level> fallback;                       // from a bare level directive
    std::vector<std::pair<std::string, Level>> targets;  // one entry per target

    // The most verbose level that `target` shows; `Level::off` when no directive covers it.
    [[nodiscard]] Level level_for(std::string_view target) const;
};

[[nodiscard]] std::optional<Level> parse_level(std::string_view word);

// Directives separated by commas: a bare level, or target=level; unparsable ones are ignored.
// Unset, empty or without a valid directive: errors of every target. "updater=info" is always
// added and replaces any directive of its own for that target.
[[nodiscard]] Filter parse_filter(std::optional<std::string_view> variable);

// Installs the two loggers writing to standard output (or to `sink`, for tests).
void setup(const Filter& filter, std::shared_ptr<spdlog::sinks::sink> sink = nullptr);

// The logger of a target; a silent one when `setup` has not run.
[[nodiscard]] spdlog::logger& launcher();
[[nodiscard]] spdlog::logger& updater();

struct Field {
    std::string_view name;
    std::string value;
};

// A text value as it shows among the fields: in double quotes.
[[nodiscard]] std::string text_value(std::string_view text);

// The message followed by " name=value" for each field.
[[nodiscard]] std::string with_fields(std::string_view message,
                                      std::initializer_list<Field> fields);

}  // namespace updater::log
