#pragma once

namespace client::plugins {

// The local player's attack animation: started by the basic attack (0.3 s) and by an ability
// cast, stepped by the abilities' tick.
struct AttackAnimTimer {
    bool active = false;
    float remaining = 0.0F;
};

}  // namespace client::plugins
