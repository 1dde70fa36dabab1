/*
 * Turns a value into log text by picking one branch for its type at compile time and recursing
 * into its parts. The pieces are appended to a single string that to_debug_string creates, so
 * nested values build no strings of their own to be joined later. The options go down by reference
 * with each call, so a nested record sees the same settings as the outermost one.
 */
#pragma once
// The structural text form of any encodable value, for log lines: `Name { field: value, ... }`,
// `Name(value)` for one-value wrappers, the bare name for variants without fields, texts quoted
// and escaped, floats in their shortest round-trip form with a fractional part or an exponent.

#include <string>
#include <string_view>

#include "common/encoding.hpp"

namespace common {

struct DebugOptions {
    // Show texts named `token`, `resume_token` and `code` as <redacted>: log lines must not
    // carry login tokens or e-mailed codes.
    bool redact_secrets = false;
};

namespace detail {

void append_debug_text(std::string& out, std::string_view text);
void append_debug_float(std::string& out, double value, bool single_precision);
bool is_secret_field(std::string_view name);

// Declared ahead because append_debug_list and append_debug call each other. For an element such
// as int, argument-dependent lookup would not find a later declaration.
template <class T>
void append_debug(std::string& out, const T& v, const DebugOptions& opts);

template <class Range>
void append_debug_list(std::string& out, const Range& items, const DebugOptions& opts) {
    out += '[';
    bool first = true;
    for (const auto& e : items) {
        if (!first) out += ", ";
        first = false;
        append_debug(out, e, opts);
    }
    out += ']';
}

template <class T>
void append_debug(std::string& out, const T& v, const DebugOptions& opts) {
    // Must come before the integral branch: bool is an integral type too and would print as 1 or 0
    // there.
    if constexpr (std::is_same_v<T, bool>) {
        out += v ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        // Widen so that 8-bit values print as numbers, not characters.
        if constexpr (std::is_signed_v<T>) {
            out += std::to_string(static_cast<long long>(v));
        } else {
            out += std::to_string(static_cast<unsigned long long>(v));
        }
    } else if constexpr (std::is_same_v<T, float>) {
        // The flag keeps what widening loses: 0.1f becomes the double 0.10000000149011612, which
        // no longer shows that it began as a float.
        append_debug_float(out, v, true);
    } else if constexpr (std::is_same_v<T, double>) {
        append_debug_float(out, v, false);
    } else if constexpr (std::is_same_v<T, std::string>) {
        append_debug_text(out, v);
    } else if constexpr (IsVector<T>::value) {
        append_debug_list(out, v, opts);
    } else if constexpr (IsMap<T>::value) {
        out += '{';
        bool first = true;
        // An unordered_map is walked in its unspecified order, so two equal maps may print
        // differently.
        for (const auto& [k, val] : v) {
            if (!first) out += ", ";
            first = false;
            append_debug(out, k, opts);
            out += ": ";
            append_debug(out, val, opts);
        }
        out += '}';
    } else if constexpr (IsOptional<T>::value) {
        if (!v) {
            out += "None";
        } else {
            out += "Some(";
            append_debug(out, *v, opts);
            out += ')';
        }
    } else if constexpr (IsTupleLike<T>::value) {
        out += '(';
        std::size_t i = 0;
        // The comma fold runs left to right, so i is 0 only for the first element: a pair of 1 and
        // 2 gives `(1, 2)`.
        std::apply(
            [&](const auto&... e) {
                ((out += (i++ == 0 ? "" : ", "), append_debug(out, e, opts)), ...);
            },
            v);
        out += ')';
    } else if constexpr (IsVariant<T>::value) {
        // Only the held alternative is printed, with no index. A valueless variant makes
        // std::visit throw.
        std::visit([&](const auto& alt) { append_debug(out, alt, opts); }, v);
    } else if constexpr (NamedEnum<T>) {
        // A value beyond the name list prints as `?`.
        out += enum_name(v);
    } else if constexpr (Record<T>) {
        constexpr auto fields = T::fields();
        constexpr std::size_t n = std::tuple_size_v<decltype(fields)>;
        out += T::type_name;
        // Tested first because std::get<0> on an empty field tuple would not compile.
        if constexpr (n == 0) {
            return;
        } else if constexpr (std::get<0>(fields).name.empty()) {
            out += '(';
            std::size_t i = 0;
            std::apply(
                [&](const auto&... f) {
                    ((out += (i++ == 0 ? "" : ", "), append_debug(out, v.*(f.member), opts)), ...);
                },
                fields);
            out += ')';
        } else {
            out += " { ";
            std::size_t i = 0;
            auto one = [&](const auto& f) {
                if (i++ != 0) out += ", ";
                out += f.name;
                out += ": ";
                using M = std::remove_cvref_t<decltype(v.*(f.member))>;
                // The name and the option are run-time values, so this is a plain `if` and both
                // branches must compile for each field type.
                if (std::is_same_v<M, std::string> && opts.redact_secrets &&
                    is_secret_field(f.name)) {
                    out += "<redacted>";
                } else {
                    append_debug(out, v.*(f.member), opts);
                }
            };
            std::apply([&](const auto&... f) { (one(f), ...); }, fields);
            out += " }";
        }
    } else {
        // The condition depends on T, so it fires only when an unsupported type is actually used.
        static_assert(sizeof(T) == 0, "type has no debug form");
    }
}

}  // namespace detail

// Redaction is off unless the caller asks for it, so code that logs records holding secrets must
// pass the option.
template <class T>
std::string to_debug_string(const T& v, DebugOptions opts = {}) {
    std::string out;
    detail::append_debug(out, v, opts);
    return out;
}

}  // namespace common
