#pragma once

// The talent change panel: a full-screen overlay in the inn and the world that lists the options
// of the character's class, one choice per talent slot, and sends the whole choice with Save.

#include <cstdint>
#include <optional>
#include <string>

#include "client/plugins/net.hpp"
#include "client/shared.hpp"
#include "client/state.hpp"
#include "common/models.hpp"
#include "engine/app/prelude.hpp"
#include "engine/ui/node.hpp"

namespace client::plugins {

// True while the panel is meant to be open. The character pane writes true to open it; every such
// write (re)opens it, even when the flag already held true.
struct TalentSelectVisible {
    bool visible = false;
};

struct TalentSelectState {
    // The choice being edited.
    common::AbilityTalents talents;
    // The last server error shown in the panel.
    std::optional<std::string> status;
    // The class (CharacterClass order) the option rows were last built for; 255 while none are.
    std::uint8_t talents_built_for = 255;
};

// Nodes of the panel.
struct TalentSelectRoot {};
struct TalentSelectContent {};
struct TalentSelectStatusText {};
struct TalentSelectSaveBtn {};
struct TalentSelectCancelBtn {};
struct TalentSelectOptionBtn {
    common::AbilitySlot slot = common::AbilitySlot::AutoAttack;
    std::uint8_t talent_id = 0;
};

inline constexpr int kTalentSelectStackingIndex = 60;

struct TalentSelectPlugin {
    void build(engine::App& app) const;
};

namespace talent_select {

using engine::Commands;
using engine::Interaction;
using engine::Query;
using engine::Res;
using engine::ResMut;
using engine::With;

// On entering InInn or InWorld: the panel, hidden.
void spawn_panel(Commands commands);
// On leaving either.
void despawn_panel(Query<engine::Entity, With<TalentSelectRoot>> roots, Commands commands);

// The per-frame chain, in this order.
void sync_visibility(Res<TalentSelectVisible> visible, Res<LocalCharacter> local,
                     ResMut<TalentSelectState> state,
                     Query<engine::Node&, With<TalentSelectRoot>> roots);
void rebuild_content(Res<TalentSelectVisible> visible, Res<LocalCharacter> local,
                     ResMut<TalentSelectState> state,
                     Query<engine::Entity, With<TalentSelectContent>> content, Commands commands);
void handle_buttons(
    ResMut<TalentSelectVisible> visible, ResMut<TalentSelectState> state,
    ResMut<ServerSender> sender,
    Query<const Interaction&, const TalentSelectOptionBtn&, engine::Changed<Interaction>> options,
    Query<const Interaction&, engine::Changed<Interaction>, With<TalentSelectCancelBtn>> cancel,
    Query<const Interaction&, engine::Changed<Interaction>, With<TalentSelectSaveBtn>> save);
void handle_server_msgs(engine::EventReader<ServerMsgEvent> events, Res<StateEntry> entry,
                        ResMut<LocalCharacter> local, ResMut<TalentSelectVisible> visible,
                        ResMut<TalentSelectState> state,
                        Query<engine::Text&, With<TalentSelectStatusText>> status_text);
void tint_options(Res<TalentSelectState> state,
                  Query<const TalentSelectOptionBtn&, engine::BorderColor&> options);

}  // namespace talent_select

}  // namespace client::plugins
