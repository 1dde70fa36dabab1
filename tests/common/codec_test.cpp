// The frame codec over a real loopback TCP connection, and writing into a slow stream in memory.

#include "common/codec.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <optional>
#include <system_error>
#include <utility>

#include "support.hpp"

namespace common {
namespace {

using asio::ip::tcp;
using test::hex;
using test::to_hex;
namespace cm = client_msg;
namespace sm = server_msg;

// Two connected sockets on 127.0.0.1 and an io_context to drive coroutines on them.
class Loopback : public ::testing::Test {
  protected:
    // Port 0 lets the system pick a free port, so the address to connect to has to come from
    // local_endpoint(). connect() comes back before accept() is called because the acceptor is
    // already listening, which is why one thread can do both in turn. Only the two connected
    // sockets outlive the constructor.
    Loopback() {
        tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        near_end.connect(acceptor.local_endpoint());
        far_end = acceptor.accept();
    }

    // Runs `task` to completion on the io_context and returns its result.
    template <class T>
    T run(asio::awaitable<T> task) {
        // An optional lets T have no default constructor. The coroutine refers to `out` and `task`
        // in this stack frame, which holds because run() returns only when the io_context has no
        // work left. That includes coroutines a test spawned earlier.
        std::optional<T> out;
        asio::co_spawn(
            io, [&]() -> asio::awaitable<void> { out.emplace(co_await std::move(task)); },
            asio::detached);
        io.run();
        // An io_context that ran out of work counts as stopped. Without the restart the next run()
        // would return at once and leave its `out` empty.
        io.restart();
        return std::move(*out);
    }

    // Writes raw bytes from the far end, then optionally closes its sending side.
    void send_raw(const Bytes& bytes, bool then_close = false) {
        // Blocks until the system has taken the bytes, so it suits only input that fits the socket
        // buffers: the reader runs later on this same thread.
        asio::write(far_end, asio::buffer(bytes));
        if (then_close) far_end.shutdown(tcp::socket::shutdown_send);
    }

    // Blocks until exactly `n` bytes have come. Asking for more than was written would hang the
    // test instead of failing it.
    Bytes read_raw(std::size_t n) {
        Bytes out(n);
        asio::read(far_end, asio::buffer(out));
        return out;
    }

    // Declared before the sockets, which are built on it and must be destroyed before it.
    asio::io_context io;
    tcp::socket near_end{io};
    tcp::socket far_end{io};
};

bool mentions_connection_words(std::string text) {
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* word : {"eof", "reset", "broken"}) {
        if (text.find(word) != std::string::npos) return true;
    }
    return false;
}

TEST_F(Loopback, ZeroLengthFrameIsRefused) {
    send_raw(hex("00 00 00 00"));
    const auto got = run(read_frame(near_end));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "received zero-length frame");
}

TEST_F(Loopback, FrameOfExactlyTheLimitIsRead) {
    // The header is the payload length as a u32, low byte first: 00 00 40 00 is 0x00400000 =
    // 4194304.
    Bytes frame = hex("00 00 40 00");
    Bytes payload(MAX_FRAME_LEN, 0xAB);
    // Index 0x13 = 19 selects Pong, then come 7 and 9 as u64. These 20 bytes start the payload;
    // the 0xAB filler behind them is ignored by the decoder.
    const Bytes msg = hex("13 00 00 00 07 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00");
    std::copy(msg.begin(), msg.end(), payload.begin());
    frame = test::concat(frame, payload);
    // The frame is larger than the socket buffers, so it must be written while it is read.
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            co_await asio::async_write(far_end, asio::buffer(frame), asio::use_awaitable);
        },
        asio::detached);
    const auto got = run(read_frame(near_end));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, (ServerMsg{sm::Pong{7, 9}}));
}

TEST_F(Loopback, FrameAboveTheLimitIsRefusedWithoutReadingThePayload) {
    // One byte more than the limit: 0x00400001 = 4194305.
    send_raw(hex("01 00 40 00 AA BB CC DD"));
    const auto got = run(read_frame(near_end));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "frame too large: 4194305 bytes (max 4194304)");
    // The bytes after the header are still waiting on the socket.
    Bytes rest(4);
    // Returns the four bytes only if the refusal consumed nothing beyond the header.
    asio::read(near_end, asio::buffer(rest));
    EXPECT_EQ(to_hex(rest), "AA BB CC DD");
}

TEST_F(Loopback, StreamClosedEarlyIsEarlyEof) {
    struct Case {
        const char* what;
        const char* bytes;
    };
    // The last case promises five payload bytes and delivers two. A stream that ends before any
    // header byte gets the same text as one cut inside a frame.
    const Case cases[] = {
        {"nothing at all", ""},
        {"two header bytes", "05 00"},
        {"inside the payload", "05 00 00 00 00 00"},
    };
    // Each case needs a connection of its own, since a sending side that was shut down cannot be
    // used again.
    for (const auto& c : cases) {
        tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        tcp::socket reader(io);
        reader.connect(acceptor.local_endpoint());
        tcp::socket writer = acceptor.accept();
        asio::write(writer, asio::buffer(hex(c.bytes)));
        writer.shutdown(tcp::socket::shutdown_send);
        const auto got = run(read_frame(reader));
        ASSERT_FALSE(got.ok()) << c.what;
        EXPECT_EQ(got.error(), "early eof") << c.what;
    }
}

TEST_F(Loopback, BytesAfterTheMessageInsideItsFrameAreIgnored) {
    // The first length, 8, covers the index, the version 0E and three spare bytes. Had the reader
    // left the spares on the stream, the next header would begin with FF FF FF and the second
    // message would be lost.
    send_raw(
        hex("08 00 00 00 00 00 00 00 0E FF FF FF"  // HandshakeOk and three spare bytes
            "05 00 00 00 01 00 00 00 0D"));        // then VersionMismatch 13
    const auto first = run(read_frame(near_end));
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(*first, ServerMsg{sm::HandshakeOk{14}});
    const auto second = run(read_frame(near_end));
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(*second, ServerMsg{sm::VersionMismatch{13}});
}

TEST_F(Loopback, UndecodablePayloadCarriesTheDecoderMessageWithoutConnectionWords) {
    struct Case {
        const char* bytes;
        const char* decoder_message;
    };
    // Index 0x1A = 26 is one past the last of 26 variants. The second payload is complete as a
    // frame, but its message needs more than the two bytes after the index. Both cases share one
    // connection, so the first failure must still consume its whole payload.
    const Case cases[] = {
        {"04 00 00 00 1A 00 00 00",
         "invalid value: integer `26`, expected variant index 0 <= i < 26"},
        {"06 00 00 00 0E 00 00 00 01 02", "io error: unexpected end of file"},
    };
    for (const auto& c : cases) {
        send_raw(hex(c.bytes));
        const auto got = run(read_frame(near_end));
        ASSERT_FALSE(got.ok());
        const std::string& text = got.error();
        // Keeps the subtractions below from wrapping round and demands some text in front of the
        // ": " that introduces the decoder's message.
        ASSERT_GT(text.size(), std::string(c.decoder_message).size() + 2);
        EXPECT_EQ(text.substr(text.size() - std::string(c.decoder_message).size()),
                  c.decoder_message);
        EXPECT_EQ(text.substr(text.size() - std::string(c.decoder_message).size() - 2, 2), ": ");
        EXPECT_FALSE(mentions_connection_words(text)) << text;
    }
}

TEST_F(Loopback, WriteFrameWritesHeaderThenPayload) {
    // Handshake is a four-byte index and a one-byte version, so its length is 5. Ping is an index
    // and a u64, so 12.
    ASSERT_TRUE(run(write_frame(near_end, ClientMsg{cm::Handshake{}})).ok());
    EXPECT_EQ(to_hex(read_raw(9)), "05 00 00 00 00 00 00 00 0E");
    ASSERT_TRUE(run(write_frame(near_end, ClientMsg{cm::Ping{0}})).ok());
    EXPECT_EQ(to_hex(read_raw(16)), "0C 00 00 00 10 00 00 00 00 00 00 00 00 00 00 00");
}

// A write stream into memory that takes at most `chunk` bytes a write and ends `empty_first`
// writes before each of those with nothing written and no error; none of its writes takes
// anything when `never` is set.
class SlowWriteStream {
  public:
    using executor_type = asio::any_io_executor;

    SlowWriteStream(executor_type ex, std::size_t chunk, int empty_first, bool never = false)
        : ex_(std::move(ex)), chunk_(chunk), empty_first_(empty_first), never_(never) {}

    executor_type get_executor() const { return ex_; }
    [[nodiscard]] const Bytes& written() const { return written_; }
    [[nodiscard]] int writes() const { return writes_; }

    template <class ConstBuffers, class Token>
    auto async_write_some(const ConstBuffers& buffers, Token&& token) {
        return asio::async_initiate<Token, void(std::error_code, std::size_t)>(
            [this](auto handler, const ConstBuffers& bufs) {
                ++writes_;
                std::size_t n = 0;
                if (never_ || empty_ < empty_first_) {
                    ++empty_;
                } else {
                    empty_ = 0;
                    Bytes part(std::min(chunk_, asio::buffer_size(bufs)));
                    n = asio::buffer_copy(asio::buffer(part), bufs);
                    written_.insert(written_.end(), part.data(), part.data() + n);
                }
                asio::post(ex_, [h = std::move(handler), n]() mutable { h(std::error_code{}, n); });
            },
            token, buffers);
    }

  private:
    executor_type ex_;
    std::size_t chunk_;
    int empty_first_;
    bool never_;
    int empty_ = 0;
    int writes_ = 0;
    Bytes written_;
};

// A write that ends with nothing written is tried again, wherever in the frame it falls; only a
// stream that keeps writing nothing fails the frame.
TEST(WriteFrame, EmptyWritesAreTriedAgainUpToTheLimit) {
    struct Case {
        std::size_t chunk;
        int empty_first;
        bool never;
        bool ok;
    };
    const Case cases[] = {
        {1024, 1, false, true},
        {3, 1, false, true},  // before every write, across the header's end
        {5, codec_detail::ZERO_WRITE_RETRIES - 1, false, true},
        {1024, 0, true, false},
    };
    const ClientMsg msg = cm::Resume{"token"};
    for (const Case& c : cases) {
        asio::io_context io;
        SlowWriteStream stream(io.get_executor(), c.chunk, c.empty_first, c.never);
        std::optional<Result<void>> got;
        asio::co_spawn(
            io, [&]() -> asio::awaitable<void> { got.emplace(co_await write_frame(stream, msg)); },
            asio::detached);
        io.run();
        ASSERT_TRUE(got.has_value()) << c.chunk;
        if (c.ok) {
            EXPECT_TRUE(got->ok()) << c.chunk;
            const Bytes payload = encode(msg);
            Bytes frame = {static_cast<std::uint8_t>(payload.size()), 0, 0, 0};
            frame.insert(frame.end(), payload.begin(), payload.end());
            EXPECT_EQ(to_hex(stream.written()), to_hex(frame)) << c.chunk;
        } else {
            ASSERT_FALSE(got->ok());
            EXPECT_EQ(got->error(), "write zero");
            EXPECT_EQ(stream.writes(), codec_detail::ZERO_WRITE_RETRIES);
        }
    }
}

// What a test server needs: client messages read and server messages written over the codec.
TEST_F(Loopback, MessagesTravelBothWaysInOrder) {
    // All three are written before the first is read, so they wait together in the socket buffers
    // and only the headers separate them.
    const std::vector<ClientMsg> sent = {cm::Handshake{}, cm::Resume{"tok"},
                                         cm::UseAbility2{1, std::pair{2.0f, 3.0f}}};
    for (const auto& m : sent) ASSERT_TRUE(run(write_frame(near_end, m)).ok());
    for (const auto& m : sent) {
        const auto got = run(read_message<ClientMsg>(far_end));
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_EQ(*got, m);
    }
    const ServerMsg reply = sm::LoginOk{"tok", 5, "ayla"};
    ASSERT_TRUE(run(write_message(far_end, reply)).ok());
    const auto got = run(read_frame(near_end));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, reply);
}

TEST_F(Loopback, SocketErrorsPassThroughWithTheSystemText) {
    // An operation on a closed socket fails with bad_descriptor, which must not be turned into the
    // "early eof" of an ended stream.
    near_end.close();
    const auto got = run(read_frame(near_end));
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.error(), "early eof");
    EXPECT_EQ(got.error(), asio::error_code(asio::error::bad_descriptor).message());
}

// The weight the connection layer gives a waiting message: what it holds in memory, which for a
// list of small deltas is many times its frame.
TEST(HeldBytes, CountTheValueAndWhatItOwns) {
    const std::size_t base = sizeof(ServerMsg);
    const ServerMsg pong = sm::Pong{1, 2};
    EXPECT_EQ(held_bytes(pong), base);
    // A short text lives inside the string object.
    EXPECT_EQ(held_bytes(ServerMsg{sm::Error{1, "hi"}}), base);
    const ServerMsg long_error = sm::Error{1, std::string(1000, 'e')};
    EXPECT_GE(held_bytes(long_error), base + 1001);
    EXPECT_LT(held_bytes(long_error), base + 2100);

    sm::DeltaUpdate update;
    update.deltas.assign(1000, EntityDelta{delta::PlayerLeft{3}});
    const Bytes frame = encode(ServerMsg{update});
    const auto decoded = decode<ServerMsg>(frame);
    ASSERT_TRUE(decoded.ok());
    EXPECT_GE(held_bytes(*decoded), base + 1000 * sizeof(EntityDelta));
    EXPECT_GT(held_bytes(*decoded), 4 * frame.size());

    // Texts nested in list elements count too.
    std::vector<std::string> names(10, std::string(100, 'n'));
    EXPECT_GE(held_bytes(names),
              sizeof(std::vector<std::string>) + 10 * sizeof(std::string) + 10 * 101);
}

}  // namespace
}  // namespace common
