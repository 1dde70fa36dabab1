#include "client/plugins/vocabulary.hpp"

namespace client::plugins {

// ---- snapshot buffers ----------------------------------------------------------------------

void SnapshotBuffer::push(float time, engine::Vec2 position) {
    samples.push_back(SnapshotSample{time, position});
    while (samples.size() > kCapacity) {
        samples.pop_front();
    }
}

// ---- the world's run condition -------------------------------------------------------------

engine::Condition in_world() { return engine::in_state(GameState::InWorld); }

}  // namespace client::plugins
