/*
 * Batches textured quads into SDL_RenderGeometry calls and caches the textures they use. Callers
 * get a region from image_region or text_region, then pass quads to push_quad between begin_frame
 * and end_frame; quads gather in one vertex list that is drawn when the texture or its opacity
 * changes, or when the frame ends. Pictures go into shared atlas pages where possible, so
 * neighbouring quads often need no texture change. Images stay cached until forget_textures or
 * destruction, while texts are also dropped at the end of a frame once they fall out of use. All
 * state lives in Impl.
 */
#include "engine/render/renderer.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <unordered_map>

#include "engine/font/font.hpp"
#include "engine/render/atlas_pages.hpp"

namespace engine {

// The vertex list is handed to SDL by reinterpret_cast in draw, so size and field offsets must
// match SDL_Vertex exactly; a changed QuadVertex should stop the build here rather than draw
// garbage.
static_assert(sizeof(QuadVertex) == sizeof(SDL_Vertex));
static_assert(offsetof(QuadVertex, x) == offsetof(SDL_Vertex, position));
static_assert(offsetof(QuadVertex, rgba) == offsetof(SDL_Vertex, color));
static_assert(offsetof(QuadVertex, u) == offsetof(SDL_Vertex, tex_coord));

namespace {
// Texts unused for this many frames are freed.
constexpr std::uint64_t kTextKeepFrames = 2;
// Widest text texture made; longer texts are cut.
constexpr int kMaxTextWidth = 8192;
// Side of an atlas page; larger pictures get a texture of their own.
constexpr int kPageSize = 2048;

// The smallest rectangle of a surface holding every pixel with alpha above zero (all of it when
// the surface has no alpha or is not one of 32 bits; empty when no pixel shows).
SDL_Rect ink_of(SDL_Surface* s) {
    const SDL_Rect all{0, 0, s->w, s->h};
    const Uint32 alpha = s->format->Amask;
    if (alpha == 0 || s->format->BytesPerPixel != 4) {
        return all;
    }
    if (SDL_MUSTLOCK(s)) {
        SDL_LockSurface(s);
    }
    // The bounds start inverted (x0 at the width, x1 at 0), so a surface with no visible pixel
    // leaves x0 >= x1 and the last line returns an empty rectangle.
    int x0 = s->w;
    int y0 = s->h;
    int x1 = 0;
    int y1 = 0;
    // The pixel pointer is read only after locking, because an RLE surface has no usable pixels
    // until SDL_LockSurface has decoded it.
    const auto* pixels = static_cast<const std::uint8_t*>(s->pixels);
    for (int y = 0; y < s->h; ++y) {
        // Rows are stepped by pitch, in bytes, since a row may be padded beyond its width in
        // pixels.
        const auto* row =
            reinterpret_cast<const Uint32*>(pixels + static_cast<std::ptrdiff_t>(y) * s->pitch);
        for (int x = 0; x < s->w; ++x) {
            if ((row[x] & alpha) != 0) {
                x0 = std::min(x0, x);
                // The far edges are exclusive: a single visible pixel at (3, 5) gives x0 = 3, x1 =
                // 4, y0 = 5, y1 = 6, hence a 1 by 1 rectangle. Rows come in rising order, so y1
                // needs no max.
                x1 = std::max(x1, x + 1);
                y0 = std::min(y0, y);
                y1 = y + 1;
            }
        }
    }
    if (SDL_MUSTLOCK(s)) {
        SDL_UnlockSurface(s);
    }
    return x0 < x1 ? SDL_Rect{x0, y0, x1 - x0, y1 - y0} : SDL_Rect{0, 0, 0, 0};
}

// Whether every pixel of the rectangle [x0, x1) × [y0, y1) of a surface is opaque: a surface
// without alpha and without a colour key is; one with alpha counts only in 32 bits.
bool surface_opaque(SDL_Surface* s, int x0, int y0, int x1, int y1) {
    const Uint32 alpha = s->format->Amask;
    if (alpha == 0) {
        // Palette surfaces of one byte a pixel are turned down too, as their palette entries can
        // carry alpha that the missing mask does not reveal.
        return s->format->BytesPerPixel >= 2 && SDL_HasColorKey(s) == SDL_FALSE;
    }
    if (s->format->BytesPerPixel != 4) {
        return false;
    }
    if (SDL_MUSTLOCK(s)) {
        SDL_LockSurface(s);
    }
    bool opaque = true;
    const auto* pixels = static_cast<const std::uint8_t*>(s->pixels);
    for (int y = y0; y < y1 && opaque; ++y) {
        const auto* row =
            reinterpret_cast<const Uint32*>(pixels + static_cast<std::ptrdiff_t>(y) * s->pitch);
        for (int x = x0; x < x1 && opaque; ++x) {
            // Every alpha bit has to be set, unlike in ink_of, where one is enough: an alpha of
            // 254 counts as ink but not as opaque. The first failing pixel ends both loops.
            opaque = (row[x] & alpha) == alpha;
        }
    }
    if (SDL_MUSTLOCK(s)) {
        SDL_UnlockSurface(s);
    }
    return opaque;
}

// A rectangle of an image's texels.
struct OpaqueKey {
    std::uint32_t image = 0;
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    bool operator==(const OpaqueKey&) const = default;
};
// Each step multiplies the running hash before adding the next edge, so the same numbers in
// another order give a different hash. Overflow just wraps, as the arithmetic is unsigned.
struct OpaqueKeyHash {
    std::size_t operator()(const OpaqueKey& k) const {
        std::size_t h = k.image;
        for (const int v : {k.x0, k.y0, k.x1, k.y1}) {
            h = h * 0x9E3779B97F4A7C15ULL + static_cast<std::size_t>(v);
        }
        return h;
    }
};

struct TextKey {
    int pixel_size = 0;
    std::string text;
};
// Borrowed form of TextKey for lookups: a cache hit in text_region needs no string allocation.
// This works only because both the hash and the equality below declare is_transparent.
struct TextKeyView {
    int pixel_size = 0;
    std::string_view text;
};
struct TextKeyHash {
    using is_transparent = void;
    std::size_t operator()(const TextKeyView& k) const {
        return std::hash<std::string_view>{}(k.text) ^
               (static_cast<std::size_t>(k.pixel_size) * 0x9E3779B97F4A7C15ULL);
    }
    // Forwards to the view overload so that a stored key and a borrowed one with equal contents
    // hash alike; if the two differed, find would miss existing entries.
    std::size_t operator()(const TextKey& k) const {
        return (*this)(TextKeyView{k.pixel_size, k.text});
    }
};
struct TextKeyEq {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
        return a.pixel_size == b.pixel_size && std::string_view(a.text) == std::string_view(b.text);
    }
};
}  // namespace

struct Renderer::Impl {
    SDL_Renderer* renderer = nullptr;
    SDL_Surface* target = nullptr;  // offscreen only
    SDL_Window* window = nullptr;   // not owned

    // A picture and, when it has no place in a page, the texture of its own.
    struct Picture {
        TextureRegion region;
        // Null for a picture in a page, whose texture is shared and belongs to the page. The
        // pointer is copied with the struct, so only one copy may ever be released.
        SDL_Texture* own = nullptr;
    };
    struct TextEntry {
        Picture picture;
        SDL_Surface* surface = nullptr;  // white text, kept to pack the pages again
        std::uint64_t last_used = 0;
    };
    // image_region and text_region return pointers into the values of images and texts. Growth of
    // an unordered_map does not move its elements, so such a pointer holds until its entry is
    // erased or the map cleared.
    std::unordered_map<std::uint32_t, Picture> images;
    std::unordered_map<OpaqueKey, bool, OpaqueKeyHash> opaque_rects;
    std::unordered_map<TextKey, TextEntry, TextKeyHash, TextKeyEq> texts;
    // Pages per source pixel format, in the format SDL would give a texture made from it.
    std::unordered_map<std::uint32_t, std::unique_ptr<AtlasPages>> image_pages;
    std::unique_ptr<AtlasPages> text_pages;
    bool text_pages_probed = false;
    std::size_t text_texels_dead = 0;  // page space of freed texts
    std::size_t text_texels_live = 0;
    std::uint64_t frame = 0;
    std::uint64_t rasterised = 0;

    std::vector<QuadVertex> vertices;
    std::vector<int> indices;
    // Texture and opacity shared by all the quads now in vertices; they may change only after a
    // flush.
    SDL_Texture* current = nullptr;
    bool current_opaque = false;
    std::size_t quads = 0;
    std::size_t quads_last = 0;

    bool capture = false;
    std::vector<Batch> captured;

    ~Impl() {
        // Order matters: textures go while their renderer still exists, and the renderer goes
        // before the target surface that the software renderer draws into.
        release_textures();
        if (renderer != nullptr) {
            SDL_DestroyRenderer(renderer);
        }
        if (target != nullptr) {
            SDL_FreeSurface(target);
        }
    }

    static void release(Picture& p) {
        if (p.own != nullptr) {
            SDL_DestroyTexture(p.own);
        }
        p = Picture{};
    }

    // Empties every cache and sets the text page bookkeeping back to its starting state, so later
    // requests build everything anew. Regions handed out earlier dangle afterwards.
    void release_textures() {
        for (auto& [id, p] : images) {
            release(p);
        }
        for (auto& [k, e] : texts) {
            release(e.picture);
            if (e.surface != nullptr) {
                SDL_FreeSurface(e.surface);
            }
        }
        images.clear();
        opaque_rects.clear();
        texts.clear();
        image_pages.clear();
        text_pages.reset();
        text_pages_probed = false;
        text_texels_dead = 0;
        text_texels_live = 0;
    }

    // Pages for pictures of this format, in the format SDL picks for a texture made from such a
    // surface (so blending and conversion stay what a texture of their own would give); null when
    // that is not a 32-bit format.
    std::unique_ptr<AtlasPages> make_pages(std::uint32_t source_format) const {
        SDL_RendererInfo info{};
        // The page side is the smallest of kPageSize and the renderer's limits; a maximum width of
        // 1024 gives pages of 1024 by 1024. A reported limit of 0 means unknown and is ignored.
        int size = kPageSize;
        if (SDL_GetRendererInfo(renderer, &info) == 0) {
            if (info.max_texture_width > 0) {
                size = std::min(size, info.max_texture_width);
            }
            if (info.max_texture_height > 0) {
                size = std::min(size, info.max_texture_height);
            }
        }
        // SDL's choice of format is found by experiment: a one-pixel surface is turned into a
        // texture, and that texture is asked for its format.
        SDL_Surface* probe = SDL_CreateRGBSurfaceWithFormat(0, 1, 1, 32, source_format);
        if (probe == nullptr) {
            return nullptr;
        }
        SDL_Texture* t = SDL_CreateTextureFromSurface(renderer, probe);
        SDL_FreeSurface(probe);
        if (t == nullptr) {
            return nullptr;
        }
        Uint32 format = 0;
        SDL_QueryTexture(t, &format, nullptr, nullptr, nullptr);
        SDL_DestroyTexture(t);
        if (SDL_BYTESPERPIXEL(format) != 4 || SDL_ISPIXELFORMAT_FOURCC(format)) {
            return nullptr;
        }
        return std::make_unique<AtlasPages>(renderer, format, size);
    }

    // The surface's picture: a place in a page, else a texture of its own.
    Picture picture_of(SDL_Surface* s, AtlasPages* pages) const {
        Picture p;
        p.region.width = s->w;
        p.region.height = s->h;
        const SDL_Rect ink = ink_of(s);
        p.region.ink_x = ink.x;
        p.region.ink_y = ink.y;
        p.region.ink_width = ink.w;
        p.region.ink_height = ink.h;
        // Without pages, or when add finds no slot, the code goes on to a texture of its own. If
        // that fails as well, region.texture stays null, which callers treat as nothing to draw.
        if (pages != nullptr) {
            if (const auto slot = pages->add(s)) {
                p.region.texture = slot->texture;
                p.region.x = slot->x;
                p.region.y = slot->y;
                p.region.tex_width = pages->page_size();
                p.region.tex_height = pages->page_size();
                return p;
            }
        }
        p.own = SDL_CreateTextureFromSurface(renderer, s);
        if (p.own != nullptr) {
            SDL_SetTextureBlendMode(p.own, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(p.own, SDL_ScaleModeNearest);
        }
        p.region.texture = p.own;
        p.region.tex_width = s->w;
        p.region.tex_height = s->h;
        return p;
    }

    AtlasPages* pages_for_text() {
        // The flag tells "not tried yet" from "tried, but no pages possible", so a failed probe is
        // not repeated for every new text.
        if (!text_pages_probed) {
            text_pages = make_pages(SDL_PIXELFORMAT_ARGB8888);
            text_pages_probed = true;
        }
        return text_pages.get();
    }

    static std::size_t texels(const Picture& p) {
        // Page space is counted with one extra texel on each side: a text of 100 by 20 counts as
        // 102 * 22 = 2244. The same sum must be used for adding and subtracting, or the live count
        // would drift.
        return static_cast<std::size_t>(p.region.width + 2) *
               static_cast<std::size_t>(p.region.height + 2);
    }

    // Frees texts out of use; once freed texts waste more page space than half a page and more
    // than the living ones take, the living ones are packed again from their surfaces.
    void drop_unused_texts() {
        for (auto it = texts.begin(); it != texts.end();) {
            // A text last used in frame 10 survives the ends of frames 11 and 12 (10 + 2 < 12 is
            // false) and is freed at the end of frame 13.
            if (it->second.last_used + kTextKeepFrames < frame) {
                // Only texts placed in a page count as dead space. One with its own texture gives
                // the memory back at once, and one without a texture never took any.
                if (it->second.picture.own == nullptr && it->second.picture.region.texture) {
                    text_texels_dead += texels(it->second.picture);
                    text_texels_live -= texels(it->second.picture);
                }
                release(it->second.picture);
                if (it->second.surface != nullptr) {
                    SDL_FreeSurface(it->second.surface);
                }
                it = texts.erase(it);
            } else {
                ++it;
            }
        }
        if (text_pages == nullptr) {
            return;
        }
        const auto page = static_cast<std::size_t>(text_pages->page_size());
        // With a page side of 2048 the first limit is 2,097,152 texels. If the living texts take
        // 3,000,000, packing waits until the dead ones exceed that too, so a large living set is
        // not repacked over a little waste.
        if (text_texels_dead > page * page / 2 && text_texels_dead > text_texels_live) {
            text_pages->reset();
            for (auto& [k, e] : texts) {
                if (e.picture.own == nullptr && e.surface != nullptr) {
                    // The region is overwritten in place, so pointers already handed out see the
                    // new position. Vertices built from the old position would sample the wrong
                    // texels, which is why this runs after the frame's last flush.
                    e.picture = picture_of(e.surface, text_pages.get());
                }
            }
            text_pages->trim();
            text_texels_dead = 0;
        }
    }

    // The index list only grows, and each draw uses the front part it needs. Quad 1 starts at
    // vertex 4 and gets 4, 5, 6 and 4, 6, 7: two triangles sharing a diagonal, so the corners must
    // come in order around the quad.
    void ensure_indices(std::size_t quad_count) {
        const std::size_t have = indices.size() / 6;
        for (std::size_t q = have; q < quad_count; ++q) {
            const int b = static_cast<int>(q * 4);
            indices.insert(indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
        }
    }

    void flush() {
        if (vertices.empty()) {
            return;
        }
        const std::size_t n = vertices.size() / 4;
        ensure_indices(n);
        // The batch takes a copy of the vertices, since the list is cleared below for the next
        // batch.
        if (capture) {
            captured.push_back(Batch{current, vertices, current_opaque});
        }
        draw(current, current_opaque, vertices, n);
        vertices.clear();
    }

    // One batch; the texture's blend mode is taken when the draw is queued.
    void draw(SDL_Texture* texture, bool opaque, const std::vector<QuadVertex>& v,
              std::size_t quad_count) {
        if (texture != nullptr) {
            // Set again for each batch because one page can serve both opaque and blended quads,
            // and the mode belongs to the texture. Without a texture SDL uses the renderer's draw
            // blend mode instead.
            SDL_SetTextureBlendMode(texture, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        }
        SDL_RenderGeometry(renderer, texture, reinterpret_cast<const SDL_Vertex*>(v.data()),
                           static_cast<int>(v.size()), indices.data(),
                           static_cast<int>(quad_count * 6));
    }
};

Renderer::Renderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    // This mode is what lets untextured quads with a translucent colour blend, as draw sets a mode
    // only on textures.
    SDL_SetRenderDrawBlendMode(impl_->renderer, SDL_BLENDMODE_BLEND);
}
Renderer::~Renderer() = default;

std::unique_ptr<Renderer> Renderer::offscreen(int width, int height) {
    // SDL reads this hint when a texture is created, so it is set before any exist; "0" selects
    // nearest sampling.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    auto impl = std::make_unique<Impl>();
    impl->target = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (impl->target == nullptr) {
        return nullptr;
    }
    impl->renderer = SDL_CreateSoftwareRenderer(impl->target);
    if (impl->renderer == nullptr) {
        // Returning early leaks nothing: the destructor of Impl frees the target surface.
        return nullptr;
    }
    return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

std::unique_ptr<Renderer> Renderer::for_window(SDL_Window* window) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    auto impl = std::make_unique<Impl>();
    impl->window = window;
    impl->renderer =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (impl->renderer == nullptr) {
        // The fallback asks for no vsync, so callers that depend on presentation for pacing should
        // ask vsync(), which reports what the renderer really has.
        impl->renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (impl->renderer == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

SDL_Renderer* Renderer::sdl() const { return impl_->renderer; }

int Renderer::width() const {
    int w = 0;
    int h = 0;
    // This is the output size in pixels, which can differ from the window's size on high-density
    // displays.
    SDL_GetRendererOutputSize(impl_->renderer, &w, &h);
    return w;
}
int Renderer::height() const {
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(impl_->renderer, &w, &h);
    return h;
}

void Renderer::begin_frame() {
    // The counter moves first, so texts requested during this frame are stamped with its number.
    // Quads still queued from before are discarded below, not drawn.
    ++impl_->frame;
    impl_->captured.clear();
    impl_->quads = 0;
    impl_->current = nullptr;
    impl_->current_opaque = false;
    impl_->vertices.clear();
    SDL_SetRenderDrawColor(impl_->renderer, kClearColor[0], kClearColor[1], kClearColor[2],
                           kClearColor[3]);
    SDL_RenderClear(impl_->renderer);
}

void Renderer::push_quad(SDL_Texture* texture, const QuadVertex (&v)[4], bool opaque) {
    // Positions far beyond any screen come only from broken values (infinite or NaN offsets);
    // the rasteriser must not see them.
    constexpr float kLimit = 1.0e7F;
    for (const QuadVertex& q : v) {
        // The comparison is negated on purpose: any comparison with NaN is false, so testing for
        // >= kLimit would let NaN through. One bad corner drops the whole quad, and it is not
        // counted.
        if (!(std::fabs(q.x) < kLimit) || !(std::fabs(q.y) < kLimit)) {
            return;
        }
    }
    // Opacity has no effect without a texture, so clearing it keeps untextured quads with
    // differing flags in one batch.
    opaque = opaque && texture != nullptr;
    // Batches form only from neighbours, which preserves painting order: textures A, A, B, A make
    // three draws, not two.
    if (texture != impl_->current || opaque != impl_->current_opaque) {
        impl_->flush();
        impl_->current = texture;
        impl_->current_opaque = opaque;
    }
    impl_->vertices.insert(impl_->vertices.end(), v, v + 4);
    ++impl_->quads;
}

void Renderer::end_frame() {
    // Queued quads hold raw texture pointers, so they must be drawn before drop_unused_texts frees
    // or repacks anything.
    impl_->flush();
    impl_->quads_last = impl_->quads;
    impl_->drop_unused_texts();
    // An offscreen renderer has no window and nothing to present; its result is read through pixel
    // or save_png.
    if (impl_->window != nullptr) {
        SDL_RenderPresent(impl_->renderer);
    }
}

std::size_t Renderer::quads_last_frame() const { return impl_->quads_last; }

void Renderer::forget_textures() { impl_->release_textures(); }

bool Renderer::vsync() const {
    SDL_RendererInfo info{};
    return SDL_GetRendererInfo(impl_->renderer, &info) == 0 &&
           (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
}

const Renderer::TextureRegion* Renderer::image_region(const AssetServer& assets,
                                                      ImageHandle image) {
    if (auto it = impl_->images.find(image.id); it != impl_->images.end()) {
        // A failed texture is remembered as well: the entry stays with a null texture and yields
        // null until forget_textures. A missing surface, by contrast, is not cached and is asked
        // for again on the next call.
        return it->second.region.texture != nullptr ? &it->second.region : nullptr;
    }
    SDL_Surface* s = assets.surface(image);
    if (s == nullptr) {
        return nullptr;
    }
    auto& pages = impl_->image_pages[s->format->format];
    if (pages == nullptr) {
        pages = impl_->make_pages(s->format->format);
    }
    auto [it, ok] = impl_->images.emplace(image.id, impl_->picture_of(s, pages.get()));
    return it->second.region.texture != nullptr ? &it->second.region : nullptr;
}

bool Renderer::image_opaque(const AssetServer& assets, ImageHandle image, float x0, float y0,
                            float x1, float y1) {
    SDL_Surface* s = assets.surface(image);
    // Written as a negated conjunction so that NaN edges, like empty or reversed rectangles, give
    // false.
    if (s == nullptr || !(x0 < x1 && y0 < y1)) {
        return false;
    }
    // With the ring around, clamped to the image as its sampling is.
    const auto clamp = [](float v, int most) {
        return static_cast<int>(std::clamp(v, 0.0F, static_cast<float>(most)));
    };
    // Edges are rounded outwards and widened by one texel: in an image 64 wide, 10.5 to 20.2
    // becomes [9, 22), and 0 to 64 stays [0, 64). Rectangles that differ only in fractions can
    // thus share one cached answer.
    const OpaqueKey key{image.id, clamp(std::floor(x0) - 1.0F, s->w),
                        clamp(std::floor(y0) - 1.0F, s->h), clamp(std::ceil(x1) + 1.0F, s->w),
                        clamp(std::ceil(y1) + 1.0F, s->h)};
    if (const auto it = impl_->opaque_rects.find(key); it != impl_->opaque_rects.end()) {
        return it->second;
    }
    const bool opaque =
        key.x0 < key.x1 && key.y0 < key.y1 && surface_opaque(s, key.x0, key.y0, key.x1, key.y1);
    impl_->opaque_rects.emplace(key, opaque);
    return opaque;
}

const Renderer::TextureRegion* Renderer::text_region(FontLibrary& fonts, std::string_view text,
                                                     int pixel_size) {
    if (auto it = impl_->texts.find(TextKeyView{pixel_size, text}); it != impl_->texts.end()) {
        // Every request renews the stamp, even for an entry without a texture, so a text that
        // failed is not tried again while it keeps being asked for.
        it->second.last_used = impl_->frame;
        return it->second.picture.region.texture != nullptr ? &it->second.picture.region : nullptr;
    }
    Impl::TextEntry entry;
    entry.last_used = impl_->frame;
    TTF_Font* font = fonts.at(pixel_size);
    // A string_view need not end in a null character, which SDL_ttf requires; the copy also
    // becomes the stored key.
    const std::string utf8(text);
    SDL_Surface* s =
        font == nullptr || text.empty()
            ? nullptr
            : TTF_RenderUTF8_Blended(font, utf8.c_str(), SDL_Color{255, 255, 255, 255});
    if (s != nullptr && s->w > kMaxTextWidth) {
        SDL_Surface* cut =
            SDL_CreateRGBSurfaceWithFormat(0, kMaxTextWidth, s->h, 32, s->format->format);
        if (cut != nullptr) {
            // With blending off, the blit copies colour and alpha unchanged; blending would mix
            // the glyph edges with the empty surface.
            SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
            SDL_Rect src{0, 0, kMaxTextWidth, s->h};
            SDL_BlitSurface(s, &src, cut, nullptr);
        }
        SDL_FreeSurface(s);
        // If the cut surface could not be made, s becomes null and the text is cached without a
        // picture.
        s = cut;
    }
    if (s != nullptr) {
        entry.picture = impl_->picture_of(s, impl_->pages_for_text());
        if (entry.picture.own == nullptr && entry.picture.region.texture != nullptr) {
            impl_->text_texels_live += Impl::texels(entry.picture);
        }
        // The entry now owns the surface; it is freed when the text is dropped or all textures are
        // released.
        entry.surface = s;
        ++impl_->rasterised;
    }
    auto [it, ok] = impl_->texts.emplace(TextKey{pixel_size, utf8}, entry);
    return it->second.picture.region.texture != nullptr ? &it->second.picture.region : nullptr;
}

std::uint64_t Renderer::text_rasterisations() const { return impl_->rasterised; }

std::size_t Renderer::text_pages() const {
    return impl_->text_pages != nullptr ? impl_->text_pages->pages() : 0;
}

std::array<std::uint8_t, 4> Renderer::pixel(int x, int y) const {
    std::array<std::uint8_t, 4> out{0, 0, 0, 0};
    Uint32 value = 0;
    SDL_Rect r{x, y, 1, 1};
    if (SDL_RenderReadPixels(impl_->renderer, &r, SDL_PIXELFORMAT_RGBA32, &value, 4) != 0) {
        return out;
    }
    // RGBA32 names a byte order, not a bit layout, so the bytes are red, green, blue, alpha on any
    // machine. A failed read gives four zeros.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

bool Renderer::save_png(const std::filesystem::path& path) const {
    const int w = width();
    const int h = height();
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (s == nullptr) {
        return false;
    }
    bool ok = SDL_RenderReadPixels(impl_->renderer, nullptr, SDL_PIXELFORMAT_RGBA32, s->pixels,
                                   s->pitch) == 0;
    // Nothing is written if the read failed, and the surface is freed on either path.
    ok = ok && IMG_SavePNG(s, path.string().c_str()) == 0;
    SDL_FreeSurface(s);
    return ok;
}

// The flag is looked at in flush, so switching it on during a frame records only batches flushed
// from then on. The captured list is emptied by the next begin_frame.
void Renderer::set_capture(bool on) { impl_->capture = on; }
const std::vector<Renderer::Batch>& Renderer::captured() const { return impl_->captured; }

// Replays batches straight through draw, bypassing push_quad: the quad count, captured list and
// frame number stay as they are, and nothing is presented. The batches hold raw texture pointers,
// so those textures must still exist.
void Renderer::submit(const std::vector<Batch>& batches) {
    SDL_SetRenderDrawColor(impl_->renderer, kClearColor[0], kClearColor[1], kClearColor[2],
                           kClearColor[3]);
    SDL_RenderClear(impl_->renderer);
    for (const Batch& b : batches) {
        const std::size_t n = b.vertices.size() / 4;
        // Must come before draw, which reads six indices per quad from the shared list without
        // checking its length.
        impl_->ensure_indices(n);
        impl_->draw(b.texture, b.opaque, b.vertices, n);
    }
}

}  // namespace engine
