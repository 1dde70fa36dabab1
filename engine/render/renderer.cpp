/*
 * Draws textured and plain quads through SDL, into a window or a surface in memory. Between
 * begin_frame and end_frame, push_quad gathers vertices for as long as the texture stays the same;
 * a new texture or the frame's end makes Impl::flush hand them to SDL_RenderGeometry, so quads are
 * drawn in the order pushed. The textures come from image_texture and text_texture, whose caches
 * live in Impl. end_frame also drops text textures gone out of use, while image textures stay
 * until forget_textures or destruction.
 */
#include "engine/render/renderer.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <cmath>
#include <cstddef>
#include <unordered_map>

#include "engine/font/font.hpp"

namespace engine {

// flush and submit cast QuadVertex pointers to SDL_Vertex, so a change that breaks the matching
// layout must fail the build here.
static_assert(sizeof(QuadVertex) == sizeof(SDL_Vertex));
static_assert(offsetof(QuadVertex, x) == offsetof(SDL_Vertex, position));
static_assert(offsetof(QuadVertex, rgba) == offsetof(SDL_Vertex, color));
static_assert(offsetof(QuadVertex, u) == offsetof(SDL_Vertex, tex_coord));

namespace {
// Text textures unused for this many frames are freed.
constexpr std::uint64_t kTextKeepFrames = 2;
// Widest text texture made; longer texts are cut.
constexpr int kMaxTextWidth = 8192;
}  // namespace

struct Renderer::Impl {
    SDL_Renderer* renderer = nullptr;
    SDL_Surface* target = nullptr;  // offscreen only
    SDL_Window* window = nullptr;   // not owned

    struct TextEntry {
        TextTexture tex;
        std::uint64_t last_used = 0;
    };
    std::unordered_map<std::uint32_t, SDL_Texture*> images;
    std::unordered_map<std::string, TextEntry> texts;
    std::uint64_t frame = 0;
    std::uint64_t rasterised = 0;

    std::vector<QuadVertex> vertices;
    std::vector<int> indices;
    SDL_Texture* current = nullptr;
    std::size_t quads = 0;
    std::size_t quads_last = 0;

    bool capture = false;
    std::vector<Batch> captured;

    ~Impl() {
        // Textures go before the renderer, because SDL_DestroyRenderer frees the textures it still
        // owns and the cached pointers would then be stale. The surface goes last, since the
        // software renderer draws into it.
        release_textures();
        if (renderer != nullptr) {
            SDL_DestroyRenderer(renderer);
        }
        if (target != nullptr) {
            SDL_FreeSurface(target);
        }
    }

    void release_textures() {
        for (auto& [id, t] : images) {
            if (t != nullptr) {
                SDL_DestroyTexture(t);
            }
        }
        for (auto& [k, e] : texts) {
            if (e.tex.texture != nullptr) {
                SDL_DestroyTexture(e.tex.texture);
            }
        }
        images.clear();
        texts.clear();
    }

    // Adds the index pattern for quads not covered yet: two triangles per quad, sharing the
    // diagonal from corner 0 to corner 2. Quad 1 gets 4, 5, 6, 4, 6, 7, so the corners must be
    // given in order around the quad.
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
        if (capture) {
            captured.push_back(Batch{current, vertices});
        }
        // The index count comes from n, not from the size of `indices`, which never shrinks and
        // may still cover a larger earlier batch.
        SDL_RenderGeometry(renderer, current, reinterpret_cast<const SDL_Vertex*>(vertices.data()),
                           static_cast<int>(vertices.size()), indices.data(),
                           static_cast<int>(n * 6));
        vertices.clear();
    }
};

Renderer::Renderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    // SDL_RenderGeometry takes this mode for quads without a texture; textures carry their own
    // mode, set where they are created.
    SDL_SetRenderDrawBlendMode(impl_->renderer, SDL_BLENDMODE_BLEND);
}
Renderer::~Renderer() = default;

std::unique_ptr<Renderer> Renderer::offscreen(int width, int height) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    auto impl = std::make_unique<Impl>();
    impl->target = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (impl->target == nullptr) {
        return nullptr;
    }
    impl->renderer = SDL_CreateSoftwareRenderer(impl->target);
    if (impl->renderer == nullptr) {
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
    // The software fallback is asked for without vsync, so whether presenting waits is known only
    // through vsync().
    if (impl->renderer == nullptr) {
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
    ++impl_->frame;
    impl_->captured.clear();
    impl_->quads = 0;
    impl_->current = nullptr;
    impl_->vertices.clear();
    SDL_SetRenderDrawColor(impl_->renderer, kClearColor[0], kClearColor[1], kClearColor[2],
                           kClearColor[3]);
    SDL_RenderClear(impl_->renderer);
}

void Renderer::push_quad(SDL_Texture* texture, const QuadVertex (&v)[4]) {
    // Positions far beyond any screen come only from broken values (infinite or NaN offsets);
    // the rasteriser must not see them.
    constexpr float kLimit = 1.0e7F;
    // The negated comparison also catches NaN, for which every ordering test is false. One bad
    // corner drops the whole quad, before it is counted or can cause a flush.
    for (const QuadVertex& q : v) {
        if (!(std::fabs(q.x) < kLimit) || !(std::fabs(q.y) < kLimit)) {
            return;
        }
    }
    // Pushing textures A, A, B, A makes three batches, not two: merging both runs of A would
    // change which quads lie on top.
    if (texture != impl_->current) {
        impl_->flush();
        impl_->current = texture;
    }
    impl_->vertices.insert(impl_->vertices.end(), v, v + 4);
    ++impl_->quads;
}

void Renderer::end_frame() {
    impl_->flush();
    impl_->quads_last = impl_->quads;
    // Free text textures that went out of use.
    for (auto it = impl_->texts.begin(); it != impl_->texts.end();) {
        // With a keep of 2, an entry last used in frame 10 survives the end of frame 12 (12 < 12
        // is false) and is freed at the end of frame 13.
        if (it->second.last_used + kTextKeepFrames < impl_->frame) {
            if (it->second.tex.texture != nullptr) {
                SDL_DestroyTexture(it->second.tex.texture);
            }
            it = impl_->texts.erase(it);
        } else {
            ++it;
        }
    }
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

SDL_Texture* Renderer::image_texture(const AssetServer& assets, ImageHandle image) {
    if (auto it = impl_->images.find(image.id); it != impl_->images.end()) {
        return it->second;
    }
    SDL_Surface* s = assets.surface(image);
    // A missing surface is not cached, so the image is looked up again on the next call. A failed
    // texture creation below is cached as null and not retried until forget_textures.
    if (s == nullptr) {
        return nullptr;
    }
    SDL_Texture* t = SDL_CreateTextureFromSurface(impl_->renderer, s);
    if (t != nullptr) {
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(t, SDL_ScaleModeNearest);
    }
    impl_->images.emplace(image.id, t);
    return t;
}

// Null means empty text or a failure; that result is cached too, so it is not worked out again
// each frame. A returned pointer survives later insertions, because unordered_map keeps its
// elements in place, and ends when end_frame drops the unused entry or forget_textures clears the
// cache.
const Renderer::TextTexture* Renderer::text_texture(FontLibrary& fonts, const std::string& text,
                                                    int pixel_size) {
    std::string key = std::to_string(pixel_size);
    // Without the separator, size 1 with text "2a" and size 12 with text "a" would share the key
    // "12a".
    key.push_back('\x1f');
    key += text;
    if (auto it = impl_->texts.find(key); it != impl_->texts.end()) {
        it->second.last_used = impl_->frame;
        return it->second.tex.texture != nullptr ? &it->second.tex : nullptr;
    }
    Impl::TextEntry entry;
    entry.last_used = impl_->frame;
    TTF_Font* font = fonts.at(pixel_size);
    SDL_Surface* s =
        font == nullptr || text.empty()
            ? nullptr
            : TTF_RenderUTF8_Blended(font, text.c_str(), SDL_Color{255, 255, 255, 255});
    if (s != nullptr && s->w > kMaxTextWidth) {
        SDL_Surface* cut =
            SDL_CreateRGBSurfaceWithFormat(0, kMaxTextWidth, s->h, 32, s->format->format);
        if (cut != nullptr) {
            // Blending is turned off so the blit copies colour and alpha unchanged instead of
            // mixing the text with the new surface's empty pixels.
            SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
            SDL_Rect src{0, 0, kMaxTextWidth, s->h};
            SDL_BlitSurface(s, &src, cut, nullptr);
        }
        SDL_FreeSurface(s);
        s = cut;
    }
    if (s != nullptr) {
        entry.tex.texture = SDL_CreateTextureFromSurface(impl_->renderer, s);
        entry.tex.width = s->w;
        entry.tex.height = s->h;
        SDL_FreeSurface(s);
        if (entry.tex.texture != nullptr) {
            SDL_SetTextureBlendMode(entry.tex.texture, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(entry.tex.texture, SDL_ScaleModeNearest);
        }
        ++impl_->rasterised;
    }
    auto [it, ok] = impl_->texts.emplace(std::move(key), entry);
    return it->second.tex.texture != nullptr ? &it->second.tex : nullptr;
}

std::uint64_t Renderer::text_rasterisations() const { return impl_->rasterised; }

std::array<std::uint8_t, 4> Renderer::pixel(int x, int y) const {
    std::array<std::uint8_t, 4> out{0, 0, 0, 0};
    Uint32 value = 0;
    SDL_Rect r{x, y, 1, 1};
    // RGBA32 puts red first in memory on little- and big-endian machines alike, so the bytes can
    // be read out in order. A failed read gives all zeros.
    if (SDL_RenderReadPixels(impl_->renderer, &r, SDL_PIXELFORMAT_RGBA32, &value, 4) != 0) {
        return out;
    }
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
    ok = ok && IMG_SavePNG(s, path.string().c_str()) == 0;
    SDL_FreeSurface(s);
    return ok;
}

void Renderer::set_capture(bool on) { impl_->capture = on; }
const std::vector<Renderer::Batch>& Renderer::captured() const { return impl_->captured; }

// Leaves the pending quads, the quad count and the captured list alone, and does not present. The
// textures named in the batches must still exist, so captured batches must not be replayed once
// their textures are freed.
void Renderer::submit(const std::vector<Batch>& batches) {
    SDL_SetRenderDrawColor(impl_->renderer, kClearColor[0], kClearColor[1], kClearColor[2],
                           kClearColor[3]);
    SDL_RenderClear(impl_->renderer);
    for (const Batch& b : batches) {
        const std::size_t n = b.vertices.size() / 4;
        impl_->ensure_indices(n);
        SDL_RenderGeometry(
            impl_->renderer, b.texture, reinterpret_cast<const SDL_Vertex*>(b.vertices.data()),
            static_cast<int>(b.vertices.size()), impl_->indices.data(), static_cast<int>(n * 6));
    }
}

}  // namespace engine
