#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/assets/assets.hpp"
#include "engine/color/color.hpp"
#include "engine/ecs/world.hpp"
#include "engine/transform/transform.hpp"
#include "engine/transform/vec.hpp"
#include "engine/transform/visibility.hpp"

namespace engine {

// A cell of an atlas layout on a sprite's image.
struct TextureAtlas {
    AtlasLayoutHandle layout;
    std::uint32_t index = 0;
};

// A quad centred on its entity's position. With an image it shows the image (or one atlas cell)
// tinted by `color`; without one it is a plain rectangle filled with `color`. The size is
// `custom_size`, else the cell or image size (1 × 1 for a plain rectangle), times the transform
// scale. A sprite whose image is not loaded is not drawn.
struct Sprite {
    ImageHandle image;
    Color color = colors::kWhite;
    std::optional<Vec2> custom_size;
    std::optional<TextureAtlas> texture_atlas;
};

// Text in the world with the default font, centred on its entity's position, on one line.
struct Text2d {
    std::string text;
    float font_size = 12.0F;
    Color color = colors::kWhite;
};

// The 2D camera: it looks at the window's logical size in world units, centred on its own
// position and turned by its rotation about z.
struct Camera2d {};

template <>
struct ComponentHooks<Sprite> {
    static void on_insert(World& w, Entity e) {
        if (!w.has<Transform>(e)) {
            w.insert(e, Transform{});
        }
        if (!w.has<Visibility>(e)) {
            w.insert(e, Visibility::Inherited);
        }
    }
};
template <>
struct ComponentHooks<Text2d> {
    static void on_insert(World& w, Entity e) { ComponentHooks<Sprite>::on_insert(w, e); }
};
template <>
struct ComponentHooks<Camera2d> {
    static void on_insert(World& w, Entity e) {
        if (!w.has<Transform>(e)) {
            w.insert(e, Transform{});
        }
    }
};

}  // namespace engine
