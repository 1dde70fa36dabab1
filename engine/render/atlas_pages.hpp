#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;

namespace engine {

// Square textures of one pixel format into which many small pictures are packed on shelves, so
// that quads showing different pictures share a texture and go out in one batch. Each picture
// keeps a one-texel border that repeats its edge, so sampling at its edge reads what a texture of
// its own would (clamped to the edge), never a neighbour.
class AtlasPages {
  public:
    // Where a picture landed: its texture and its top-left texel in it.
    struct Slot {
        SDL_Texture* texture = nullptr;
        int x = 0;
        int y = 0;
    };

    AtlasPages(SDL_Renderer* renderer, std::uint32_t format, int page_size);
    AtlasPages(const AtlasPages&) = delete;
    AtlasPages& operator=(const AtlasPages&) = delete;
    ~AtlasPages();

    // Packs a copy of the surface (converted to the pages' format if need be); nothing when it
    // does not fit in one page or a page cannot be made.
    [[nodiscard]] std::optional<Slot> add(SDL_Surface* surface);
    // Empties every page but keeps the textures for reuse.
    void reset();
    // Destroys the pages that hold no picture.
    void trim();
    // Destroys every page.
    void clear();

    [[nodiscard]] int page_size() const { return size_; }
    [[nodiscard]] std::size_t pages() const { return pages_.size(); }

  private:
    struct Shelf {
        int y = 0;
        int height = 0;
        int x = 0;
    };
    struct Page {
        SDL_Texture* texture = nullptr;
        std::vector<Shelf> shelves;
        int next_y = 0;
    };
    [[nodiscard]] std::optional<Slot> place(Page& page, int w, int h);
    [[nodiscard]] SDL_Texture* make_page();

    SDL_Renderer* renderer_;
    std::uint32_t format_;
    int size_;
    std::vector<Page> pages_;
    std::size_t in_use_ = 0;  // pages_[0, in_use_) hold pictures; the rest wait for reuse
    std::vector<std::uint32_t> scratch_;
};

}  // namespace engine
