#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/ecs/query.hpp"
#include "engine/ecs/world.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/sprite.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/ui_systems.hpp"
#include "engine/window/window.hpp"

namespace engine {

namespace {

std::array<std::uint8_t, 4> bytes_of(Color c) {
    return {color_byte(c.r), color_byte(c.g), color_byte(c.b), color_byte(c.a)};
}

struct WorldItem {
    SDL_Texture* texture = nullptr;
    QuadVertex v[4];
    bool opaque = false;
};

// Draw order of a world item: by z, then spawn order, a sprite before a text on one entity.
struct DrawKey {
    float z = 0.0F;
    std::uint64_t seq = 0;
    std::uint8_t sub = 0;
    std::uint32_t item = 0;
};

// Maps world points to output pixels through the camera.
struct View {
    // Inverse of the camera's global transform: takes world points to positions relative to the
    // camera.
    GlobalTransform inverse;
    float half_w = 0.0F;
    float half_h = 0.0F;
    float sx = 1.0F;  // output pixels per logical unit
    float sy = 1.0F;
    float out_w = 0.0F;
    float out_h = 0.0F;

    void to_screen(float wx, float wy, QuadVertex& out) const {
        const float vx = inverse.a * wx + inverse.b * wy + inverse.t.x;
        const float vy = inverse.c * wx + inverse.d * wy + inverse.t.y;
        out.x = (vx + half_w) * sx;
        out.y = (half_h - vy) * sy;
    }
    // Whether a w × h quad centred on g surely lies outside the output: its bounding box, taken
    // from the centre and the absolute matrix entries without transforming the corners, with a
    // pixel to spare for the rounding of upright quads. NaN never counts as outside.
    [[nodiscard]] bool surely_outside(const GlobalTransform& g, float w, float h) const {
        const float hw = std::fabs(w) * 0.5F;
        const float hh = std::fabs(h) * 0.5F;
        const float ex = std::fabs(g.a) * hw + std::fabs(g.b) * hh;
        const float ey = std::fabs(g.c) * hw + std::fabs(g.d) * hh;
        const float rx = (std::fabs(inverse.a) * ex + std::fabs(inverse.b) * ey) * sx + 1.0F;
        const float ry = (std::fabs(inverse.c) * ex + std::fabs(inverse.d) * ey) * sy + 1.0F;
        QuadVertex c;
        to_screen(g.t.x, g.t.y, c);
        return c.x + rx < 0.0F || c.y + ry < 0.0F || c.x - rx > out_w || c.y - ry > out_h;
    }
    [[nodiscard]] bool outside(const QuadVertex (&v)[4]) const {
        const float min_x = std::min({v[0].x, v[1].x, v[2].x, v[3].x});
        const float max_x = std::max({v[0].x, v[1].x, v[2].x, v[3].x});
        const float min_y = std::min({v[0].y, v[1].y, v[2].y, v[3].y});
        const float max_y = std::max({v[0].y, v[1].y, v[2].y, v[3].y});
        return max_x <= 0.0F || max_y <= 0.0F || min_x >= out_w || min_y >= out_h;
    }
};

// Fills a quad of size w × h centred on the entity, corners in the order top-left, top-right,
// bottom-right, bottom-left as seen on screen; false when it lies outside the view.
bool world_quad(const View& view, const GlobalTransform& g, float w, float h, float u0, float v0,
                float u1, float v1, std::array<std::uint8_t, 4> rgba, WorldItem& item) {
    const float hw = w * 0.5F;
    const float hh = h * 0.5F;
    const float lx[4] = {-hw, hw, hw, -hw};
    // World y points up, so the top corners take +hh. The texture coordinates below follow the
    // same corner order, with v0 at the top.
    const float ly[4] = {hh, hh, -hh, -hh};
    const float us[4] = {u0, u1, u1, u0};
    const float vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; ++i) {
        // The entity's rotation and scale act on the corner offset first, then its position is
        // added. Depth is not needed here; it travels in item.z.
        const float wx = g.a * lx[i] + g.b * ly[i] + g.t.x;
        const float wy = g.c * lx[i] + g.d * ly[i] + g.t.y;
        view.to_screen(wx, wy, item.v[i]);
        item.v[i].u = us[i];
        item.v[i].v = vs[i];
        item.v[i].rgba = rgba;
    }
    // The software renderer draws an upright quad as a rectangle whose left edge and width it cuts
    // to whole pixels apart, so two quads sharing an edge between pixels (as under a camera easing
    // after a walker) could open a one-pixel seam where the width came out a hair short. An
    // upright quad therefore lands on whole output pixels: a shared edge stays one boundary.
    // Turned quads are rasterised as triangles, which meet without seams.
    const bool upright = item.v[0].y == item.v[1].y && item.v[2].y == item.v[3].y &&
                         item.v[0].x == item.v[3].x && item.v[1].x == item.v[2].x;
    if (upright) {
        for (QuadVertex& v : item.v) {
            v.x = std::round(v.x);
            v.y = std::round(v.y);
        }
    }
    return !view.outside(item.v);
}

// Cuts a quad showing all of `t` down to its ink where the quad stands upright and maps its
// texels one to one on output pixels, whole pixels apart: each pixel then samples the texel it
// sampled before, and the pixels left out would have blended a texel that shows nothing. Other
// quads stay whole, since there which texel a pixel samples can hang on the quad's corners.
// False when the picture shows nothing at all.
bool trim_to_ink(const Renderer::TextureRegion& t, QuadVertex (&v)[4]) {
    if (t.ink_width <= 0 || t.ink_height <= 0) {
        return false;
    }
    const bool one_to_one = v[0].y == v[1].y && v[2].y == v[3].y && v[0].x == v[3].x &&
                            v[1].x == v[2].x && v[1].x - v[0].x == static_cast<float>(t.width) &&
                            v[3].y - v[0].y == static_cast<float>(t.height);
    if (!one_to_one) {
        return true;
    }
    const float x0 = v[0].x + static_cast<float>(t.ink_x);
    const float y0 = v[0].y + static_cast<float>(t.ink_y);
    const float x1 = x0 + static_cast<float>(t.ink_width);
    const float y1 = y0 + static_cast<float>(t.ink_height);
    const float u0 = t.u(static_cast<float>(t.ink_x));
    const float v0 = t.v(static_cast<float>(t.ink_y));
    const float u1 = t.u(static_cast<float>(t.ink_x + t.ink_width));
    const float v1 = t.v(static_cast<float>(t.ink_y + t.ink_height));
    const std::array<std::uint8_t, 4> rgba = v[0].rgba;
    v[0] = {x0, y0, rgba, u0, v0};
    v[1] = {x1, y0, rgba, u1, v0};
    v[2] = {x1, y1, rgba, u1, v1};
    v[3] = {x0, y1, rgba, u0, v1};
    return true;
}

// An upright rectangle in output pixels, in the order left, top, right, bottom.
struct Rect {
    float x0 = 0.0F;
    float y0 = 0.0F;
    float x1 = 0.0F;
    float y1 = 0.0F;
};

// Pushes the part of an upright rectangle showing `tex` that lies inside `clip`, with the
// texture coordinates cut to match, so that clipping keeps quads in one batch.
void screen_rect(Renderer& r, const Renderer::TextureRegion& tex, const Rect& rect,
                 const Rect& clip, std::array<std::uint8_t, 4> rgba) {
    const float x0 = std::max(rect.x0, clip.x0);
    const float y0 = std::max(rect.y0, clip.y0);
    const float x1 = std::min(rect.x1, clip.x1);
    const float y1 = std::min(rect.y1, clip.y1);
    if (!(x0 < x1 && y0 < y1)) {
        return;
    }
    // Output pixels to the picture's texels.
    const float w = rect.x1 - rect.x0;
    const float h = rect.y1 - rect.y0;
    const float tw = static_cast<float>(tex.width);
    const float th = static_cast<float>(tex.height);
    const float u0 = tex.u((x0 - rect.x0) / w * tw);
    const float u1 = tex.u((x1 - rect.x0) / w * tw);
    const float v0 = tex.v((y0 - rect.y0) / h * th);
    const float v1 = tex.v((y1 - rect.y0) / h * th);
    const QuadVertex v[4] = {{x0, y0, rgba, u0, v0},
                             {x1, y0, rgba, u1, v0},
                             {x1, y1, rgba, u1, v1},
                             {x0, y1, rgba, u0, v1}};
    r.push_quad(tex.texture, v);
}

// A rectangle filled with one colour.
void screen_rect(Renderer& r, const Rect& rect, const Rect& clip,
                 std::array<std::uint8_t, 4> rgba) {
    screen_rect(r, Renderer::TextureRegion{nullptr, 0, 0, 1, 1, 1, 1}, rect, clip, rgba);
}

// The world pass's items and their draw order.
struct WorldBuffers {
    std::vector<WorldItem> items;
    std::vector<DrawKey> keys;
};

void draw_world(World& world, Renderer& r, FontLibrary* fonts, const Window& window,
                WorldBuffers& buf) {
    const GlobalTransform* camera = nullptr;
    for (auto [cam, g] : world.query<const Camera2d&, const GlobalTransform&>()) {
        (void)cam;
        camera = &g;
        break;
    }
    if (camera == nullptr) {
        return;
    }
    View view;
    view.inverse = camera->inverse();
    view.half_w = window.width * 0.5F;
    view.half_h = window.height * 0.5F;
    view.out_w = static_cast<float>(r.width());
    view.out_h = static_cast<float>(r.height());
    view.sx = window.width > 0.0F ? view.out_w / window.width : 1.0F;
    view.sy = window.height > 0.0F ? view.out_h / window.height : 1.0F;

    const AssetServer* assets = world.get_resource<AssetServer>();
    const AtlasLayouts* layouts = world.get_resource<AtlasLayouts>();
    std::vector<WorldItem>& items = buf.items;
    std::vector<DrawKey>& keys = buf.keys;
    items.clear();
    keys.clear();
    const auto keep = [&](const WorldItem& item, Entity e, float z, std::uint8_t sub) {
        keys.push_back(
            DrawKey{z, world.spawn_seq(e), sub, static_cast<std::uint32_t>(items.size())});
        items.push_back(item);
    };

    // Sprites of one image follow each other (a ground of tiles, a crowd of one sheet): its size
    // and picture are looked up once per run of them.
    ImageHandle last_image;
    bool last_loaded = false;
    Vec2 last_size{};
    const Renderer::TextureRegion* last_region = nullptr;
    bool region_known = false;

    for (auto [e, sprite, g, vis] : world.query<Entity, const Sprite&, const GlobalTransform&,
                                                Option<const InheritedVisibility&>>()) {
        if (vis != nullptr && !vis->visible) {
            continue;
        }
        float w = 1.0F;
        float h = 1.0F;
        float x0 = 0.0F;  // the picture's texels shown
        float y0 = 0.0F;
        float x1 = 1.0F;
        float y1 = 1.0F;
        if (!sprite.image.is_none()) {
            if (assets == nullptr) {
                continue;
            }
            if (!(sprite.image == last_image)) {
                last_image = sprite.image;
                last_loaded = assets->is_loaded(sprite.image);
                last_size = last_loaded ? assets->image_size(sprite.image) : Vec2{};
                region_known = false;
            }
            if (!last_loaded) {
                continue;
            }
            w = last_size.x;
            h = last_size.y;
            x1 = w;
            y1 = h;
            if (sprite.texture_atlas) {
                const TextureAtlasLayout* layout =
                    layouts != nullptr ? layouts->get(sprite.texture_atlas->layout) : nullptr;
                if (layout == nullptr || sprite.texture_atlas->index >= layout->len() ||
                    last_size.x <= 0.0F || last_size.y <= 0.0F) {
                    continue;
                }
                const auto& cell = layout->textures[sprite.texture_atlas->index];
                w = cell.width;
                h = cell.height;
                x0 = cell.x;
                y0 = cell.y;
                x1 = cell.x + cell.width;
                y1 = cell.y + cell.height;
            }
        }
        if (sprite.custom_size) {
            w = sprite.custom_size->x;
            h = sprite.custom_size->y;
        }
        if (view.surely_outside(g, w, h)) {
            continue;
        }
        WorldItem item;
        float u0 = 0.0F;
        float v0 = 0.0F;
        float u1 = 1.0F;
        float v1 = 1.0F;
        if (!sprite.image.is_none()) {
            if (!region_known) {
                last_region = r.image_region(*assets, sprite.image);
                region_known = true;
            }
            if (last_region == nullptr) {
                continue;
            }
            item.texture = last_region->texture;
            item.opaque = color_byte(sprite.color.a) == 255 &&
                          r.image_opaque(*assets, sprite.image, x0, y0, x1, y1);
            u0 = last_region->u(x0);
            v0 = last_region->v(y0);
            u1 = last_region->u(x1);
            v1 = last_region->v(y1);
        }
        if (world_quad(view, g, w, h, u0, v0, u1, v1, bytes_of(sprite.color), item)) {
            keep(item, e, g.t.z, 0);
        }
    }

    if (fonts != nullptr) {
        for (auto [e, text, g, vis] : world.query<Entity, const Text2d&, const GlobalTransform&,
                                                  Option<const InheritedVisibility&>>()) {
            if ((vis != nullptr && !vis->visible) || text.text.empty()) {
                continue;
            }
            // Rasterised at the output resolution, sized back to world units.
            const int px = font_pixel_size(text.font_size * view.sy);
            const Renderer::TextureRegion* t = r.text_region(*fonts, text.text, px);
            if (t == nullptr) {
                continue;
            }
            const float w = static_cast<float>(t->width) / view.sx;
            const float h = static_cast<float>(t->height) / view.sy;
            if (view.surely_outside(g, w, h)) {
                continue;
            }
            WorldItem item;
            item.texture = t->texture;
            if (world_quad(view, g, w, h, t->u(0.0F), t->v(0.0F),
                           t->u(static_cast<float>(t->width)), t->v(static_cast<float>(t->height)),
                           bytes_of(text.color), item) &&
                trim_to_ink(*t, item.v) && !view.outside(item.v)) {
                keep(item, e, g.t.z, 1);
            }
        }
    }

    std::sort(keys.begin(), keys.end(), [](const DrawKey& a, const DrawKey& b) {
        if (a.z != b.z) {
            return a.z < b.z;
        }
        if (a.seq != b.seq) {
            return a.seq < b.seq;
        }
        return a.sub < b.sub;
    });
    for (const DrawKey& k : keys) {
        r.push_quad(items[k.item].texture, items[k.item].v, items[k.item].opaque);
    }
}

void draw_ui(World& world, Renderer& r, FontLibrary* fonts, const Window& window) {
    const UiContext* ctx = world.get_resource<UiContext>();
    if (ctx == nullptr) {
        return;
    }
    const float sx = window.width > 0.0F ? static_cast<float>(r.width()) / window.width : 1.0F;
    const float sy = window.height > 0.0F ? static_cast<float>(r.height()) / window.height : 1.0F;
    const UiScale* scale = world.get_resource<UiScale>();
    const float ui = scale != nullptr && scale->value > 0.0F ? scale->value : 1.0F;
    for (const UiContext::StackItem& item : ctx->stack) {
        const Entity e = item.entity;
        if (!world.alive(e)) {
            continue;
        }
        const ComputedNode* c = world.get<ComputedNode>(e);
        const GlobalTransform* g = world.get<GlobalTransform>(e);
        const InheritedVisibility* vis = world.get<InheritedVisibility>(e);
        if (c == nullptr || g == nullptr || !c->displayed || (vis != nullptr && !vis->visible)) {
            continue;
        }
        const float ks = g->a;  // transform scale drawn about the centre
        const float kt = g->d;
        const float x0 = (g->t.x - c->size.x * 0.5F * ks) * sx;
        const float y0 = (g->t.y - c->size.y * 0.5F * kt) * sy;
        const float x1 = (g->t.x + c->size.x * 0.5F * ks) * sx;
        const float y1 = (g->t.y + c->size.y * 0.5F * kt) * sy;
        // Clips fall on whole output pixels, so a cut leaves the texels where they were.
        const Rect clip{std::round(item.clip.x0 * sx), std::round(item.clip.y0 * sy),
                        std::round(item.clip.x1 * sx), std::round(item.clip.y1 * sy)};
        if (!(clip.x0 < x1 && clip.y0 < y1 && x0 < clip.x1 && y0 < clip.y1)) {
            continue;
        }
        if (const BackgroundColor* bg = world.get<BackgroundColor>(e);
            bg != nullptr && bg->color.a > 0.0F) {
            screen_rect(r, {x0, y0, x1, y1}, clip, bytes_of(bg->color));
        }
        if (const BorderColor* bc = world.get<BorderColor>(e);
            bc != nullptr && bc->color.a > 0.0F) {
            const auto rgba = bytes_of(bc->color);
            const float bl = item.border[0] * ks * sx;
            const float br = item.border[1] * ks * sx;
            const float bt = item.border[2] * kt * sy;
            const float bb = item.border[3] * kt * sy;
            if (bt > 0.0F) {
                screen_rect(r, {x0, y0, x1, y0 + bt}, clip, rgba);
            }
            if (bb > 0.0F) {
                screen_rect(r, {x0, y1 - bb, x1, y1}, clip, rgba);
            }
            if (bl > 0.0F) {
                screen_rect(r, {x0, y0 + bt, x0 + bl, y1 - bb}, clip, rgba);
            }
            if (br > 0.0F) {
                screen_rect(r, {x1 - br, y0 + bt, x1, y1 - bb}, clip, rgba);
            }
        }
        const Text* text = world.get<Text>(e);
        if (item.text != nullptr && text != nullptr && fonts != nullptr) {
            const float ox = x0 + item.content_offset.x * ks * sx;
            const float oy = y0 + item.content_offset.y * kt * sy;
            // A text never reaches past its own box, but for the pixel that its runs' starts are
            // rounded to (and that a kerned run may be wider than its measured words).
            const Rect text_clip{
                std::max(clip.x0, std::floor(x0)), std::max(clip.y0, std::floor(y0)),
                std::min(clip.x1, std::ceil(x1) + 1.0F), std::min(clip.y1, std::ceil(y1) + 1.0F)};
            // One pixel size per section, as shaped by the layout.
            for (const TextBlock::Run& run : item.text->runs) {
                if (run.section >= text->sections.size() || run.text.empty()) {
                    continue;
                }
                const TextSection& sec = text->sections[run.section];
                // Rasterised at the output resolution, so a high-density window gets sharp text.
                const int px = font_pixel_size(sec.font_size * ui * sy);
                const Renderer::TextureRegion* t = r.text_region(*fonts, run.text, px);
                if (t == nullptr) {
                    continue;
                }
                // Glyphs are sampled nearest-neighbour one texel per pixel: a run that starts
                // between two pixels would sample on texel borders and thicken or drop stems, so
                // it starts on a whole output pixel.
                const float rx = std::round(ox + run.x * ks * sx);
                const float ry = std::round(oy + run.y * kt * sy);
                if (ks == 1.0F && kt == 1.0F) {
                    // One texel to a pixel: only the texels that show anything.
                    Renderer::TextureRegion ink = *t;
                    ink.x += t->ink_x;
                    ink.y += t->ink_y;
                    ink.width = t->ink_width;
                    ink.height = t->ink_height;
                    const float ix = rx + static_cast<float>(t->ink_x);
                    const float iy = ry + static_cast<float>(t->ink_y);
                    screen_rect(r, ink,
                                {ix, iy, ix + static_cast<float>(ink.width),
                                 iy + static_cast<float>(ink.height)},
                                text_clip, bytes_of(sec.color));
                    continue;
                }
                screen_rect(r, *t,
                            {rx, ry, rx + static_cast<float>(t->width) * ks,
                             ry + static_cast<float>(t->height) * kt},
                            text_clip, bytes_of(sec.color));
            }
        }
    }
}

}  // namespace

void render_frame(World& world) {
    RendererSlot* slot = world.get_resource_mut<RendererSlot>();
    const Window* window = world.get_resource<Window>();
    if (slot == nullptr || slot->renderer == nullptr || window == nullptr) {
        return;
    }
    Renderer& r = *slot->renderer;
    FontLibrary* fonts = world.get_resource_mut<FontLibrary>();
    WorldBuffers buffers;
    r.begin_frame();
    draw_world(world, r, fonts, *window, buffers);
    draw_ui(world, r, fonts, *window);
    r.end_frame();
}

}  // namespace engine
