#pragma once

// Pictures of an app's frames for people to look at: any app test can save the frame it checks.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace engine {
class App;
}

namespace support {

// Where the pictures go: <build>/test-output/frames (created when a picture is saved).
[[nodiscard]] std::filesystem::path frame_output_dir();

// The file a picture of the running test is saved as: "<Suite>.<Test>.png", or
// "<Suite>.<Test>-<label>.png" with a label (for several pictures in one test). Characters that
// do not belong in a file name (the "/" of parameterised tests) become "_".
[[nodiscard]] std::filesystem::path frame_png_path(std::string_view label = {});

// Saves the app's current frame as PNG at frame_png_path(label) and returns that path. An app
// with a renderer (a RendererSlot, such as Renderer::offscreen) is saved as it last drew; one
// without is drawn once, as it stands, into an offscreen renderer of the window's physical size
// that is dropped again. On failure the test fails and the path is empty.
std::filesystem::path save_frame_png(engine::App& app, std::string_view label = {});

// One pixel of a PNG file (RGBA, x right and y down from the top-left), for checking what was
// saved; {0, 0, 0, 0} when the file or the pixel cannot be read (a saved frame is opaque).
[[nodiscard]] std::array<std::uint8_t, 4> png_pixel(const std::filesystem::path& png, int x, int y);

}  // namespace support
