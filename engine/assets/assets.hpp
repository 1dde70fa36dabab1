#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/transform/vec.hpp"

struct SDL_Surface;

namespace engine {

// Names an image of the AssetServer; id 0 is no image. Usable at once, before the pixels arrive.
struct ImageHandle {
    std::uint32_t id = 0;

    [[nodiscard]] constexpr bool is_none() const { return id == 0; }
    friend constexpr bool operator==(const ImageHandle&, const ImageHandle&) = default;
};

enum class LoadState : std::uint8_t { NotLoaded, Loading, Loaded, Failed };

// Loads PNG images from the folder "assets" beside the executable (never the working directory).
// load() hands out the handle at once; the file is decoded by the First stage of the next frame.
// A missing or unreadable file leaves the handle Failed: its sprites are simply not drawn.
class AssetServer {
  public:
    // Root: "assets" beside the executable.
    AssetServer();
    explicit AssetServer(std::filesystem::path root);
    AssetServer(AssetServer&&) noexcept;
    AssetServer& operator=(AssetServer&&) noexcept;
    ~AssetServer();

    [[nodiscard]] const std::filesystem::path& root() const;

    // The handle of a file below the root; the same path gives the same handle.
    ImageHandle load(const std::string& path) const;
    // An image made in memory from RGBA bytes (row-major, 4 bytes per pixel), loaded at once.
    ImageHandle add_rgba(int width, int height, const std::vector<std::uint8_t>& rgba) const;

    [[nodiscard]] LoadState load_state(ImageHandle image) const;
    [[nodiscard]] bool is_loaded(ImageHandle image) const {
        return load_state(image) == LoadState::Loaded;
    }
    // Pixel size of a loaded image, else (0, 0).
    [[nodiscard]] Vec2 image_size(ImageHandle image) const;
    // The decoded pixels (ABGR8888 = RGBA bytes in memory), or null until loaded.
    [[nodiscard]] SDL_Surface* surface(ImageHandle image) const;

    // Decodes every queued file; returns how many were processed.
    std::size_t process_pending() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A uniform grid of cells cut from an image, no gaps and no offset; cell index = row × columns +
// column.
struct TextureAtlasLayout {
    struct Rect {
        float x = 0.0F;
        float y = 0.0F;
        float width = 0.0F;
        float height = 0.0F;
    };
    Vec2 tile_size;
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    std::vector<Rect> textures;

    [[nodiscard]] static TextureAtlasLayout from_grid(Vec2 tile_size, std::uint32_t columns,
                                                      std::uint32_t rows);
    [[nodiscard]] std::size_t len() const { return textures.size(); }
};

struct AtlasLayoutHandle {
    std::uint32_t id = 0;
    friend constexpr bool operator==(const AtlasLayoutHandle&, const AtlasLayoutHandle&) = default;
};

// The atlas layouts of the app (a resource); one layout can serve many images.
class AtlasLayouts {
  public:
    AtlasLayoutHandle add(TextureAtlasLayout layout) {
        layouts_.push_back(std::move(layout));
        return AtlasLayoutHandle{static_cast<std::uint32_t>(layouts_.size())};
    }
    [[nodiscard]] const TextureAtlasLayout* get(AtlasLayoutHandle h) const {
        return h.id == 0 || h.id > layouts_.size() ? nullptr : &layouts_[h.id - 1];
    }

  private:
    std::vector<TextureAtlasLayout> layouts_;
};

// First stage: decodes the files requested since the last frame.
class World;
void load_pending_assets(World& world);

}  // namespace engine
