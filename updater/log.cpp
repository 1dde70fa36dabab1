/*
 * Turns a filter string into a level per target and writes log lines through spdlog. parse_filter
 * builds a Filter; setup asks it for the level of each known target and registers a logger under
 * that name; launcher and updater look theirs up in spdlog's registry on each call. Until setup
 * has run they hand out silent loggers, so earlier messages are dropped. The registered loggers
 * share one sink and its format.
 */
#include "updater/log.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>

#include "updater/text.hpp"

namespace updater::log {

namespace {

std::string_view trim(std::string_view s) {
    // std::isspace is undefined for negative values other than EOF, hence the cast for bytes
    // beyond ASCII.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::trace:
            return spdlog::level::trace;
        case Level::debug:
            return spdlog::level::debug;
        case Level::info:
            return spdlog::level::info;
        case Level::warn:
            return spdlog::level::warn;
        case Level::error:
            return spdlog::level::err;
        case Level::off:
            break;
    }
    return spdlog::level::off;
}

// Upper-case level names, right-aligned to five columns.
class LevelFlag final : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        // Starting from "ERROR" also covers spdlog's critical level, which reaches the default
        // branch.
        std::string_view name = "ERROR";
        switch (msg.level) {
            case spdlog::level::trace:
                name = "TRACE";
                break;
            case spdlog::level::debug:
                name = "DEBUG";
                break;
            case spdlog::level::info:
                name = " INFO";
                break;
            case spdlog::level::warn:
                name = " WARN";
                break;
            default:
                break;
        }
        dest.append(name.data(), name.data() + name.size());
    }
    // spdlog clones a formatter together with its custom flags, so each copy needs a LevelFlag of
    // its own.
    [[nodiscard]] std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelFlag>();
    }
};

constexpr std::string_view kTargets[] = {"launcher", "updater"};

// The registry holds its own shared pointer, which keeps the returned reference valid after the
// local one is gone. setup drops that entry, so a caller must not hold the reference across a
// later setup. Any name but "launcher" falls back to the silent updater logger.
spdlog::logger& get_or_silent(const std::string& name) {
    if (auto logger = spdlog::get(name)) return *logger;
    static auto silent_launcher = std::make_shared<spdlog::logger>(
        "launcher", std::make_shared<spdlog::sinks::null_sink_mt>());
    static auto silent_updater = std::make_shared<spdlog::logger>(
        "updater", std::make_shared<spdlog::sinks::null_sink_mt>());
    return name == "launcher" ? *silent_launcher : *silent_updater;
}

}  // namespace

Level Filter::level_for(std::string_view target) const {
    for (const auto& [name, level] : targets) {
        if (name == target) return level;
    }
    return fallback.value_or(Level::off);
}

std::optional<Level> parse_level(std::string_view word) {
    std::string lower(word);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "trace") return Level::trace;
    if (lower == "debug") return Level::debug;
    if (lower == "info") return Level::info;
    if (lower == "warn") return Level::warn;
    if (lower == "error") return Level::error;
    if (lower == "off") return Level::off;
    return std::nullopt;
}

// Given "warn,launcher=debug,updater=trace", the bare word sets the fallback to warn, launcher
// gets debug, and updater's trace is stored but replaced by info at the end. A later directive
// overrides an earlier one for the same target.
Filter parse_filter(std::optional<std::string_view> variable) {
    Filter filter;
    bool any_valid = false;
    std::string_view rest = variable.value_or(std::string_view{});
    // An unset variable skips the loop. An empty one passes through once with an empty directive,
    // which names no level.
    while (variable) {
        const auto comma = rest.find(',');
        const std::string_view directive = trim(rest.substr(0, comma));
        const auto eq = directive.find('=');
        if (eq == std::string_view::npos) {
            if (const auto level = parse_level(directive)) {
                filter.fallback = level;
                any_valid = true;
            }
        } else {
            const std::string_view target = trim(directive.substr(0, eq));
            const auto level = parse_level(trim(directive.substr(eq + 1)));
            const bool target_ok =
                !target.empty() && std::none_of(target.begin(), target.end(), [](char c) {
                    return std::isspace(static_cast<unsigned char>(c)) || c == '=';
                });
            if (target_ok && level) {
                // level_for takes the first match, so an older entry left in place would hide the
                // new one.
                std::erase_if(filter.targets, [&](const auto& t) { return t.first == target; });
                filter.targets.emplace_back(std::string(target), *level);
                any_valid = true;
            }
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    // For "nonsense" alone, launcher ends up showing errors only, while updater still gets info
    // below.
    if (!any_valid) {
        filter.fallback = Level::error;
        filter.targets.clear();
    }
    std::erase_if(filter.targets, [](const auto& t) { return t.first == "updater"; });
    filter.targets.emplace_back("updater", Level::info);
    return filter;
}

void setup(const Filter& filter, std::shared_ptr<spdlog::sinks::sink> sink) {
    if (!sink) sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    // The literal Z marks the time as UTC, so it has to agree with the time type given to the
    // formatter.
    formatter->add_flag<LevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %* %n: %v");
    sink->set_formatter(std::move(formatter));
    // The sink lets every level through, leaving the choice to each logger.
    sink->set_level(spdlog::level::trace);
    for (const std::string_view target : kTargets) {
        const std::string name(target);
        // register_logger throws for a name already in use; dropping it first lets setup run
        // again.
        spdlog::drop(name);
        auto logger = std::make_shared<spdlog::logger>(name, sink);
        logger->set_level(to_spdlog(filter.level_for(target)));
        // The client shares standard output, so nothing may linger in a buffer.
        logger->flush_on(spdlog::level::trace);
        spdlog::register_logger(logger);
    }
}

spdlog::logger& launcher() { return get_or_silent("launcher"); }
spdlog::logger& updater() { return get_or_silent("updater"); }

std::string text_value(std::string_view text) { return in_quotes(text); }

// Values go in as given, so quoting is up to the caller, through text_value. Message "done" with a
// field n of value 3 gives "done n=3".
std::string with_fields(std::string_view message, std::initializer_list<Field> fields) {
    std::string out(message);
    for (const Field& f : fields) {
        out += ' ';
        out += f.name;
        out += '=';
        out += f.value;
    }
    return out;
}

}  // namespace updater::log
