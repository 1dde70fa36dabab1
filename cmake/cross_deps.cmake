# The header-only libraries of the Windows cross build (fmt, spdlog, Asio, nlohmann-json) and
# GoogleTest, taken from the Debian packages the Linux build uses. Their headers are reached
# through a folder of links holding only them, so the host's /usr/include never shadows the cross
# compiler's own headers. find_package() for spdlog and nlohmann_json then finds the targets made
# here.
set(_cross_include ${CMAKE_BINARY_DIR}/cross-include)
file(MAKE_DIRECTORY ${_cross_include})
foreach(entry IN ITEMS fmt asio asio.hpp spdlog nlohmann)
  if(NOT EXISTS ${_cross_include}/${entry})
    file(CREATE_LINK /usr/include/${entry} ${_cross_include}/${entry} SYMBOLIC)
  endif()
endforeach()

add_library(kestrune_cross_fmt INTERFACE)
target_include_directories(kestrune_cross_fmt SYSTEM INTERFACE ${_cross_include})
target_compile_definitions(kestrune_cross_fmt INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS kestrune_cross_fmt)

add_library(kestrune_cross_spdlog INTERFACE)
target_compile_definitions(kestrune_cross_spdlog INTERFACE SPDLOG_FMT_EXTERNAL)
target_link_libraries(kestrune_cross_spdlog INTERFACE kestrune_cross_fmt)
add_library(spdlog::spdlog ALIAS kestrune_cross_spdlog)

add_library(kestrune_cross_json INTERFACE)
target_include_directories(kestrune_cross_json SYSTEM INTERFACE ${_cross_include})
add_library(nlohmann_json::nlohmann_json ALIAS kestrune_cross_json)

foreach(package IN ITEMS spdlog nlohmann_json)
  set(_config ${CMAKE_BINARY_DIR}/cross-config/${package})
  file(WRITE ${_config}/${package}Config.cmake "# Made by cmake/cross_deps.cmake.\n")
  set(${package}_DIR ${_config} CACHE PATH "" FORCE)
endforeach()

# SDL2_image and SDL2_ttf built static export only their -static targets.
if(NOT KESTRUNE_CORE_ONLY)
  foreach(package IN ITEMS SDL2 SDL2_image SDL2_ttf)
    find_package(${package} REQUIRED)
    if(NOT TARGET ${package}::${package})
      set_target_properties(${package}::${package}-static PROPERTIES IMPORTED_GLOBAL TRUE)
      add_library(${package}::${package} ALIAS ${package}::${package}-static)
    endif()
  endforeach()
endif()

if(KESTRUNE_TESTS)
  # Debian's googletest package ships the sources.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  # Its own build defines the GTest::gtest and GTest::gtest_main aliases.
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
