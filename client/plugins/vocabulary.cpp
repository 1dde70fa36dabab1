#include "client/plugins/vocabulary.hpp"

namespace client::plugins {

// ---- the world's run condition -------------------------------------------------------------

engine::Condition in_world() { return engine::in_state(GameState::InWorld); }

}  // namespace client::plugins
