# Header-only libraries and GoogleTest for the Windows cross build, taken from the Debian packages
# the Linux build uses. Their headers are reached through a folder of links holding only them, so
# the host's /usr/include never shadows the cross compiler's own headers.
set(_cross_include ${CMAKE_BINARY_DIR}/cross-include)
file(MAKE_DIRECTORY ${_cross_include})
foreach(entry IN ITEMS fmt asio asio.hpp)
  if(NOT EXISTS ${_cross_include}/${entry})
    file(CREATE_LINK /usr/include/${entry} ${_cross_include}/${entry} SYMBOLIC)
  endif()
endforeach()

add_library(kestrune_cross_fmt INTERFACE)
target_include_directories(kestrune_cross_fmt SYSTEM INTERFACE ${_cross_include})
target_compile_definitions(kestrune_cross_fmt INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS kestrune_cross_fmt)

if(KESTRUNE_TESTS)
  # Debian's googletest package ships the sources.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  # Its own build defines the GTest::gtest and GTest::gtest_main aliases.
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
