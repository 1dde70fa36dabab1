#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

namespace engine::detail {

// A per-type address used as a map key; no registry, no counter.
using TypeKey = const void*;

template <class T>
struct TypeTag {
    static constexpr char id = 0;
};

template <class T>
[[nodiscard]] constexpr TypeKey type_key() {
    return &TypeTag<std::remove_cvref_t<T>>::id;
}

// Readable name of a type for diagnostics (demangled where the ABI allows).
[[nodiscard]] std::string demangle(const char* mangled);

// The function's name in a compiler's spelling of a signature that mentions it as the template
// argument F: "... [with auto F = ns::f; ...]" (GCC) or "... [F = &ns::f]" (Clang). Empty when
// it is not there.
[[nodiscard]] constexpr std::string_view argument_name(std::string_view signature) {
    constexpr std::string_view kKey = "F = ";
    const std::size_t at = signature.find(kKey);
    if (at == std::string_view::npos) {
        return {};
    }
    signature.remove_prefix(at + kKey.size());
    if (!signature.empty() && signature.front() == '&') {
        signature.remove_prefix(1);
    }
    const std::size_t end = signature.find_first_of(";]");
    return end == std::string_view::npos ? std::string_view{} : signature.substr(0, end);
}

// The qualified name of function F, told by the compiler; empty where it does not say.
template <auto F>
[[nodiscard]] constexpr std::string_view function_name() {
#if defined(__GNUC__) || defined(__clang__)
    return argument_name(__PRETTY_FUNCTION__);
#else
    return {};
#endif
}

template <class T>
[[nodiscard]] std::string type_name() {
    return demangle(typeid(T).name());
}

template <class>
inline constexpr bool always_false = false;

}  // namespace engine::detail
