/*
 * Packs small surfaces into shared square textures, a row of pictures per shelf and shelves
 * stacked downwards. add() looks for room with place() on the pages in use, then takes an idle
 * page or makes a new one, and uploads the bordered copy through scratch_. Idle pages sit behind
 * in_use_: reset() makes all of them idle and trim() frees those still idle.
 */
#include "engine/render/atlas_pages.hpp"

#include <SDL.h>

#include <cstring>

namespace engine {

namespace {
// Shelves taller than this share of a picture's height are left for taller pictures.
constexpr int kShelfSlack = 4;
}  // namespace

// The format must have four bytes per texel, since scratch_ holds 32-bit texels and the pitches
// are computed as width times 4.
AtlasPages::AtlasPages(SDL_Renderer* renderer, std::uint32_t format, int page_size)
    : renderer_(renderer), format_(format), size_(page_size) {}

// Must run while the renderer is alive, because SDL destroys a renderer's textures along with it.
AtlasPages::~AtlasPages() { clear(); }

// Slots handed out earlier become stale: their texels stay only until a new picture overwrites
// them.
void AtlasPages::reset() {
    for (Page& p : pages_) {
        p.shelves.clear();
        p.next_y = 0;
    }
    in_use_ = 0;
}

void AtlasPages::trim() {
    for (std::size_t i = in_use_; i < pages_.size(); ++i) {
        SDL_DestroyTexture(pages_[i].texture);
    }
    pages_.resize(in_use_);
}

void AtlasPages::clear() {
    for (Page& p : pages_) {
        if (p.texture != nullptr) {
            SDL_DestroyTexture(p.texture);
        }
    }
    pages_.clear();
    in_use_ = 0;
}

SDL_Texture* AtlasPages::make_page() {
    SDL_Texture* t = SDL_CreateTexture(renderer_, format_, SDL_TEXTUREACCESS_STATIC, size_, size_);
    if (t == nullptr) {
        return nullptr;
    }
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_ScaleModeNearest);
    // A new texture's contents are undefined, so it is filled with zeros.
    scratch_.assign(static_cast<std::size_t>(size_) * static_cast<std::size_t>(size_), 0U);
    SDL_UpdateTexture(t, nullptr, scratch_.data(), size_ * 4);
    return t;
}

std::optional<AtlasPages::Slot> AtlasPages::place(Page& page, int w, int h) {
    for (Shelf& s : page.shelves) {
        // With h = 20 a shelf from 20 to 27 high is accepted (20 + 20 / 4 + 2), which limits the
        // height wasted above a low picture.
        if (s.height >= h && s.height <= h + h / kShelfSlack + 2 && s.x + w <= size_) {
            const Slot slot{page.texture, s.x, s.y};
            s.x += w;
            return slot;
        }
    }
    if (page.next_y + h > size_) {
        return std::nullopt;
    }
    page.shelves.push_back(Shelf{page.next_y, h, w});
    page.next_y += h;
    return Slot{page.texture, 0, page.shelves.back().y};
}

std::optional<AtlasPages::Slot> AtlasPages::add(SDL_Surface* surface) {
    if (surface == nullptr || surface->w <= 0 || surface->h <= 0) {
        return std::nullopt;
    }
    const int w = surface->w + 2;
    const int h = surface->h + 2;
    if (w > size_ || h > size_) {
        return std::nullopt;
    }
    std::optional<Slot> slot;
    for (std::size_t i = 0; i < in_use_ && !slot; ++i) {
        slot = place(pages_[i], w, h);
    }
    // Ends at the first page it takes, as that page is empty and the size was checked above.
    while (!slot) {
        if (in_use_ == pages_.size()) {
            SDL_Texture* t = make_page();
            if (t == nullptr) {
                return std::nullopt;
            }
            pages_.push_back(Page{t, {}, 0});
        }
        slot = place(pages_[in_use_++], w, h);
    }

    SDL_Surface* src = surface;
    if (surface->format->format != format_) {
        src = SDL_ConvertSurfaceFormat(surface, format_, 0);
        if (src == nullptr) {
            return std::nullopt;
        }
    }
    // The picture with its border: each border texel repeats the nearest edge texel.
    scratch_.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    if (SDL_MUSTLOCK(src)) {
        SDL_LockSurface(src);
    }
    const auto* pixels = static_cast<const std::uint8_t*>(src->pixels);
    for (int y = 0; y < h; ++y) {
        // Maps a bordered row to its source row. For a picture 6 high, h is 8: rows 0 and 1 read
        // row 0, and rows 6 and 7 read row 5.
        const int sy = y == 0 ? 0 : (y == h - 1 ? src->h - 1 : y - 1);
        // Steps by pitch, since surface rows may be padded beyond their texels.
        const auto* row = pixels + static_cast<std::ptrdiff_t>(sy) * src->pitch;
        std::uint32_t* out = scratch_.data() + static_cast<std::size_t>(y) * w;
        std::memcpy(out + 1, row, static_cast<std::size_t>(src->w) * 4);
        out[0] = out[1];
        out[w - 1] = out[w - 2];
    }
    if (SDL_MUSTLOCK(src)) {
        SDL_UnlockSurface(src);
    }
    if (src != surface) {
        SDL_FreeSurface(src);
    }
    const SDL_Rect rect{slot->x, slot->y, w, h};
    SDL_UpdateTexture(slot->texture, &rect, scratch_.data(), w * 4);
    // Skips the border, so the caller gets the picture's own first texel.
    return Slot{slot->texture, slot->x + 1, slot->y + 1};
}

}  // namespace engine
