# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (POSIX threads model), against the
# static libraries that scripts/build-windows-deps builds into a prefix of their own
# (KESTRUNE_WINDOWS_DEPS). Programs run under wine64, so CTest and the build's own tools can run
# them here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(KESTRUNE_WINDOWS_DEPS "" CACHE PATH
    "Prefix of the libraries cross-built for Windows (printed by scripts/build-windows-deps)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTRUNE_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH ${KESTRUNE_WINDOWS_DEPS} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(KESTRUNE_WINDOWS_DEPS)
  # It reads only the prefix and always answers for a static link.
  set(PKG_CONFIG_EXECUTABLE ${KESTRUNE_WINDOWS_DEPS}/bin/x86_64-w64-mingw32-pkg-config)
  set(OPENSSL_ROOT_DIR ${KESTRUNE_WINDOWS_DEPS})
  set(OPENSSL_USE_STATIC_LIBS ON)
endif()

# The runtime libraries go into each program, so wine needs no DLL search path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# wine64 is the emulator from the first check on (some checks run what they build), with one
# prefix for the whole build tree.
if(NOT KESTRUNE_WINE_PREFIX)
  set(KESTRUNE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "wine prefix of the build's programs")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTRUNE_WINE_PREFIX)
if(EXISTS /usr/lib/wine/wine64)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env KESTRUNE_WINE_PREFIX=${KESTRUNE_WINE_PREFIX} ${CMAKE_CURRENT_LIST_DIR}/wine-run)
endif()
