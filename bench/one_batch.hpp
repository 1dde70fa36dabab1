#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "engine/render/renderer.hpp"

namespace bench {

// The twin a frame's batches are measured against: the same quads as one batch with one texture
// (the one most of them use), as a renderer that never changes texture would submit them.
inline std::vector<engine::Renderer::Batch> one_batch(
    const std::vector<engine::Renderer::Batch>& batches) {
    std::map<SDL_Texture*, std::size_t> use;
    engine::Renderer::Batch one;
    for (const engine::Renderer::Batch& b : batches) {
        use[b.texture] += b.vertices.size();
        one.vertices.insert(one.vertices.end(), b.vertices.begin(), b.vertices.end());
    }
    std::size_t most = 0;
    for (const auto& [texture, n] : use) {
        if (n > most) {
            most = n;
            one.texture = texture;
        }
    }
    return {one};
}

}  // namespace bench
