/*
 * Compiles the encoders and decoders for the two message types through explicit instantiation and
 * gives each message a variant name and a debug text. Both std::visit calls read a static member,
 * so every alternative needs a type_name.
 */
#include "common/protocol.hpp"

namespace common {

template Bytes encode<ClientMsg>(const ClientMsg&);
template Bytes encode<ServerMsg>(const ServerMsg&);
template Result<ClientMsg> decode<ClientMsg>(std::span<const std::uint8_t>);
template Result<ServerMsg> decode<ServerMsg>(std::span<const std::uint8_t>);

std::string_view variant_name(const ClientMsg& msg) {
    // The generic lambda receives a const reference, so the reference and const are stripped
    // before type_name can be named.
    return std::visit([](const auto& m) { return std::remove_cvref_t<decltype(m)>::type_name; },
                      msg);
}

std::string_view variant_name(const ServerMsg& msg) {
    return std::visit([](const auto& m) { return std::remove_cvref_t<decltype(m)>::type_name; },
                      msg);
}

std::string to_debug_string(const ClientMsg& msg, DebugOptions opts) {
    std::string out;
    detail::append_debug(out, msg, opts);
    return out;
}

std::string to_debug_string(const ServerMsg& msg, DebugOptions opts) {
    std::string out;
    detail::append_debug(out, msg, opts);
    return out;
}

}  // namespace common
