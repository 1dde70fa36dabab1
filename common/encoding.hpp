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

// A name fixed at compile time, usable as a template argument.
template <std::size_t N>
struct FixedName {
    char text[N];
    constexpr FixedName(const char (&s)[N]) {
        std::copy_n(s, N, text);
    }  // NOLINT: implicit on purpose
    [[nodiscard]] constexpr std::string_view view() const { return {text, N - 1}; }
};

// Base of a record without fields: `struct Wall : Unit<"Wall"> {};`.
template <FixedName Name>
struct Unit {
    static constexpr std::string_view type_name = Name.view();
    static constexpr auto fields() { return std::tuple{}; }
    friend bool operator==(const Unit&, const Unit&) = default;
};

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

// Records and tuples are walked part by part with index recursion rather than std::apply and
// lambdas: the optimiser then keeps the read and write positions in registers, which matters
// for snapshots of hundreds of entities.
template <class T>
constexpr std::size_t part_count() {
    if constexpr (detail::IsTupleLike<std::remove_const_t<T>>::value) {
        return std::tuple_size_v<std::remove_const_t<T>>;
    } else {
        return std::tuple_size_v<decltype(std::remove_const_t<T>::fields())>;
    }
}

// The I-th element of a tuple or field of a record.
template <std::size_t I, class T>
[[gnu::always_inline]] inline auto& part(T& v) {
    if constexpr (detail::IsTupleLike<std::remove_const_t<T>>::value) {
        return std::get<I>(v);
    } else {
        constexpr auto fields = std::remove_const_t<T>::fields();
        return v.*(std::get<I>(fields).member);
    }
}

template <class T>
[[gnu::always_inline]] inline std::size_t encoded_size(const T& v);
template <class T>
[[gnu::always_inline]] inline std::uint8_t* write_value(std::uint8_t* out, const T& v);

template <std::size_t I = 0, class T>
[[gnu::always_inline]] inline std::size_t parts_size(const T& v) {
    if constexpr (I == part_count<T>()) {
        return 0;
    } else {
        return encoded_size(part<I>(v)) + parts_size<I + 1>(v);
    }
}

template <std::size_t I = 0, class T>
[[gnu::always_inline]] inline std::uint8_t* write_parts(std::uint8_t* out, const T& v) {
    if constexpr (I == part_count<T>()) {
        return out;
    } else {
        return write_parts<I + 1>(write_value(out, part<I>(v)), v);
    }
}

template <std::size_t I = 0, class V>
[[gnu::always_inline]] inline std::size_t alternative_size(const V& v) {
    if (v.index() == I) return encoded_size(*std::get_if<I>(&v));
    if constexpr (I + 1 < std::variant_size_v<V>) {
        return alternative_size<I + 1>(v);
    } else {
        return 0;
    }
}

template <std::size_t I = 0, class V>
[[gnu::always_inline]] inline std::uint8_t* write_alternative(std::uint8_t* out, const V& v) {
    if (v.index() == I) return write_value(out, *std::get_if<I>(&v));
    if constexpr (I + 1 < std::variant_size_v<V>) {
        return write_alternative<I + 1>(out, v);
    } else {
        return out;
    }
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

template <class T>
constexpr bool has_fixed_size() {
    if constexpr (fixed_wire_size<T>() != 0) {
        return true;
    } else if constexpr (Record<T>) {
        return part_count<T>() == 0;  // a variant without fields
    } else {
        return false;
    }
}

// True when each alternative of the variant V encodes to a size known from its type alone.
template <class V>
constexpr bool alternatives_have_fixed_size() {
    return []<std::size_t... Is>(std::index_sequence<Is...>) {
        return (has_fixed_size<std::variant_alternative_t<Is, V>>() && ...);
    }
    (std::make_index_sequence<std::variant_size_v<V>>{});
}

// The encoded size of each alternative of V after its index, by variant index.
template <class V>
constexpr auto alternative_sizes() {
    return []<std::size_t... Is>(std::index_sequence<Is...>) {
        return std::array<std::size_t, sizeof...(Is)>{
            fixed_wire_size<std::variant_alternative_t<Is, V>>()...};
    }
    (std::make_index_sequence<std::variant_size_v<V>>{});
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
    } else if constexpr (IsTupleLike<T>::value || Record<T>) {
        return parts_size(v);
    } else if constexpr (IsVariant<T>::value) {
        if constexpr (alternatives_have_fixed_size<T>()) {
            // One table look-up instead of a walk through the alternatives.
            static constexpr auto sizes = alternative_sizes<T>();
            const std::size_t i = v.index();
            return 4 + (i < sizes.size() ? sizes[i] : 0);
        } else {
            return 4 + alternative_size(v);
        }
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
        // A text goes on the wire as its length and its bytes, with no terminator.
        // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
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
    } else if constexpr (IsTupleLike<T>::value || Record<T>) {
        return write_parts(out, v);
    } else if constexpr (IsVariant<T>::value) {
        out = put_fixed(out, static_cast<std::uint32_t>(v.index()));
        return write_alternative(out, v);
    } else if constexpr (NamedEnum<T>) {
        return put_fixed(out, static_cast<std::uint32_t>(v));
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
//
// The read position travels by value (`In` in, `In` out, null on failure) rather than inside a
// reader object: a position held in memory would have to be reloaded after every byte or text
// store, and that alone made snapshot decoding twice as slow.

// At most this much memory is reserved ahead for a list from its declared count; beyond it the
// list grows as elements actually arrive, so a lying count runs out of input, not of memory.
inline constexpr std::size_t MAX_PRERESERVE_BYTES = 1024 * 1024;

using In = const std::uint8_t*;

// The decoder's message; each setter returns null so that callers can `return err.x(...)`.
class DecodeError {
  public:
    In end_of_input();
    In text_too_long();
    In bad_utf8(const std::uint8_t* text, std::size_t n);
    In bad_bool(std::uint8_t byte);
    In bad_option_tag(std::uint8_t byte);
    In bad_variant(std::uint32_t index, std::size_t count);

    [[nodiscard]] const std::string& message() const { return message_; }

  private:
    std::string message_;
};

// Whether n bytes at p form valid UTF-8 (checked only for texts that are not plain ASCII).
bool is_valid_utf8(const std::uint8_t* p, std::size_t n);

template <class U>
[[gnu::always_inline]] inline In take_unchecked(In p, U& out) {
    U raw;
    std::memcpy(&raw, p, sizeof(U));
    out = to_little_endian(raw);
    return p + sizeof(U);
}

template <class U>
[[gnu::always_inline]] inline In take(In p, In end, U& out, DecodeError& err) {
    if (static_cast<std::size_t>(end - p) < sizeof(U)) return err.end_of_input();
    return take_unchecked(p, out);
}

template <class T>
[[gnu::always_inline]] inline In read_value(In p, In end, T& v, DecodeError& err);

template <class T>
[[gnu::always_inline]] inline In read_fixed(In p, T& v, DecodeError& err);
template <class T, std::size_t I>
constexpr std::size_t fixed_run_end();
template <class T, std::size_t I, std::size_t J>
constexpr std::size_t fixed_run_bytes();
template <std::size_t I, std::size_t J, class T>
[[gnu::always_inline]] inline In read_fixed_parts(In p, T& v, DecodeError& err);

template <std::size_t I = 0, class T>
[[gnu::always_inline]] inline In read_parts(In p, In end, T& v, DecodeError& err) {
    if constexpr (I == part_count<T>()) {
        return p;
    } else {
        // Two or more fixed-width parts in a row are checked against the input once. When
        // they are not all there, they are read one by one for the exact error.
        constexpr std::size_t run_end = fixed_run_end<T, I>();
        if constexpr (run_end - I >= 2) {
            if (static_cast<std::size_t>(end - p) >= fixed_run_bytes<T, I, run_end>()) {
                if (!(p = read_fixed_parts<I, run_end>(p, v, err))) return nullptr;
                return read_parts<run_end>(p, end, v, err);
            }
        }
        p = read_value(p, end, part<I>(v), err);
        if (!p) return nullptr;
        return read_parts<I + 1>(p, end, v, err);
    }
}

template <std::size_t I = 0, class V>
[[gnu::always_inline]] inline In read_alternative(In p, In end, V& v, std::uint32_t index,
                                                  DecodeError& err) {
    if constexpr (I + 1 < std::variant_size_v<V>) {
        if (index != I) return read_alternative<I + 1>(p, end, v, index, err);
    }
    // A freshly made record already holds the first alternative; keep it rather than rebuild.
    if (v.index() != I) v.template emplace<I>();
    return read_value(p, end, *std::get_if<I>(&v), err);
}

// Appends the alternative `index` of the list's variant type and reads it; building the right
// alternative at once saves constructing a default one and replacing it.
template <std::size_t I = 0, class L>
[[gnu::always_inline]] inline In read_new_alternative(In p, In end, L& list, std::uint32_t index,
                                                      DecodeError& err) {
    using V = typename L::value_type;
    if constexpr (I + 1 < std::variant_size_v<V>) {
        if (index != I) return read_new_alternative<I + 1>(p, end, list, index, err);
    }
    return read_value(p, end, *std::get_if<I>(&list.emplace_back(std::in_place_index<I>)), err);
}

namespace detail {

[[gnu::always_inline]] inline bool is_ascii(const std::uint8_t* s, std::size_t n) {
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s + i, 8);
        high |= word;
    }
    for (; i < n; ++i) high |= s[i];
    return (high & 0x8080808080808080ull) == 0;
}

}  // namespace detail

// Reading values of a fixed width whose bytes the caller has already checked are there, so
// only an enumeration index or a bool can still be wrong. A record's fixed-width fields, and a
// list's fixed-width elements, are thus checked against the end of the input once, not one by
// one.
template <class T>
[[gnu::always_inline]] inline In read_fixed(In p, T& v, DecodeError& err);

template <std::size_t I, std::size_t J, class T>
[[gnu::always_inline]] inline In read_fixed_parts(In p, T& v, DecodeError& err) {
    if constexpr (I == J) {
        return p;
    } else {
        if (!(p = read_fixed(p, part<I>(v), err))) return nullptr;
        return read_fixed_parts<I + 1, J>(p, v, err);
    }
}

template <class T>
[[gnu::always_inline]] inline In read_fixed(In p, T& v, DecodeError& err) {
    if constexpr (std::is_same_v<T, bool>) {
        std::uint8_t b;
        p = take_unchecked(p, b);
        if (b > 1) return err.bad_bool(b);
        v = b == 1;
        return p;
    } else if constexpr (std::is_integral_v<T>) {
        std::make_unsigned_t<T> u;
        p = take_unchecked(p, u);
        v = static_cast<T>(u);
        return p;
    } else if constexpr (std::is_same_v<T, float>) {
        std::uint32_t u;
        p = take_unchecked(p, u);
        v = std::bit_cast<float>(u);
        return p;
    } else if constexpr (std::is_same_v<T, double>) {
        std::uint64_t u;
        p = take_unchecked(p, u);
        v = std::bit_cast<double>(u);
        return p;
    } else if constexpr (NamedEnum<T>) {
        std::uint32_t index;
        p = take_unchecked(p, index);
        constexpr std::size_t n = enum_count<T>();
        if (index >= n) return err.bad_variant(index, n);
        v = static_cast<T>(index);
        return p;
    } else {
        return read_fixed_parts<0, part_count<T>()>(p, v, err);
    }
}

// The end of the run of fixed-width parts of T that starts at part I.
template <class T, std::size_t I>
constexpr std::size_t fixed_run_end() {
    if constexpr (I == part_count<T>()) {
        return I;
    } else if constexpr (fixed_wire_size<
                             std::remove_cvref_t<decltype(part<I>(std::declval<T&>()))>>() == 0) {
        return I;
    } else {
        return fixed_run_end<T, I + 1>();
    }
}

template <class T, std::size_t I, std::size_t J>
constexpr std::size_t fixed_run_bytes() {
    if constexpr (I == J) {
        return 0;
    } else {
        return fixed_wire_size<std::remove_cvref_t<decltype(part<I>(std::declval<T&>()))>>() +
               fixed_run_bytes<T, I + 1, J>();
    }
}

template <class T>
[[gnu::always_inline]] inline In read_value(In p, In end, T& v, DecodeError& err) {
    using namespace detail;
    if constexpr (std::is_same_v<T, bool>) {
        std::uint8_t b = 0;
        if (!(p = take(p, end, b, err))) return nullptr;
        if (b > 1) return err.bad_bool(b);
        v = b == 1;
        return p;
    } else if constexpr (std::is_integral_v<T>) {
        std::make_unsigned_t<T> u = 0;
        if (!(p = take(p, end, u, err))) return nullptr;
        v = static_cast<T>(u);
        return p;
    } else if constexpr (std::is_same_v<T, float>) {
        std::uint32_t u = 0;
        if (!(p = take(p, end, u, err))) return nullptr;
        v = std::bit_cast<float>(u);
        return p;
    } else if constexpr (std::is_same_v<T, double>) {
        std::uint64_t u = 0;
        if (!(p = take(p, end, u, err))) return nullptr;
        v = std::bit_cast<double>(u);
        return p;
    } else if constexpr (std::is_same_v<T, std::string>) {
        std::uint64_t len = 0;
        if (!(p = take(p, end, len, err))) return nullptr;
        // The declared length is checked against what is left before anything is allocated.
        if (len > static_cast<std::uint64_t>(end - p)) return err.text_too_long();
        const auto n = static_cast<std::size_t>(len);
        if (!is_ascii(p, n) && !is_valid_utf8(p, n)) return err.bad_utf8(p, n);
        // Texts are read into fresh strings; appending to an empty one is the short path.
        v.clear();
        v.append(reinterpret_cast<const char*>(p), n);
        return p + n;
    } else if constexpr (IsVector<T>::value) {
        std::uint64_t count = 0;
        if (!(p = take(p, end, count, err))) return nullptr;
        using E = typename T::value_type;
        // Every element takes at least one byte, so the remaining input bounds the count too.
        constexpr std::size_t min_element_bytes =
            fixed_wire_size<E>() != 0 ? fixed_wire_size<E>() : 1;
        const std::uint64_t ahead =
            std::min<std::uint64_t>({count, static_cast<std::uint64_t>(end - p) / min_element_bytes,
                                     MAX_PRERESERVE_BYTES / sizeof(E)});
        v.clear();
        if constexpr (IsVariant<E>::value) {
            // Each element is built as the alternative its index names, once.
            v.reserve(static_cast<std::size_t>(ahead));
            for (std::uint64_t i = 0; i < count; ++i) {
                std::uint32_t index = 0;
                if (!(p = take(p, end, index, err))) return nullptr;
                constexpr std::size_t n = std::variant_size_v<E>;
                if (index >= n) return err.bad_variant(index, n);
                if (!(p = read_new_alternative(p, end, v, index, err))) return nullptr;
            }
        } else {
            // The elements that the input can plausibly hold are made in one go and filled in
            // place; only a list beyond the reservation grows element by element.
            const auto made = static_cast<std::size_t>(ahead);
            v.resize(made);
            E* const elements = v.data();
            if constexpr (fixed_wire_size<E>() != 0) {
                // ahead was bounded by what the input holds, so these bytes are all there.
                for (std::size_t i = 0; i < made; ++i) {
                    if (!(p = read_fixed(p, elements[i], err))) return nullptr;
                }
            } else {
                for (std::size_t i = 0; i < made; ++i) {
                    if (!(p = read_value(p, end, elements[i], err))) return nullptr;
                }
            }
            for (std::uint64_t i = ahead; i < count; ++i) {
                if (!(p = read_value(p, end, v.emplace_back(), err))) return nullptr;
            }
        }
        return p;
    } else if constexpr (IsMap<T>::value) {
        std::uint64_t count = 0;
        if (!(p = take(p, end, count, err))) return nullptr;
        v.clear();
        for (std::uint64_t i = 0; i < count; ++i) {
            typename T::key_type key{};
            typename T::mapped_type value{};
            if (!(p = read_value(p, end, key, err))) return nullptr;
            if (!(p = read_value(p, end, value, err))) return nullptr;
            v.insert_or_assign(std::move(key), std::move(value));
        }
        return p;
    } else if constexpr (IsOptional<T>::value) {
        std::uint8_t tag = 0;
        if (!(p = take(p, end, tag, err))) return nullptr;
        if (tag == 0) {
            v.reset();
            return p;
        }
        if (tag != 1) return err.bad_option_tag(tag);
        return read_value(p, end, v.emplace(), err);
    } else if constexpr (IsTupleLike<T>::value || Record<T>) {
        return read_parts(p, end, v, err);
    } else if constexpr (IsVariant<T>::value) {
        std::uint32_t index = 0;
        if (!(p = take(p, end, index, err))) return nullptr;
        constexpr std::size_t n = std::variant_size_v<T>;
        if (index >= n) return err.bad_variant(index, n);
        return read_alternative(p, end, v, index, err);
    } else if constexpr (NamedEnum<T>) {
        std::uint32_t index = 0;
        if (!(p = take(p, end, index, err))) return nullptr;
        constexpr std::size_t n = enum_count<T>();
        if (index >= n) return err.bad_variant(index, n);
        v = static_cast<T>(index);
        return p;
    } else {
        static_assert(sizeof(T) == 0, "type has no compact encoding");
    }
}

// Decodes one value of type T from the start of `input`. Bytes after the value are ignored.
// On failure no partial value escapes; the error is the decoder's message.
template <class T>
Result<T> decode(std::span<const std::uint8_t> input) {
    T value{};
    DecodeError err;
    if (!read_value(input.data(), input.data() + input.size(), value, err)) {
        return fail(err.message());
    }
    return value;
}

}  // namespace common
