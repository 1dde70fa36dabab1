/*
 * Runs the panel in which a player changes talents: picks are edited in a local copy, sent to the
 * server on Save, and stored on the character only when the server confirms them.
 * TalentSelectVisible opens and closes the panel, while TalentSelectState holds the pending picks,
 * the last error and the class the rows were built for. The panel's tree exists for the whole stay
 * in a state and is merely hidden while closed. The update systems run as a chain, because each
 * relies on what the earlier ones wrote to these resources.
 */
#include "client/plugins/talent_select.hpp"

#include <utility>
#include <variant>

#include "client/plugins/talent_rows.hpp"
#include "client/ui_kit.hpp"

namespace client::plugins {

namespace colors = screen_colors;

namespace {

constexpr engine::Color kOverlay = engine::Color::rgba(0.0F, 0.0F, 0.0F, 0.8F);
constexpr engine::Color kPanelColor = engine::Color::rgba(0.03F, 0.09F, 0.08F, 0.98F);
constexpr engine::Color kStatusColor = engine::Color::rgb(0.9F, 0.35F, 0.35F);
// Stands for "no rows built yet" in talents_built_for, which otherwise holds a class number; no
// class may therefore have this value.
constexpr std::uint8_t kNotBuilt = 255;

// Used both when the panel is spawned and when the message changes, so the style stays the same
// after an update.
engine::Text status_text(std::string_view value) {
    return kit::text(std::string(value), {.size = 12.0F, .color = kStatusColor});
}

// Marker is the empty component by which handle_buttons tells one button from another.
template <class Marker>
void spawn_button(engine::ChildBuilder& row, float width, const char* text) {
    kit::button(row,
                {.layout = {.width = width,
                            .padding = {12.0F, 10.0F},
                            .justify_content = engine::JustifyContent::Center,
                            .align_items = engine::AlignItems::Center},
                 .tint = colors::kButtonTint,
                 .label = text,
                 .text = {.size = 14.0F, .color = colors::kLightText}},
                Marker{});
}

}  // namespace

namespace talent_select {

void spawn_panel(Commands commands) {
    kit::overlay_panel(commands, on_demand_overlay(kOverlay), screen_panel(600.0F, kPanelColor),
                       TalentSelectRoot{}, engine::GlobalZIndex{kTalentSelectStackingIndex})
        .with_children([&](engine::ChildBuilder& p) {
            kit::panel(p, {.justify_content = engine::JustifyContent::SpaceBetween,
                           .align_items = engine::AlignItems::Center})
                .with_children([](engine::ChildBuilder& h) {
                    kit::label(h, "Change Talents", {.size = 22.0F, .color = colors::kAccent});
                    // Spawned without a message; handle_server_msgs finds this node by its marker
                    // and fills it.
                    h.spawn(TalentSelectStatusText{}, engine::Node{}, status_text(""));
                });
            kit::label(p, "Pick one talent per ability. Only available in the Inn.",
                       {.size = 13.0F, .color = colors::kGreyText});
            // Left empty here: rebuild_content fills it once the panel is open, since the rows
            // depend on the character's class.
            kit::panel(p, {.flex_direction = engine::FlexDirection::Column, .row_gap = 10.0F},
                       TalentSelectContent{});
            kit::panel(p, {.column_gap = 12.0F}).with_children([](engine::ChildBuilder& row) {
                spawn_button<TalentSelectCancelBtn>(row, 160.0F, "Cancel");
                spawn_button<TalentSelectSaveBtn>(row, 220.0F, "Save");
            });
        });
}

void despawn_panel(Query<engine::Entity, With<TalentSelectRoot>> roots, Commands commands) {
    for (const engine::Entity root : roots) {
        commands.entity(root).despawn_recursive();
    }
}

void sync_visibility(Res<TalentSelectVisible> visible, Res<LocalCharacter> local,
                     ResMut<TalentSelectState> state,
                     Query<engine::Node&, With<TalentSelectRoot>> roots) {
    // Without this return the code below would reload the stored talents on every frame and wipe
    // the player's unsaved picks.
    if (!visible.is_changed()) {
        return;
    }
    const bool open = visible->visible;
    for (engine::Mut<engine::Node> node : roots) {
        node->display = open ? engine::Display::Flex : engine::Display::None;
    }
    if (open) {
        // Every opening starts from the character's stored choice.
        state->talents = local->ability_talents;
        state->status.reset();
        // Makes rebuild_content, next in the chain, build the rows afresh on each opening, even
        // for the same class.
        state->talents_built_for = kNotBuilt;
    }
}

void rebuild_content(Res<TalentSelectVisible> visible, Res<LocalCharacter> local,
                     ResMut<TalentSelectState> state,
                     Query<engine::Entity, With<TalentSelectContent>> content, Commands commands) {
    if (!visible->visible) {
        return;
    }
    const auto cls = static_cast<std::uint8_t>(local->character_class);
    // Reading through read() does not count as a change to the state; otherwise tint_options would
    // recolour the buttons every frame.
    const std::uint8_t built = state.read().talents_built_for;
    if (built != kNotBuilt && built == cls) {
        return;
    }
    state->talents_built_for = cls;

    const auto target = content.single();
    if (!target) {
        return;
    }
    // The old rows go before the new ones are added, so a rebuild replaces the list instead of
    // extending it.
    commands.entity(*target).despawn_descendants().with_children([&](engine::ChildBuilder& rows) {
        spawn_talent_rows(
            rows, local->character_class, TalentRowStyle{258.0F, 10.0F},
            [](engine::EntityCommands& button, common::AbilitySlot slot, std::uint8_t talent_id) {
                // Ties the button to its slot and talent; handle_buttons reads this on a press and
                // tint_options when it colours the border.
                button.insert(TalentSelectOptionBtn{slot, talent_id});
            });
    });
}

void handle_buttons(
    ResMut<TalentSelectVisible> visible, ResMut<TalentSelectState> state,
    ResMut<ServerSender> sender,
    Query<const Interaction&, const TalentSelectOptionBtn&, engine::Changed<Interaction>> options,
    Query<const Interaction&, engine::Changed<Interaction>, With<TalentSelectCancelBtn>> cancel,
    Query<const Interaction&, engine::Changed<Interaction>, With<TalentSelectSaveBtn>> save) {
    if (!visible.read().visible) {
        return;
    }
    for (const auto& [interaction, option] : options) {
        if (pressed_now(interaction)) {
            // Changes only the pending copy. A second pick in the same slot replaces the first,
            // and nothing reaches the server before Save.
            state->talents.set(option.slot, option.talent_id);
        }
    }
    for (const Interaction& interaction : cancel) {
        if (pressed_now(interaction)) {
            // The picks need no undoing, since the next opening overwrites them with the stored
            // ones. The panel itself disappears when sync_visibility next runs, as that system
            // comes earlier in the chain.
            visible->visible = false;
        }
    }
    for (const Interaction& interaction : save) {
        // Options are handled first, so a pick made in the same frame is part of what is sent.
        // Saving does not close the panel: it stays open until the server confirms, which leaves
        // room to show an error. The result of try_send is ignored, and bypass_change_detection
        // keeps the send from marking the sender as changed.
        if (pressed_now(interaction)) {
            (void)sender.bypass_change_detection().tx.try_send(
                common::ClientMsg{common::client_msg::SetAbilityTalents{state.read().talents}});
        }
    }
}

void handle_server_msgs(engine::EventReader<ServerMsgEvent> events, Res<StateEntry> entry,
                        ResMut<LocalCharacter> local, ResMut<TalentSelectVisible> visible,
                        ResMut<TalentSelectState> state,
                        Query<engine::Text&, With<TalentSelectStatusText>> status_text_nodes) {
    namespace sm = common::server_msg;
    for (const ServerMsgEvent& event :
         messages_in_state(events, *entry, {GameState::InWorld, GameState::InInn})) {
        // The talents stored are those the server returns, not the pending picks, so the next
        // opening starts from the confirmed choice. This applies even if the panel was closed in
        // the meantime.
        if (const auto* updated = std::get_if<sm::AbilityTalentsUpdated>(&event.msg)) {
            local->ability_talents = updated->talents;
            visible->visible = false;
        } else if (const auto* error = std::get_if<sm::Error>(&event.msg)) {
            // Errors that arrive while the panel is closed are not kept for its status line.
            if (visible.read().visible) {
                // Only what is shown is kept: the server's text may be megabytes long.
                state->status = std::string(cut_for_display(error->message));
            }
        }
    }

    auto node = status_text_nodes.single();
    if (!node) {
        return;
    }
    const std::optional<std::string>& status = state.read().status;
    // A view into the state's own string, valid only as long as status is not reassigned; nothing
    // below does that.
    const std::string_view shown = status ? std::string_view(*status) : std::string_view{};
    const engine::Text& current = node.read();
    // The text is replaced only when it differs, so the node is not marked as changed every frame.
    // The size test comes first because sections[0] may be read only if a section exists.
    if (current.sections.size() != 1 || current.sections[0].value != shown) {
        *node = status_text(shown);
    }
}

void tint_options(Res<TalentSelectState> state,
                  Query<const TalentSelectOptionBtn&, engine::BorderColor&> options) {
    // A pick, a new opening and a rebuild all write to the state, so each of them leads to a
    // recolouring.
    if (!state.is_changed()) {
        return;
    }
    for (auto [option, border] : options) {
        // Both slot and talent decide: if the pick for Active1 is 2, the Active1 button with
        // talent_id 2 gets the accent, while a button with talent_id 2 in another slot follows
        // that slot's own pick.
        border->color = state->talents.get(option.slot) == option.talent_id
                            ? colors::kAccent
                            : engine::colors::kTransparent;
    }
}

}  // namespace talent_select

void TalentSelectPlugin::build(engine::App& app) const {
    track_state_entries(app);
    using namespace talent_select;
    app.init_resource<TalentSelectVisible>();
    app.init_resource<TalentSelectState>();
    // Each state spawns its own panel on entry and removes it on exit, so a move from the world to
    // the inn replaces the tree. The single() lookups depend on there being just one panel at a
    // time.
    app.add_systems(engine::OnEnter(GameState::InWorld), spawn_panel);
    app.add_systems(engine::OnEnter(GameState::InInn), spawn_panel);
    app.add_systems(engine::OnExit(GameState::InWorld), despawn_panel);
    app.add_systems(engine::OnExit(GameState::InInn), despawn_panel);
    // sync_visibility must precede rebuild_content, which acts on the reset marker, and
    // tint_options comes last so that a pick is highlighted in the frame it was made.
    app.add_systems(engine::Update,
                    engine::chain(sync_visibility, rebuild_content, handle_buttons,
                                  handle_server_msgs, tint_options)
                        .run_if(engine::in_state(GameState::InWorld, GameState::InInn)));
    kit::add_button_tints(app);
}

}  // namespace client::plugins
