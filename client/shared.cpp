#include "client/shared.hpp"

#include <fmt/format.h>

#include "engine/app/app.hpp"

namespace client {

std::string LocalCharacter::display_name() const {
    return fmt::format("{}#{:04}", name, discriminator);
}

void register_standin_resources(engine::App& app) {
    // World plugin
    app.init_resource<CurrentShardId>();
    app.init_resource<CurrentWorldPortals>();
    // Inn plugin
    app.init_resource<PendingInnRoster>();
}

}  // namespace client
