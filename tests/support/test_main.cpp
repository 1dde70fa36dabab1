// GoogleTest entry point for tests that start connection workers. Workers are detached and never
// joined, as in the client itself, so the process ends without running static destructors under
// threads that may still be logging.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    std::fflush(nullptr);
    // mingw-w64's C library has no quick_exit; _Exit skips the same destructors.
    std::_Exit(rc);
}
