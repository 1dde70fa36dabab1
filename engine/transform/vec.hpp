/*
 * Plain 2D and 3D float vectors with componentwise arithmetic, usable in constant expressions
 * apart from length, which calls std::sqrt.
 */
#pragma once

#include <cmath>

namespace engine {

struct Vec2 {
    float x = 0.0F;
    float y = 0.0F;

    // Compares components exactly, without a tolerance: a vector holding a NaN is not equal to
    // itself, while 0 and -0 are equal.
    friend constexpr bool operator==(const Vec2&, const Vec2&) = default;
    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    // There is no check for zero; under IEEE arithmetic a zero divisor gives infinities, or NaN
    // for a zero component.
    constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
    constexpr Vec2& operator+=(Vec2 o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr Vec2& operator-=(Vec2 o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    // For example, (3, 4) gives sqrt(9 + 16) = 5.
    [[nodiscard]] float length() const { return std::sqrt(x * x + y * y); }
};

struct Vec3 {
    float x = 0.0F;
    float y = 0.0F;
    float z = 0.0F;

    friend constexpr bool operator==(const Vec3&, const Vec3&) = default;
    constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3& operator+=(Vec3 o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    [[nodiscard]] constexpr Vec2 xy() const { return {x, y}; }
};

}  // namespace engine
