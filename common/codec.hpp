#pragma once
// Length-prefixed frames on a stream: a 4-byte little-endian payload length, then one encoded
// message. Failures are single texts; the connection layer classifies them by searching for
// "eof", "reset" and "broken", so the codec's own texts avoid those words except "early eof".
//
// Stream is anything with Asio's async_read_some/async_write_some (a tcp::socket, or a buffered
// stream around one). After any failure the stream position is undefined: close the connection.

#include <array>
#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cstdint>
#include <string>

#include "common/encoding.hpp"
#include "common/protocol.hpp"
#include "common/result.hpp"

namespace common {

inline constexpr std::uint32_t MAX_FRAME_LEN = 4194304;  // payload bytes, inclusive

namespace codec_detail {

// The text for a failed read: a stream closed before the bytes were complete is "early eof";
// anything else is the system's own text.
std::string read_failure(const asio::error_code& ec);
std::string write_failure(const asio::error_code& ec);
std::string frame_too_large(std::uint32_t len);
std::string undecodable(const std::string& decoder_message);
extern const char* const ZERO_LENGTH;
extern const char* const WRITE_ZERO;

}  // namespace codec_detail

// Reads one frame and decodes its payload as Msg. Bytes after the message inside the frame are
// ignored. A zero or oversized length is refused before any payload byte is read.
template <class Msg, class Stream>
asio::awaitable<Result<Msg>> read_message(Stream& stream) {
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

    Bytes payload(len);
    const std::size_t read = co_await asio::async_read(
        stream, asio::buffer(payload), asio::redirect_error(asio::use_awaitable, ec));
    if (ec || read != payload.size()) co_return fail(codec_detail::read_failure(ec));

    auto msg = decode<Msg>(payload);
    if (!msg) co_return fail(codec_detail::undecodable(msg.error()));
    co_return std::move(msg).value();
}

// Encodes msg and writes the header and the payload completely. Nothing is buffered here.
template <class Msg, class Stream>
asio::awaitable<Result<void>> write_message(Stream& stream, const Msg& msg) {
    const Bytes payload = encode(msg);
    const auto len = static_cast<std::uint32_t>(payload.size());
    const std::array<std::uint8_t, 4> header{
        static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
        static_cast<std::uint8_t>(len >> 16), static_cast<std::uint8_t>(len >> 24)};
    const std::array<asio::const_buffer, 2> frame{asio::buffer(header), asio::buffer(payload)};
    asio::error_code ec;
    const std::size_t wrote =
        co_await asio::async_write(stream, frame, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return fail(codec_detail::write_failure(ec));
    if (wrote != header.size() + payload.size()) co_return fail(codec_detail::WRITE_ZERO);
    co_return Result<void>{};
}

// The client's side: server messages in, client messages out.
template <class Stream>
asio::awaitable<Result<ServerMsg>> read_frame(Stream& stream) {
    return read_message<ServerMsg>(stream);
}

template <class Stream>
asio::awaitable<Result<void>> write_frame(Stream& stream, const ClientMsg& msg) {
    return write_message(stream, msg);
}

}  // namespace common
