#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/assets.hpp"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;

namespace engine {

class FontLibrary;

// The fixed clear colour behind every frame (no sprite cell uses it).
inline constexpr std::array<std::uint8_t, 4> kClearColor{18, 16, 24, 255};

// One vertex of a quad, in output pixels.
// Laid out like SDL_Vertex, so batches go to SDL_RenderGeometry without a copy.
struct QuadVertex {
    float x = 0.0F;
    float y = 0.0F;
    std::array<std::uint8_t, 4> rgba{255, 255, 255, 255};
    float u = 0.0F;
    float v = 0.0F;
};

// Draws into a window or, headless, into a software surface that can be read back and saved as
// PNG. Quads are collected into batches that share a texture and submitted with
// SDL_RenderGeometry. Every texture is sampled nearest-neighbour.
class Renderer {
  public:
    // A software renderer on an in-memory surface of this pixel size; needs no display.
    [[nodiscard]] static std::unique_ptr<Renderer> offscreen(int width, int height);
    // A renderer for a window (accelerated when available, else software).
    [[nodiscard]] static std::unique_ptr<Renderer> for_window(SDL_Window* window);

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
    ~Renderer();

    [[nodiscard]] SDL_Renderer* sdl() const;
    // Output size in pixels.
    [[nodiscard]] int width() const;
    [[nodiscard]] int height() const;

    // Frame protocol used by render_frame.
    void begin_frame();
    // An opaque quad (every texel it can sample opaque, and its colour too) is drawn without
    // blending, which gives the same pixels for less work.
    void push_quad(SDL_Texture* texture, const QuadVertex (&v)[4], bool opaque = false);
    void end_frame();

    // A picture inside a texture: texels [x, x + width) × [y, y + height) of a texture of
    // tex_width × tex_height texels. Pictures share atlas pages, so quads showing different ones
    // go out in one batch.
    struct TextureRegion {
        SDL_Texture* texture = nullptr;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        int tex_width = 1;
        int tex_height = 1;
        // The texels that show anything (alpha above zero), from the picture's top-left corner;
        // every other texel blends to what lies below, so a quad that maps texels one to one on
        // output pixels may cover only these.
        int ink_x = 0;
        int ink_y = 0;
        int ink_width = 0;
        int ink_height = 0;
        // Texture coordinates of a point of the picture, in its own texels.
        [[nodiscard]] float u(float px) const {
            return (static_cast<float>(x) + px) / static_cast<float>(tex_width);
        }
        [[nodiscard]] float v(float py) const {
            return (static_cast<float>(y) + py) / static_cast<float>(tex_height);
        }
    };
    // An image's picture, made on first use and kept.
    const TextureRegion* image_region(const AssetServer& assets, ImageHandle image);
    // Whether the texels [x0, x1) × [y0, y1) of an image, and the ring of texels around them
    // (the farthest the rounding of a turned or scaled quad may sample), are all opaque; worked
    // out once per rectangle and kept.
    bool image_opaque(const AssetServer& assets, ImageHandle image, float x0, float y0, float x1,
                      float y1);
    // White text at a pixel size (tinted by vertex colour), rasterised once and kept while used.
    const TextureRegion* text_region(FontLibrary& fonts, std::string_view text, int pixel_size);
    // How many texts were rasterised so far (for checking that unchanged text is not).
    [[nodiscard]] std::uint64_t text_rasterisations() const;
    // Atlas pages in use for texts (for checking that freed texts give their space back).
    [[nodiscard]] std::size_t text_pages() const;

    // Reads back the last frame.
    [[nodiscard]] std::array<std::uint8_t, 4> pixel(int x, int y) const;
    bool save_png(const std::filesystem::path& path) const;

    // The batches of the last frame, as submitted (kept only while capturing is on).
    struct Batch {
        SDL_Texture* texture = nullptr;
        std::vector<QuadVertex> vertices;
        bool opaque = false;  // drawn without blending
    };
    void set_capture(bool on);
    [[nodiscard]] const std::vector<Batch>& captured() const;
    // Submits prepared batches as they are (clears first).
    void submit(const std::vector<Batch>& batches);
    [[nodiscard]] std::size_t quads_last_frame() const;

    // Drops every cached texture (after the graphics device lost them); they are made again on
    // next use.
    void forget_textures();
    // Whether presenting waits for the display's refresh.
    [[nodiscard]] bool vsync() const;

    struct Impl;

  private:
    explicit Renderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Last stage: draws the world through the camera, then the UI on top, when a Renderer resource
// exists (a std::unique_ptr<Renderer> resource named RendererSlot).
class World;
void render_frame(World& world);

// The resource that holds the renderer (a window's or an offscreen one).
struct RendererSlot {
    std::unique_ptr<Renderer> renderer;
};

}  // namespace engine
