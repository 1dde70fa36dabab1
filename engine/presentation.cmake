# The presentation layer: SDL2 window and input backend, 2D renderer, UI layer, assets and the
# built-in font. Headless use (tests, benchmarks) needs no display: the renderer can draw into a
# software surface, and layout and text measurement need no window at all.
find_package(SDL2 REQUIRED)
find_package(SDL2_image REQUIRED)
find_package(SDL2_ttf REQUIRED)

# DejaVu Sans is compiled into the binary so that no font file is read at run time.
set(KESTRUNE_DEFAULT_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    CACHE FILEPATH "TrueType font embedded as the engine's default font")
if(NOT EXISTS "${KESTRUNE_DEFAULT_FONT}")
  message(FATAL_ERROR "default font ${KESTRUNE_DEFAULT_FONT} not found (package fonts-dejavu-core)")
endif()
set(KESTRUNE_FONT_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/font_data.cpp)
configure_file(${CMAKE_CURRENT_LIST_DIR}/font/font_data.cpp.in ${KESTRUNE_FONT_SOURCE} @ONLY)
set_source_files_properties(${KESTRUNE_FONT_SOURCE} PROPERTIES OBJECT_DEPENDS "${KESTRUNE_DEFAULT_FONT}")

add_library(kestrune_engine_presentation STATIC
  ${KESTRUNE_FONT_SOURCE}
  ${CMAKE_CURRENT_LIST_DIR}/font/font.cpp
  ${CMAKE_CURRENT_LIST_DIR}/assets/assets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render/camera.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render/atlas_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render/renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render/draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/flex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/text_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/ui_systems.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl/keymap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl/backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/presentation.cpp
)
target_include_directories(kestrune_engine_presentation PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kestrune_engine_presentation
  PUBLIC kestrune_engine SDL2::SDL2 SDL2_image::SDL2_image SDL2_ttf::SDL2_ttf)
