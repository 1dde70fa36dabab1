#pragma once

#include "client/plugins/net.hpp"
#include "client/plugins/settings.hpp"
#include "client/plugins/vocabulary.hpp"
#include "client/shared.hpp"
#include "engine/app/prelude.hpp"

namespace client::plugins {

// The interact key: on or next to a portal tile in the inn it asks to enter that portal's world;
// inside one of a shard's portals it asks to leave the world for the inn. It only sends; the
// state changes when the server answers.
struct InteractPlugin {
    void build(engine::App& app) const;
};

using InteractPlayerQuery = engine::Query<const engine::Transform&, engine::With<LocalPlayer>>;

// In InInn: the first portal tile among the nine around the player (the row below first) sends
// Connect with its world.
void interact_in_inn(engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
                     engine::Res<KeyBindings> bindings, engine::Res<RebindingAction> rebinding,
                     engine::Res<HudEditMode> edit,
                     engine::Option<engine::Res<CurrentInnLayout>> layout,
                     InteractPlayerQuery player, engine::ResMut<ServerSender> sender);

// In InWorld: standing within a portal's radius (inclusive) sends LeaveWorld.
void interact_in_world(engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
                       engine::Res<KeyBindings> bindings, engine::Res<RebindingAction> rebinding,
                       engine::Res<HudEditMode> edit, engine::Res<LocalPlayerDead> dead,
                       engine::Res<CurrentWorldPortals> portals, InteractPlayerQuery player,
                       engine::ResMut<ServerSender> sender);

}  // namespace client::plugins
