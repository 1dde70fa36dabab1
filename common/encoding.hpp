#pragma once
// The compact binary encoding shared with the game server and used by the settings file:
// fixed-width little-endian numbers, 8-byte counts before texts, lists and maps, a 1-byte tag
// before optional values, a 4-byte variant index before enumeration values, and records as their
// fields in declaration order. No names, no padding, no header.
//
// Every record describes its fields once, in wire order, through a static `fields()` function
// returning a tuple of `field(...)` entries; encode, size, decode and the debug printer all walk
// that one list. A field made with `unnamed(...)` marks a wrapper that holds one value without a
// name (its debug form is `Name(value)`). Plain enumerations without payload provide
// `enum_names(E)` (found by argument-dependent lookup); enumerations whose variants carry fields
// are `std::variant`s of records.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.hpp"

namespace common {

using Bytes = std::vector<std::uint8_t>;

template <class C, class M>
struct Field {
    std::string_view name;
    M C::*member;
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view name, M C::*member) {
    return {name, member};
}

template <class C, class M>
constexpr Field<C, M> unnamed(M C::*member) {
    return {std::string_view{}, member};
}

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVariant : std::false_type {};
template <class... Ts>
struct IsVariant<std::variant<Ts...>> : std::true_type {};

template <class T>
struct IsTupleLike : std::false_type {};
template <class A, class B>
struct IsTupleLike<std::pair<A, B>> : std::true_type {};
template <class... Ts>
struct IsTupleLike<std::tuple<Ts...>> : std::true_type {};

template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};

template <class T>
struct FieldMember;
template <class C, class M>
struct FieldMember<Field<C, M>> {
    using type = M;
};

}  // namespace detail

template <class T>
concept Record = requires {
    T::fields();
};

template <class T>
concept NamedEnum = std::is_enum_v<T> && requires(T e) {
    enum_names(e);
};

template <NamedEnum E>
constexpr std::size_t enum_count() {
    return enum_names(E{}).size();
}

// The name of a plain enumeration value as the debug form prints it ("Mage", "Female").
template <NamedEnum E>
constexpr std::string_view enum_name(E e) {
    const auto names = enum_names(e);
    const auto i = static_cast<std::size_t>(e);
    return i < names.size() ? names[i] : std::string_view{"?"};
}

// --- shape helpers -------------------------------------------------------------------------

// Calls f with the active alternative of v. Unlike std::visit this compiles to a plain index
// comparison chain that the optimiser can inline, which matters for per-entity variants.
template <class V, class F, std::size_t... Is>
[[gnu::always_inline]] inline void visit_alternative(V&& v, F&& f, std::index_sequence<Is...>) {
    (void)((v.index() == Is ? (f(*std::get_if<Is>(&v)), true) : false) || ...);
}

template <class V, class F>
[[gnu::always_inline]] inline void visit_alternative(V&& v, F&& f) {
    visit_alternative(v, f,
                      std::make_index_sequence<std::variant_size_v<std::remove_cvref_t<V>>>{});
}

// The encoded size of T when every value of T has the same size, otherwise 0.
template <class T>
constexpr std::size_t fixed_wire_size() {
    using namespace detail;
    if constexpr (std::is_arithmetic_v<T>) {
        return sizeof(T);
    } else if constexpr (NamedEnum<T>) {
        return 4;
    } else if constexpr (IsTupleLike<T>::value) {
        return []<std::size_t... Is>(std::index_sequence<Is...>) {
            const std::array<std::size_t, sizeof...(Is)> sizes{
                fixed_wire_size<std::tuple_element_t<Is, T>>()...};
            std::size_t total = 0;
            for (const auto n : sizes) {
                if (n == 0) return std::size_t{0};
                total += n;
            }
            return total;
        }
        (std::make_index_sequence<std::tuple_size_v<T>>{});
    } else if constexpr (Record<T>) {
        using Fields = decltype(T::fields());
        return []<std::size_t... Is>(std::index_sequence<Is...>) {
            const std::array<std::size_t, sizeof...(Is)> sizes{
                fixed_wire_size<typename FieldMember<std::tuple_element_t<Is, Fields>>::type>()...};
            std::size_t total = 0;
            for (const auto n : sizes) {
                if (n == 0) return std::size_t{0};
                total += n;
            }
            return total;
        }
        (std::make_index_sequence<std::tuple_size_v<Fields>>{});
    } else {
        return 0;
    }
}

// True for records and tuples made of numbers only: reading one can fail only by running out
// of input, so its bounds are checked once for the whole value.
template <class T>
constexpr bool plain_numbers() {
    using namespace detail;
    if constexpr (std::is_arithmetic_v<T>) {
        return !std::is_same_v<T, bool>;
    } else if constexpr (IsTupleLike<T>::value) {
        return []<std::size_t... Is>(std::index_sequence<Is...>) {
            return (plain_numbers<std::tuple_element_t<Is, T>>() && ...);
        }
        (std::make_index_sequence<std::tuple_size_v<T>>{});
    } else if constexpr (Record<T>) {
        using Fields = decltype(T::fields());
        return []<std::size_t... Is>(std::index_sequence<Is...>) {
            return (plain_numbers<typename FieldMember<std::tuple_element_t<Is, Fields>>::type>() &&
                    ...);
        }
        (std::make_index_sequence<std::tuple_size_v<Fields>>{});
    } else {
        return false;
    }
}

// --- writing -------------------------------------------------------------------------------

template <class U>
constexpr U to_little_endian(U v) {
    if constexpr (std::endian::native == std::endian::little || sizeof(U) == 1) {
        return v;
    } else {
        U r = 0;
        for (std::size_t i = 0; i < sizeof(U); ++i) {
            r = static_cast<U>((r << 8) | (v & 0xFF));
            v = static_cast<U>(v >> 8);
        }
        return r;
    }
}

template <class U>
[[gnu::always_inline]] inline std::uint8_t* put_fixed(std::uint8_t* out, U v) {
    const U le = to_little_endian(v);
    std::memcpy(out, &le, sizeof le);
    return out + sizeof le;
}

// The exact number of bytes `encode` produces for `v`.
template <class T>
[[gnu::always_inline]] inline std::size_t encoded_size(const T& v) {
    using namespace detail;
    if constexpr (constexpr std::size_t n = fixed_wire_size<T>(); n != 0) {
        return n;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return 8 + v.size();
    } else if constexpr (IsVector<T>::value || IsMap<T>::value) {
        using E = typename T::value_type;
        if constexpr (constexpr std::size_t n = fixed_wire_size<E>(); n != 0) {
            return 8 + v.size() * n;
        } else {
            std::size_t total = 8;
            for (const auto& e : v) total += encoded_size(e);
            return total;
        }
    } else if constexpr (IsOptional<T>::value) {
        return 1 + (v ? encoded_size(*v) : 0);
    } else if constexpr (IsTupleLike<T>::value) {
        return std::apply([](const auto&... e) { return (std::size_t{0} + ... + encoded_size(e)); },
                          v);
    } else if constexpr (IsVariant<T>::value) {
        std::size_t total = 4;
        visit_alternative(v, [&](const auto& alt) { total += encoded_size(alt); });
        return total;
    } else if constexpr (Record<T>) {
        return std::apply(
            [&](const auto&... f) { return (std::size_t{0} + ... + encoded_size(v.*(f.member))); },
            T::fields());
    } else {
        static_assert(sizeof(T) == 0, "type has no compact encoding");
    }
}

// Writes `v` at `out`, which has room for encoded_size(v) bytes, and returns the end. Forced
// inline: otherwise every 4-byte field costs a call, which makes snapshot coding several times
// slower. The recursion is over types, so it always ends.
template <class T>
[[gnu::always_inline]] inline std::uint8_t* write_value(std::uint8_t* out, const T& v) {
    using namespace detail;
    if constexpr (std::is_same_v<T, bool>) {
        return put_fixed(out, static_cast<std::uint8_t>(v ? 1 : 0));
    } else if constexpr (std::is_integral_v<T>) {
        return put_fixed(out, static_cast<std::make_unsigned_t<T>>(v));
    } else if constexpr (std::is_same_v<T, float>) {
        return put_fixed(out, std::bit_cast<std::uint32_t>(v));
    } else if constexpr (std::is_same_v<T, double>) {
        return put_fixed(out, std::bit_cast<std::uint64_t>(v));
    } else if constexpr (std::is_same_v<T, std::string>) {
        out = put_fixed(out, static_cast<std::uint64_t>(v.size()));
        // g++ 12 loses track of the size of a constant text inlined here and warns about a copy
        // past the buffer that cannot happen: the buffer was sized from this very text.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
        if (!v.empty()) std::memcpy(out, v.data(), v.size());
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        return out + v.size();
    } else if constexpr (IsVector<T>::value || IsMap<T>::value) {
        out = put_fixed(out, static_cast<std::uint64_t>(v.size()));
        for (const auto& e : v) out = write_value(out, e);
        return out;
    } else if constexpr (IsOptional<T>::value) {
        out = put_fixed(out, static_cast<std::uint8_t>(v.has_value() ? 1 : 0));
        return v ? write_value(out, *v) : out;
    } else if constexpr (IsTupleLike<T>::value) {
        std::apply([&](const auto&... e) { ((out = write_value(out, e)), ...); }, v);
        return out;
    } else if constexpr (IsVariant<T>::value) {
        out = put_fixed(out, static_cast<std::uint32_t>(v.index()));
        visit_alternative(v, [&](const auto& alt) { out = write_value(out, alt); });
        return out;
    } else if constexpr (NamedEnum<T>) {
        return put_fixed(out, static_cast<std::uint32_t>(v));
    } else if constexpr (Record<T>) {
        std::apply([&](const auto&... f) { ((out = write_value(out, v.*(f.member))), ...); },
                   T::fields());
        return out;
    } else {
        static_assert(sizeof(T) == 0, "type has no compact encoding");
    }
}

// Encodes `v`: the size is computed first and the buffer allocated once. With the value types
// of this library encoding cannot fail.
template <class T>
Bytes encode(const T& v) {
    Bytes out(encoded_size(v));
    write_value(out.data(), v);
    return out;
}

// --- reading -------------------------------------------------------------------------------

// At most this much memory is reserved ahead for a list from its declared count; beyond it the
// list grows as elements actually arrive, so a lying count runs out of input, not of memory.
inline constexpr std::size_t MAX_PRERESERVE_BYTES = 1024 * 1024;

class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> input)
        : pos_(input.data()), end_(input.data() + input.size()) {}

    [[nodiscard]] std::size_t remaining() const { return static_cast<std::size_t>(end_ - pos_); }
    [[nodiscard]] std::size_t consumed(std::span<const std::uint8_t> input) const {
        return static_cast<std::size_t>(pos_ - input.data());
    }
    [[nodiscard]] const std::string& error() const { return error_; }

    template <class U>
    [[gnu::always_inline]] bool fixed(U& out) {
        if (remaining() < sizeof(U)) return end_of_input();
        fixed_unchecked(out);
        return true;
    }

    // Only after the caller made sure that sizeof(U) bytes remain.
    template <class U>
    [[gnu::always_inline]] void fixed_unchecked(U& out) {
        U raw;
        std::memcpy(&raw, pos_, sizeof(U));
        pos_ += sizeof(U);
        out = to_little_endian(raw);
    }

    [[gnu::always_inline]] bool text(std::string& out) {
        std::uint64_t len = 0;
        if (!fixed(len)) return false;
        // The declared length is checked against what is left before anything is allocated.
        if (len > remaining()) return text_too_long();
        const auto n = static_cast<std::size_t>(len);
        if (!is_ascii(pos_, n) && !valid_utf8(pos_, n)) return false;
        out.assign(reinterpret_cast<const char*>(pos_), n);
        pos_ += n;
        return true;
    }

    static bool is_ascii(const std::uint8_t* s, std::size_t n) {
        std::uint8_t high = 0;
        for (std::size_t i = 0; i < n; ++i) high |= s[i];
        return high < 0x80;
    }
    // Sets the error text when the bytes are not UTF-8.
    bool valid_utf8(const std::uint8_t* s, std::size_t n);

    // The failures below set the error text and return false so callers can `return r.x(...)`.
    bool end_of_input();
    bool text_too_long();
    bool bad_bool(std::uint8_t byte);
    bool bad_option_tag(std::uint8_t byte);
    bool bad_variant(std::uint32_t index, std::size_t count);

  private:
    const std::uint8_t* pos_;
    const std::uint8_t* end_;
    std::string error_;
};

template <class T>
[[gnu::always_inline]] inline bool read_value(Reader& r, T& v);

namespace detail {

template <class V, std::size_t... Is>
[[gnu::always_inline]] inline bool read_variant(Reader& r, V& v, std::uint32_t index,
                                                std::index_sequence<Is...>) {
    bool ok = false;
    (void)((index == Is ? (ok = read_value(r, v.template emplace<Is>()), true) : false) || ...);
    return ok;
}

}  // namespace detail

// Reads a value of plain numbers whose whole size the caller has already checked.
template <class T>
[[gnu::always_inline]] inline void read_numbers_unchecked(Reader& r, T& v) {
    if constexpr (std::is_integral_v<T>) {
        std::make_unsigned_t<T> u;
        r.fixed_unchecked(u);
        v = static_cast<T>(u);
    } else if constexpr (std::is_same_v<T, float>) {
        std::uint32_t u;
        r.fixed_unchecked(u);
        v = std::bit_cast<float>(u);
    } else if constexpr (std::is_same_v<T, double>) {
        std::uint64_t u;
        r.fixed_unchecked(u);
        v = std::bit_cast<double>(u);
    } else if constexpr (detail::IsTupleLike<T>::value) {
        std::apply([&](auto&... e) { (read_numbers_unchecked(r, e), ...); }, v);
    } else {
        std::apply([&](const auto&... f) { (read_numbers_unchecked(r, v.*(f.member)), ...); },
                   T::fields());
    }
}

template <class T>
[[gnu::always_inline]] inline bool read_value(Reader& r, T& v) {
    using namespace detail;
    if constexpr ((IsTupleLike<T>::value || Record<T>)&&plain_numbers<T>() &&
                  fixed_wire_size<T>() != 0) {
        if (r.remaining() < fixed_wire_size<T>()) return r.end_of_input();
        read_numbers_unchecked(r, v);
        return true;
    } else if constexpr (std::is_same_v<T, bool>) {
        std::uint8_t b = 0;
        if (!r.fixed(b)) return false;
        if (b > 1) return r.bad_bool(b);
        v = b == 1;
        return true;
    } else if constexpr (std::is_integral_v<T>) {
        std::make_unsigned_t<T> u = 0;
        if (!r.fixed(u)) return false;
        v = static_cast<T>(u);
        return true;
    } else if constexpr (std::is_same_v<T, float>) {
        std::uint32_t u = 0;
        if (!r.fixed(u)) return false;
        v = std::bit_cast<float>(u);
        return true;
    } else if constexpr (std::is_same_v<T, double>) {
        std::uint64_t u = 0;
        if (!r.fixed(u)) return false;
        v = std::bit_cast<double>(u);
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return r.text(v);
    } else if constexpr (IsVector<T>::value) {
        std::uint64_t count = 0;
        if (!r.fixed(count)) return false;
        using E = typename T::value_type;
        v.clear();
        // Every element takes at least one byte, so the remaining input bounds the count too.
        const std::uint64_t ahead =
            std::min<std::uint64_t>({count, r.remaining(), MAX_PRERESERVE_BYTES / sizeof(E)});
        v.reserve(static_cast<std::size_t>(ahead));
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!read_value(r, v.emplace_back())) return false;
        }
        return true;
    } else if constexpr (IsMap<T>::value) {
        std::uint64_t count = 0;
        if (!r.fixed(count)) return false;
        v.clear();
        for (std::uint64_t i = 0; i < count; ++i) {
            typename T::key_type key{};
            typename T::mapped_type value{};
            if (!read_value(r, key) || !read_value(r, value)) return false;
            v.insert_or_assign(std::move(key), std::move(value));
        }
        return true;
    } else if constexpr (IsOptional<T>::value) {
        std::uint8_t tag = 0;
        if (!r.fixed(tag)) return false;
        if (tag == 0) {
            v.reset();
            return true;
        }
        if (tag != 1) return r.bad_option_tag(tag);
        return read_value(r, v.emplace());
    } else if constexpr (IsTupleLike<T>::value) {
        return std::apply([&](auto&... e) { return (read_value(r, e) && ...); }, v);
    } else if constexpr (IsVariant<T>::value) {
        std::uint32_t index = 0;
        if (!r.fixed(index)) return false;
        constexpr std::size_t n = std::variant_size_v<T>;
        if (index >= n) return r.bad_variant(index, n);
        return read_variant(r, v, index, std::make_index_sequence<n>{});
    } else if constexpr (NamedEnum<T>) {
        std::uint32_t index = 0;
        if (!r.fixed(index)) return false;
        constexpr std::size_t n = enum_count<T>();
        if (index >= n) return r.bad_variant(index, n);
        v = static_cast<T>(index);
        return true;
    } else if constexpr (Record<T>) {
        return std::apply([&](const auto&... f) { return (read_value(r, v.*(f.member)) && ...); },
                          T::fields());
    } else {
        static_assert(sizeof(T) == 0, "type has no compact encoding");
    }
}

// Decodes one value of type T from the start of `input`. Bytes after the value are ignored.
// On failure no partial value escapes; the error is the decoder's message.
template <class T>
Result<T> decode(std::span<const std::uint8_t> input) {
    T value{};
    Reader r(input);
    if (!read_value(r, value)) return fail(r.error());
    return value;
}

}  // namespace common
