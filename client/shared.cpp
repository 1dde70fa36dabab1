#include "client/shared.hpp"

#include <fmt/format.h>

#include "client/plugins/abilities.hpp"
#include "engine/app/app.hpp"

namespace client {

std::string LocalCharacter::display_name() const {
    return fmt::format("{}#{:04}", name, discriminator);
}

void register_standin_resources(engine::App& app) {
    // Inn plugin
    app.init_resource<PendingInnRoster>();
    // Abilities plugin
    app.init_resource<plugins::AttackAnimTimer>();
}

}  // namespace client
