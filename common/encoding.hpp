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

// --- writing -------------------------------------------------------------------------------

// Counts bytes only: the first pass of `encode`.
class SizeSink {
  public:
    void put(const void*, std::size_t n) { size_ += n; }
    [[nodiscard]] std::size_t size() const { return size_; }

  private:
    std::size_t size_ = 0;
};

// Writes into a buffer already sized by a SizeSink pass over the same value.
class BufferSink {
  public:
    explicit BufferSink(std::uint8_t* out) : out_(out) {}
    void put(const void* src, std::size_t n) {
        std::memcpy(out_, src, n);
        out_ += n;
    }

  private:
    std::uint8_t* out_;
};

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

template <class S, class U>
void put_fixed(S& sink, U v) {
    const U le = to_little_endian(v);
    sink.put(&le, sizeof le);
}

template <class S, class T>
void write_value(S& sink, const T& v) {
    using namespace detail;
    if constexpr (std::is_same_v<T, bool>) {
        put_fixed(sink, static_cast<std::uint8_t>(v ? 1 : 0));
    } else if constexpr (std::is_integral_v<T>) {
        put_fixed(sink, static_cast<std::make_unsigned_t<T>>(v));
    } else if constexpr (std::is_same_v<T, float>) {
        put_fixed(sink, std::bit_cast<std::uint32_t>(v));
    } else if constexpr (std::is_same_v<T, double>) {
        put_fixed(sink, std::bit_cast<std::uint64_t>(v));
    } else if constexpr (std::is_same_v<T, std::string>) {
        put_fixed(sink, static_cast<std::uint64_t>(v.size()));
        sink.put(v.data(), v.size());
    } else if constexpr (IsVector<T>::value || IsMap<T>::value) {
        put_fixed(sink, static_cast<std::uint64_t>(v.size()));
        for (const auto& e : v) write_value(sink, e);
    } else if constexpr (IsOptional<T>::value) {
        put_fixed(sink, static_cast<std::uint8_t>(v.has_value() ? 1 : 0));
        if (v) write_value(sink, *v);
    } else if constexpr (IsTupleLike<T>::value) {
        std::apply([&](const auto&... e) { (write_value(sink, e), ...); }, v);
    } else if constexpr (IsVariant<T>::value) {
        put_fixed(sink, static_cast<std::uint32_t>(v.index()));
        std::visit([&](const auto& alt) { write_value(sink, alt); }, v);
    } else if constexpr (NamedEnum<T>) {
        put_fixed(sink, static_cast<std::uint32_t>(v));
    } else if constexpr (Record<T>) {
        std::apply([&](const auto&... f) { (write_value(sink, v.*(f.member)), ...); }, T::fields());
    } else {
        static_assert(sizeof(T) == 0, "type has no compact encoding");
    }
}

// The exact number of bytes `encode` produces for `v`.
template <class T>
std::size_t encoded_size(const T& v) {
    SizeSink sizer;
    write_value(sizer, v);
    return sizer.size();
}

// Encodes `v`: the size is computed first and the buffer allocated once. With the value types
// of this library encoding cannot fail.
template <class T>
Bytes encode(const T& v) {
    Bytes out(encoded_size(v));
    BufferSink sink(out.data());
    write_value(sink, v);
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
    bool fixed(U& out) {
        if (remaining() < sizeof(U)) return end_of_input();
        U raw;
        std::memcpy(&raw, pos_, sizeof(U));
        pos_ += sizeof(U);
        out = to_little_endian(raw);
        return true;
    }

    bool text(std::string& out);

    // The failures below set the error text and return false so callers can `return r.x(...)`.
    bool end_of_input();
    bool bad_bool(std::uint8_t byte);
    bool bad_option_tag(std::uint8_t byte);
    bool bad_variant(std::uint32_t index, std::size_t count);

  private:
    const std::uint8_t* pos_;
    const std::uint8_t* end_;
    std::string error_;
};

template <class T>
bool read_value(Reader& r, T& v);

namespace detail {

template <class V, std::size_t I>
bool read_alternative(Reader& r, V& v) {
    return read_value(r, v.template emplace<I>());
}

template <class V, std::size_t... Is>
bool read_variant(Reader& r, V& v, std::uint32_t index, std::index_sequence<Is...>) {
    using Fn = bool (*)(Reader&, V&);
    static constexpr std::array<Fn, sizeof...(Is)> table{&read_alternative<V, Is>...};
    return table[index](r, v);
}

}  // namespace detail

template <class T>
bool read_value(Reader& r, T& v) {
    using namespace detail;
    if constexpr (std::is_same_v<T, bool>) {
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
