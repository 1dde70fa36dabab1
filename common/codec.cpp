/*
 * Turns error codes, lengths and decoder messages into the failure texts that the frame templates
 * return.
 */
#include "common/codec.hpp"

#include <fmt/format.h>

#include <asio/error.hpp>

namespace common::codec_detail {

const char* const ZERO_LENGTH = "received zero-length frame";
const char* const WRITE_ZERO = "write zero";

std::string read_failure(const asio::error_code& ec) {
    // A short read without an error code counts as an early end too, since there is no system text
    // to report.
    if (!ec || ec == asio::error::eof) return "early eof";
    return ec.message();
}

std::string write_failure(const asio::error_code& ec) { return ec.message(); }

std::string frame_too_large(std::uint32_t len) {
    return fmt::format("frame too large: {} bytes (max {})", len, MAX_FRAME_LEN);
}

std::string undecodable(const std::string& decoder_message) {
    return "could not decode message: " + decoder_message;
}

}  // namespace common::codec_detail
