#pragma once
// The public root authorities the launcher trusts, generated at build time from the system's
// Mozilla bundle so that the running machine's store adds nothing.

#include <cstddef>

namespace updater {

extern const unsigned char kBuiltinRoots[];
extern const std::size_t kBuiltinRootsSize;

}  // namespace updater
