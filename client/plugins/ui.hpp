#pragma once
// The world HUD: a top bar with the network line, the local player's health bar and the
// "Leave World" button, and a bottom bar of key-help texts, shown while in a world zone.

#include <array>
#include <cstdint>
#include <string>

#include "client/plugins/net.hpp"
#include "client/plugins/settings.hpp"
#include "client/plugins/vocabulary.hpp"
#include "client/shared.hpp"
#include "engine/app/prelude.hpp"
#include "engine/color/color.hpp"
#include "engine/ui/node.hpp"

namespace client::plugins {

// The HUD's markers live in a namespace of their own: the inn's HUD has a network line of the
// same name.
namespace ui {

// Root of the whole HUD tree.
struct HudRoot {};
// The coloured fill of the health bar.
struct HpBarHudFill {};
// The "{hp}/{max_hp}" text on the health bar.
struct HpBarHudLabel {};
// The network line.
struct StatsText {};
// The "Leave World" button.
struct LeaveWorldBtn {};
// One text of the bottom help line, by its place in it.
struct HelpText {
    std::uint8_t index = 0;
};

inline constexpr engine::Color kBarBackground{0.0F, 0.055F, 0.047F, 0.82F};
inline constexpr engine::Color kHpContainerBackground{0.0F, 0.0F, 0.0F, 0.55F};
inline constexpr engine::Color kHpHealthy{0.0F, 0.85F, 0.4F, 1.0F};
inline constexpr engine::Color kHpLow{0.85F, 0.15F, 0.1F, 1.0F};
inline constexpr engine::Color kConnected{0.0F, 1.0F, 0.596F, 1.0F};
inline constexpr engine::Color kDisconnected{0.85F, 0.35F, 0.15F, 1.0F};
inline constexpr engine::Color kLeaveIdle{0.18F, 0.1F, 0.1F, 1.0F};
inline constexpr engine::Color kLeaveHovered{0.3F, 0.14F, 0.14F, 1.0F};
inline constexpr engine::Color kLeavePressed{0.12F, 0.07F, 0.07F, 1.0F};
inline constexpr engine::Color kHelpGrey{0.45F, 0.45F, 0.45F, 1.0F};

// The network line before the first statistics arrive.
inline constexpr const char* kConnectingStats = "-- fps  --ms  Connecting...";

// The bar's fill share and colour, and its label, for these hit points: the share is
// hp / max_hp clamped to [0, 1] (1 when max_hp is below 1); low at 0.3 and below. The label is
// "{hp}/{max_hp}" unclamped.
struct HpBarLook {
    float ratio = 1.0F;
    engine::Color color = kHpHealthy;
    std::string label;
};
[[nodiscard]] HpBarLook hp_bar_look(const LocalPlayerHp& hp);

// The bottom help line: each rebindable action named by its bound key's label.
[[nodiscard]] std::array<std::string, 6> help_texts(const KeyBindings& bindings);

// "14 60fps  32ms  Connected" when connected, else "-- fps  --ms  Disconnected".
[[nodiscard]] std::string stats_line(const NetStats& stats);

// Exit from the world: removes the HUD tree.
void despawn_hud(engine::Query<engine::Entity, engine::With<HudRoot>> roots,
                 engine::Commands commands);

// Rewrites the network line whenever NetStats was written: the text only when it differs, the
// colour every time.
void update_stats_text(engine::Res<NetStats> stats,
                       engine::Query<engine::Text&, engine::With<StatsText>> texts);

}  // namespace ui

// Entry into the world: builds the HUD tree with the bar drawn for LocalPlayerHp.
void spawn_world_hud(engine::Commands commands, engine::Res<LocalPlayerHp> hp,
                     engine::Option<engine::Res<KeyBindings>> bindings);
// Rewrites the help line whenever the key bindings were written.
void update_help_texts(engine::Option<engine::Res<KeyBindings>> bindings,
                       engine::Query<engine::Text&, const ui::HelpText&> texts);

// Redraws the bar's fill and label whenever LocalPlayerHp was written.
void update_hp_bar(
    engine::Res<LocalPlayerHp> hp,
    engine::Query<engine::Node&, engine::BackgroundColor&, engine::With<ui::HpBarHudFill>> fills,
    engine::Query<engine::Text&, engine::With<ui::HpBarHudLabel>> labels);

// Each new press of "Leave World" sends one LeaveWorld.
void handle_leave_world_btn(
    engine::Query<const engine::Interaction&, engine::With<ui::LeaveWorldBtn>,
                  engine::Changed<engine::Interaction>>
        buttons,
    engine::ResMut<ServerSender> sender);

// Registers the HUD's entry and exit systems and its four per-frame systems (in the world only).
struct UiPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::plugins
