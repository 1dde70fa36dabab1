#pragma once
// Length-prefixed frames on a stream: a 4-byte little-endian payload length, then one encoded
// message. Failures are single texts; the connection layer classifies them by searching for
// "eof", "reset" and "broken", so the codec's own texts avoid those words except "early eof".
//
// Stream is anything with Asio's async_read_some/async_write_some (a tcp::socket, or a buffered
// stream around one). After any failure the stream position is undefined: close the connection.

#include <algorithm>
#include <array>
#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

#include "common/encoding.hpp"
#include "common/protocol.hpp"
#include "common/result.hpp"

namespace common {

inline constexpr std::uint32_t MAX_FRAME_LEN = 4194304;  // payload bytes, inclusive
// How far the payload buffer may run ahead of the bytes received.
inline constexpr std::size_t FRAME_READ_STEP = 1024 * 1024;

namespace codec_detail {

// The text for a failed read: a stream closed before the bytes were complete is "early eof";
// anything else is the system's own text.
std::string read_failure(const asio::error_code& ec);
std::string write_failure(const asio::error_code& ec);
std::string frame_too_large(std::uint32_t len);
std::string undecodable(const std::string& decoder_message);
extern const char* const ZERO_LENGTH;
extern const char* const WRITE_ZERO;
inline constexpr int ZERO_WRITE_RETRIES = 8;

}  // namespace codec_detail

namespace codec_detail {

template <class T>
std::size_t owned_bytes(const T& v);

template <std::size_t I = 0, class T>
std::size_t owned_by_parts(const T& v) {
    if constexpr (I == part_count<T>()) {
        return 0;
    } else {
        return owned_bytes(part<I>(v)) + owned_by_parts<I + 1>(v);
    }
}

// The heap blocks a value owns (not its own size): text and list storage, map nodes, and what
// their elements own in turn.
template <class T>
std::size_t owned_bytes(const T& v) {
    using namespace common::detail;
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
        return 0;
    } else if constexpr (std::is_same_v<T, std::string>) {
        // Short texts live inside the string object itself.
        return v.capacity() > std::string().capacity() ? v.capacity() + 1 : 0;
    } else if constexpr (IsVector<T>::value) {
        std::size_t total = v.capacity() * sizeof(typename T::value_type);
        for (const auto& e : v) total += owned_bytes(e);
        return total;
    } else if constexpr (IsMap<T>::value) {
        // A node holds the entry and a few pointers.
        std::size_t total = 0;
        for (const auto& [key, value] : v) {
            total += sizeof(typename T::value_type) + 4 * sizeof(void*) + owned_bytes(key) +
                     owned_bytes(value);
        }
        return total;
    } else if constexpr (IsOptional<T>::value) {
        return v ? owned_bytes(*v) : 0;
    } else if constexpr (IsVariant<T>::value) {
        return std::visit([](const auto& alt) { return owned_bytes(alt); }, v);
    } else if constexpr (IsTupleLike<T>::value || Record<T>) {
        return owned_by_parts(v);
    } else {
        static_assert(sizeof(T) == 0, "type has no compact encoding");
    }
}

}  // namespace codec_detail

// About how much memory a decoded value takes: the value itself and every heap block it owns.
// The connection layer weighs the messages waiting for the game with it.
template <class T>
std::size_t held_bytes(const T& v) {
    return sizeof(T) + codec_detail::owned_bytes(v);
}

// Reads one frame and decodes its payload as Msg. Bytes after the message inside the frame are
// ignored. A zero or oversized length is refused before any payload byte is read. On success the
// frame's payload length is stored in *frame_len, if given.
template <class Msg, class Stream>
asio::awaitable<Result<Msg>> read_message(Stream& stream, std::uint32_t* frame_len = nullptr) {
    std::array<std::uint8_t, 4> header{};
    asio::error_code ec;
    const std::size_t got = co_await asio::async_read(
        stream, asio::buffer(header), asio::redirect_error(asio::use_awaitable, ec));
    if (ec || got != header.size()) co_return fail(codec_detail::read_failure(ec));

    const std::uint32_t len =
        static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8 |
        static_cast<std::uint32_t>(header[2]) << 16 | static_cast<std::uint32_t>(header[3]) << 24;
    if (len == 0) co_return fail(codec_detail::ZERO_LENGTH);
    if (len > MAX_FRAME_LEN) co_return fail(codec_detail::frame_too_large(len));

    // The buffer grows with what has arrived, never more than one step ahead of it, so a peer
    // that announces 4 MiB and then trickles holds a small buffer, not the announced length.
    Bytes payload;
    while (payload.size() < len) {
        const std::size_t have = payload.size();
        const std::size_t want = std::min<std::size_t>(len, have + FRAME_READ_STEP);
        payload.reserve(want);
        payload.resize(want);
        const std::size_t read =
            co_await asio::async_read(stream, asio::buffer(payload.data() + have, want - have),
                                      asio::redirect_error(asio::use_awaitable, ec));
        if (ec || read != want - have) co_return fail(codec_detail::read_failure(ec));
    }
    if (frame_len != nullptr) *frame_len = len;

    auto msg = decode<Msg>(payload);
    if (!msg) co_return fail(codec_detail::undecodable(msg.error()));
    co_return std::move(msg).value();
}

// Encodes msg and writes the header and the payload completely. Nothing is buffered here. A
// write that ends with nothing written and no error is tried again (wine's sockets sometimes end
// a send that way while the peer is not reading); a stream that writes nothing
// ZERO_WRITE_RETRIES times in a row fails with "write zero".
template <class Msg, class Stream>
asio::awaitable<Result<void>> write_message(Stream& stream, const Msg& msg) {
    const Bytes payload = encode(msg);
    const auto len = static_cast<std::uint32_t>(payload.size());
    const std::array<std::uint8_t, 4> header{
        static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
        static_cast<std::uint8_t>(len >> 16), static_cast<std::uint8_t>(len >> 24)};
    const std::size_t total = header.size() + payload.size();
    std::size_t wrote = 0;
    int idle = 0;
    while (wrote < total) {
        std::array<asio::const_buffer, 2> rest{asio::buffer(header), asio::buffer(payload)};
        for (std::size_t skip = wrote; auto& part : rest) {
            const std::size_t done = std::min(skip, part.size());
            part += done;
            skip -= done;
        }
        asio::error_code ec;
        const std::size_t n =
            co_await asio::async_write(stream, rest, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return fail(codec_detail::write_failure(ec));
        idle = n == 0 ? idle + 1 : 0;
        if (idle == codec_detail::ZERO_WRITE_RETRIES) co_return fail(codec_detail::WRITE_ZERO);
        wrote += n;
    }
    co_return Result<void>{};
}

// The client's side: server messages in, client messages out.
template <class Stream>
asio::awaitable<Result<ServerMsg>> read_frame(Stream& stream, std::uint32_t* frame_len = nullptr) {
    return read_message<ServerMsg>(stream, frame_len);
}

template <class Stream>
asio::awaitable<Result<void>> write_frame(Stream& stream, const ClientMsg& msg) {
    return write_message(stream, msg);
}

}  // namespace common
