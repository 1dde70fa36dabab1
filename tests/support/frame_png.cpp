/*
 * Turns the frame an app shows into a PNG named after the running test, and reads single pixels
 * back from such files. Saving uses the app's own renderer if it has one and otherwise lends the
 * world an offscreen renderer for one draw. A failed save is reported to googletest, while a
 * failed pixel read only yields zeros.
 */
#include "tests/support/frame_png.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <system_error>

#include "engine/app/app.hpp"
#include "engine/render/renderer.hpp"
#include "engine/window/window.hpp"

#ifndef KESTRUNE_TEST_OUTPUT_DIR
#error "KESTRUNE_TEST_OUTPUT_DIR must name the build's test output folder"
#endif

namespace support {

namespace {

// Works byte by byte, so a two-byte UTF-8 letter becomes two underscores. "Sizes/0.Draws" becomes
// "Sizes_0.Draws". Labels that differ only in replaced characters, such as "a/b" and "a b", lead
// to the same file.
std::string file_safe(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!plain) {
            c = '_';
        }
    }
    return out;
}

}  // namespace

std::filesystem::path frame_output_dir() {
    return std::filesystem::path(KESTRUNE_TEST_OUTPUT_DIR) / "frames";
}

std::filesystem::path frame_png_path(std::string_view label) {
    // Null when no test is running, for example in code that runs before the first test.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name()
                                       : std::string("outside-a-test");
    if (!label.empty()) {
        name += "-";
        name += label;
    }
    return frame_output_dir() / (file_safe(name) + ".png");
}

std::filesystem::path save_frame_png(engine::App& app, std::string_view label) {
    engine::World& world = app.world();
    std::filesystem::path path = frame_png_path(label);
    // An error here is not checked on its own; if the folder is missing, the save below fails and
    // reports it.
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);

    bool saved = false;
    if (const auto* slot = world.get_resource<engine::RendererSlot>();
        slot != nullptr && slot->renderer != nullptr) {
        saved = slot->renderer->save_png(path);
    } else if (const auto* window = world.get_resource<engine::Window>()) {
        // Rounded to whole pixels and kept at 1 or more, so a window of size 0 still gives a valid
        // picture size.
        const int width = std::max(1, static_cast<int>(std::lround(window->physical_width())));
        const int height = std::max(1, static_cast<int>(std::lround(window->physical_height())));
        auto renderer = engine::Renderer::offscreen(width, height);
        if (renderer != nullptr) {
            // render_frame takes only the world, so the renderer has to be placed there for the
            // draw. It is removed again even when saving fails; left in place, a later call would
            // save this old picture instead of drawing anew.
            world.insert_resource(engine::RendererSlot{std::move(renderer)});
            engine::render_frame(world);
            saved = world.resource<engine::RendererSlot>().renderer->save_png(path);
            world.remove_resource<engine::RendererSlot>();
        }
    }
    if (!saved) {
        ADD_FAILURE() << "cannot save the frame as " << path << ": " << SDL_GetError();
        return {};
    }
    return path;
}

std::array<std::uint8_t, 4> png_pixel(const std::filesystem::path& png, int x, int y) {
    std::array<std::uint8_t, 4> out{0, 0, 0, 0};
    SDL_Surface* loaded = IMG_Load(png.string().c_str());
    if (loaded == nullptr) {
        return out;
    }
    // RGBA32 puts the bytes in the order R, G, B, A in memory on any byte order. The conversion
    // makes a new surface, so the loaded one can be freed at once.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (rgba == nullptr) {
        return out;
    }
    if (x >= 0 && y >= 0 && x < rgba->w && y < rgba->h) {
        // Rows are pitch bytes apart, which may be more than width * 4. With a pitch of 5120,
        // pixel (3, 2) starts at byte 2 * 5120 + 3 * 4 = 10252.
        const auto* p = static_cast<const std::uint8_t*>(rgba->pixels) +
                        static_cast<std::ptrdiff_t>(y) * rgba->pitch + x * 4;
        out = {p[0], p[1], p[2], p[3]};
    }
    SDL_FreeSurface(rgba);
    return out;
}

}  // namespace support
