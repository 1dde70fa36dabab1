#pragma once

// The character pane: an overlay over the inn or the world with the character in play (name,
// class, level and experience, four stats and the class's abilities) and a button that opens the
// talent change panel. Built hidden on entering the inn or the world, removed on leaving.

#include <cstdint>
#include <string>

#include "client/plugins/settings.hpp"
#include "client/plugins/talent_select.hpp"
#include "client/shared.hpp"
#include "engine/app/prelude.hpp"
#include "engine/ui/node.hpp"

namespace client::plugins {

// Whether the pane is shown. Player input flips it with the pane key; the pane applies it.
struct CharacterPaneVisible {
    bool visible = false;
};

// Nodes of the pane.
struct CharPaneRoot {};
struct CharPaneNameText {};
struct CharPaneClassText {};
struct CharPaneLevelText {};
struct CharPaneXpText {};
struct CharPaneXpFill {};
struct CharPaneAtkText {};
struct CharPaneDefText {};
struct CharPaneHpText {};
struct CharPaneSpdText {};
struct CharPaneAbilitiesContent {};
struct ChangeTalentsBtn {};
struct CharPaneCloseHint {};

inline constexpr int kCharacterPaneStackingIndex = 50;
// The experience that fills the bar.
inline constexpr std::uint64_t XP_PER_LEVEL = 50;

// The bar's share from 0 to 1: xp / 50, at most 1; always 1 above level 9998.
[[nodiscard]] float xp_fraction(std::uint64_t xp, std::uint32_t level);
// "73 / 50 XP".
[[nodiscard]] std::string xp_label(std::uint64_t xp);

struct CharacterPanePlugin {
    void build(engine::App& app) const;
};

// On entering InInn or InWorld, in this order with the commands applied in between.
void spawn_pane(engine::Commands commands, engine::Res<LocalCharacter> character,
                engine::Option<engine::Res<KeyBindings>> bindings);
// Names the bound pane key in the "[ B ] close" hint whenever the key bindings were written.
void refresh_close_hint(engine::Option<engine::Res<KeyBindings>> bindings,
                        engine::Query<engine::Text&, engine::With<CharPaneCloseHint>> hint);
void refresh_stats(engine::Res<LocalCharacter> character,
                   engine::Query<engine::Text&, engine::With<CharPaneNameText>> name,
                   engine::Query<engine::Text&, engine::With<CharPaneClassText>> class_text,
                   engine::Query<engine::Text&, engine::With<CharPaneLevelText>> level,
                   engine::Query<engine::Text&, engine::With<CharPaneXpText>> xp,
                   engine::Query<engine::Text&, engine::With<CharPaneAtkText>> atk,
                   engine::Query<engine::Text&, engine::With<CharPaneDefText>> def,
                   engine::Query<engine::Text&, engine::With<CharPaneHpText>> hp,
                   engine::Query<engine::Text&, engine::With<CharPaneSpdText>> spd,
                   engine::Query<engine::Node&, engine::With<CharPaneXpFill>> xp_fill);
void refresh_abilities_section_forced(
    engine::Res<LocalCharacter> character,
    engine::Query<engine::Entity, engine::With<CharPaneAbilitiesContent>> content,
    engine::Commands commands);

// On leaving InInn or InWorld.
void despawn_pane(engine::Commands commands,
                  engine::Query<engine::Entity, engine::With<CharPaneRoot>> roots);

// Per frame in InInn and InWorld.
void toggle_visibility(engine::Res<CharacterPaneVisible> visible,
                       engine::Query<engine::Node&, engine::With<CharPaneRoot>> roots);
void refresh_abilities_section(
    engine::Res<LocalCharacter> character,
    engine::Query<engine::Entity, engine::With<CharPaneAbilitiesContent>> content,
    engine::Commands commands);
void handle_change_talents_btn(
    engine::ResMut<TalentSelectVisible> talents_visible,
    engine::Query<const engine::Interaction&, engine::Changed<engine::Interaction>,
                  engine::With<ChangeTalentsBtn>>
        buttons);

}  // namespace client::plugins
