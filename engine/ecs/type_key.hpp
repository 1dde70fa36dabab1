#pragma once

#include <cstdint>
#include <string>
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

// The name of the function at `address` in the running program (looked up in its symbol table;
// meant for error messages, it reads the executable), or empty when it cannot be told.
[[nodiscard]] std::string function_name(std::uintptr_t address);

template <class T>
[[nodiscard]] std::string type_name() {
    return demangle(typeid(T).name());
}

template <class>
inline constexpr bool always_false = false;

}  // namespace engine::detail
