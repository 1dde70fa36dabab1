#pragma once

#include <cmath>

#include "engine/ecs/world.hpp"
#include "engine/transform/vec.hpp"

namespace engine {

// Local placement relative to the parent (or the world for a root): translate ∘ rotate about z ∘
// scale. Game code that moves things in the plane writes x and y and keeps z (the draw order).
struct Transform {
    Vec3 translation{};
    float rotation = 0.0F;  // radians, counter-clockwise about z
    Vec3 scale{1.0F, 1.0F, 1.0F};

    [[nodiscard]] static Transform from_xyz(float x, float y, float z) {
        return Transform{{x, y, z}, 0.0F, {1.0F, 1.0F, 1.0F}};
    }
    [[nodiscard]] static Transform from_translation(Vec3 t) {
        return Transform{t, 0.0F, {1.0F, 1.0F, 1.0F}};
    }
    [[nodiscard]] Transform with_rotation(float radians) const {
        Transform t = *this;
        t.rotation = radians;
        return t;
    }
    [[nodiscard]] Transform with_scale(Vec3 s) const {
        Transform t = *this;
        t.scale = s;
        return t;
    }
    [[nodiscard]] Transform with_scale(float s) const { return with_scale(Vec3{s, s, s}); }

    friend bool operator==(const Transform&, const Transform&) = default;
};

// The placement in the world: a 2D affine map of the plane plus an affine map of z, the
// composition of the ancestors' transforms and the entity's own (parent ∘ local). Written by the
// propagation after Update; until an entity's first propagation it is the identity.
struct GlobalTransform {
    // x' = a·x + b·y + t.x,  y' = c·x + d·y + t.y,  z' = sz·z + t.z
    float a = 1.0F;
    float b = 0.0F;
    float c = 0.0F;
    float d = 1.0F;
    Vec3 t{};
    float sz = 1.0F;

    [[nodiscard]] static GlobalTransform from(const Transform& l) {
        const float cs = std::cos(l.rotation);
        const float sn = std::sin(l.rotation);
        return GlobalTransform{cs * l.scale.x, -sn * l.scale.y, sn * l.scale.x,
                               cs * l.scale.y, l.translation,   l.scale.z};
    }
    [[nodiscard]] static GlobalTransform from_xyz(float x, float y, float z) {
        GlobalTransform g;
        g.t = {x, y, z};
        return g;
    }

    // this ∘ local
    [[nodiscard]] GlobalTransform mul(const GlobalTransform& l) const {
        return GlobalTransform{
            a * l.a + b * l.c,
            a * l.b + b * l.d,
            c * l.a + d * l.c,
            c * l.b + d * l.d,
            {a * l.t.x + b * l.t.y + t.x, c * l.t.x + d * l.t.y + t.y, sz * l.t.z + t.z},
            sz * l.sz};
    }
    [[nodiscard]] GlobalTransform mul(const Transform& l) const { return mul(from(l)); }

    [[nodiscard]] Vec3 transform_point(Vec3 p) const {
        return {a * p.x + b * p.y + t.x, c * p.x + d * p.y + t.y, sz * p.z + t.z};
    }
    // The inverse map (a degenerate scale gives the identity's inverse: no map to invert).
    [[nodiscard]] GlobalTransform inverse() const {
        const float det = a * d - b * c;
        if (det == 0.0F || sz == 0.0F) {
            return {};
        }
        const float ia = d / det;
        const float ib = -b / det;
        const float ic = -c / det;
        const float id = a / det;
        return GlobalTransform{
            ia, ib, ic, id, {-(ia * t.x + ib * t.y), -(ic * t.x + id * t.y), -t.z / sz}, 1.0F / sz};
    }

    [[nodiscard]] Vec3 translation() const { return t; }
    [[nodiscard]] float rotation() const { return std::atan2(c, a); }
    [[nodiscard]] Vec3 scale() const {
        const float sx = std::hypot(a, c);
        const float det = a * d - b * c;
        return {sx, sx == 0.0F ? std::hypot(b, d) : det / sx, sz};
    }

    friend bool operator==(const GlobalTransform&, const GlobalTransform&) = default;
};

// On an entity whose GlobalTransform another system places (every UI node: the layout writes it
// from the computed box). Transform propagation leaves that GlobalTransform alone and hands its
// current value down to the entity's children.
struct PlacedByLayout {};

// Every Transform comes with a GlobalTransform.
template <>
struct ComponentHooks<Transform> {
    static void on_insert(World& w, Entity e) {
        if (!w.has<GlobalTransform>(e)) {
            w.insert(e, GlobalTransform{});
        }
    }
};

}  // namespace engine
