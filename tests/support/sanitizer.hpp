#pragma once

// KESTRUNE_UNDER_ASAN is defined when the build runs under AddressSanitizer (clang or g++), whose
// quarantine and shadow memory loosen every bound on resident memory and allocations.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUNE_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KESTRUNE_UNDER_ASAN 1
#endif
