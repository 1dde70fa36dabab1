#pragma once
// A read stream over bytes in memory, for driving the frame codec without a socket: it hands out
// at most `chunk` bytes per read, like a peer that trickles, and then reports end of stream.

#include <algorithm>
#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <system_error>
#include <utility>

namespace common::test {

class MemoryStream {
  public:
    using executor_type = asio::any_io_executor;

    MemoryStream(executor_type ex, std::span<const std::uint8_t> data,
                 std::size_t chunk = static_cast<std::size_t>(-1))
        : ex_(std::move(ex)), data_(data), chunk_(std::max<std::size_t>(chunk, 1)) {}

    executor_type get_executor() const { return ex_; }
    // Bytes not yet read.
    [[nodiscard]] std::size_t remaining() const { return data_.size() - pos_; }

    template <class MutableBuffers, class Token>
    auto async_read_some(const MutableBuffers& buffers, Token&& token) {
        return asio::async_initiate<Token, void(std::error_code, std::size_t)>(
            [this](auto handler, const MutableBuffers& bufs) {
                std::size_t n = 0;
                std::error_code ec;
                if (asio::buffer_size(bufs) > 0) {
                    if (pos_ == data_.size()) {
                        ec = asio::error::eof;
                    } else {
                        const std::size_t limit = std::min(chunk_, data_.size() - pos_);
                        n = asio::buffer_copy(bufs, asio::buffer(data_.data() + pos_, limit));
                        pos_ += n;
                    }
                }
                asio::post(ex_, [h = std::move(handler), ec, n]() mutable { h(ec, n); });
            },
            token, buffers);
    }

  private:
    executor_type ex_;
    std::span<const std::uint8_t> data_;
    std::size_t chunk_;
    std::size_t pos_ = 0;
};

}  // namespace common::test
