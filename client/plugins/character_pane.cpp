/*
 * Shows the local character on an overlay: name, class, level, XP bar, four stats and a row per
 * ability. Entering InWorld or InInn spawns the tree filled from LocalCharacter, and leaving the
 * state despawns it; in between, showing and hiding only switches the root's display. Marker
 * components tie the two halves together: spawning tags the nodes, and the per-frame systems find
 * them by the tag and write what differs. Spawn and refresh share the same small text helpers, so
 * both give the same wording. Ability rows are the exception, since they are thrown away and
 * rebuilt as a whole.
 */
#include "client/plugins/character_pane.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "client/plugins/settings.hpp"
#include "client/plugins/talent_rows.hpp"
#include "client/ui_kit.hpp"
#include "common/models.hpp"

namespace client::plugins {

using engine::Val;

namespace {

namespace colors = screen_colors;

constexpr engine::Color kVeil = engine::Color::rgba(0.0F, 0.0F, 0.0F, 0.72F);
constexpr engine::Color kPanelColor = engine::Color::rgba(0.03F, 0.09F, 0.08F, 0.97F);
constexpr engine::Color kClassColor = engine::Color::rgb(1.0F, 0.82F, 0.2F);
constexpr engine::Color kCellColor = engine::Color::rgba(0.0F, 0.14F, 0.12F, 0.9F);
constexpr engine::Color kButtonHovered = engine::Color::rgba(0.0F, 0.22F, 0.19F, 0.9F);
constexpr engine::Color kDividerColor = engine::Color::rgba(0.3F, 0.3F, 0.3F, 0.5F);
constexpr engine::Color kXpTrackColor = engine::Color::rgb(0.08F, 0.08F, 0.08F);
constexpr engine::Color kXpFillColor = engine::Color::rgb(0.55F, 0.35F, 0.85F);
constexpr engine::Color kBadgeColor = engine::Color::rgba(0.0F, 0.0F, 0.0F, 0.5F);
constexpr engine::Color kActiveLabel = colors::kAccent;
constexpr engine::Color kPassiveLabel = engine::Color::rgb(0.0F, 0.55F, 0.4F);

// The last level at which the bar still follows the XP: 9998 shows its real fraction, 9999 and up
// a full bar.
constexpr std::uint32_t kMaxBarLevel = 9998;

// The name is cut before the number is added, so the number stays whole. Padding goes to four
// digits: "Arin" with 7 gives "Arin#0007".
std::string name_text(const LocalCharacter& c) {
    return fmt::format("{}#{:04}", cut_for_display(c.name), c.discriminator);
}
// The enum value is used directly as the index into the name table, so the names must stand in the
// order of the values, counted from 0, and the class must be one that has a name.
std::string class_text(const LocalCharacter& c) {
    return std::string(
        common::enum_names(common::CharacterClass{})[static_cast<std::size_t>(c.character_class)]);
}
std::string close_hint(const engine::Option<engine::Res<KeyBindings>>& bindings) {
    // The two branches differ in kind, so the result is a temporary copy; binding it to a const
    // reference keeps it alive to the end of the function. Without a KeyBindings resource the
    // default key is shown.
    const KeyBindings& b = bindings ? **bindings : KeyBindings{};
    return fmt::format("[ {} ] close", key_label(b.get(Action::ToggleCharacterPane)));
}
std::string level_text(const LocalCharacter& c) { return fmt::format("Level {}", c.level); }
std::string atk_text(const LocalCharacter& c) { return fmt::format("{}", c.stats.atk); }
std::string def_text(const LocalCharacter& c) { return fmt::format("{}", c.stats.def); }
std::string hp_text(const LocalCharacter& c) {
    return fmt::format("{}/{}", c.stats.hp, c.stats.max_hp);
}
// One decimal, so 3.11 and 3.14 both read "3.1" and a change between them leaves the text node
// untouched.
std::string spd_text(const LocalCharacter& c) { return fmt::format("{:.1f}", c.stats.spd); }
// Turns the 0 to 1 fraction into a share of the track's width: 0.25 gives 25 percent.
Val xp_width(const LocalCharacter& c) { return Val::percent(100.0F * xp_fraction(c.xp, c.level)); }

// A row whose free space goes between its children.
kit::Style spread_row(bool centred) {
    return {.justify_content = engine::JustifyContent::SpaceBetween,
            .align_items = centred ? engine::AlignItems::Center : engine::AlignItems::Stretch};
}

// Only the value label gets the Marker; the caption is fixed. Use a given Marker for one cell
// only, because set_text looks its node up with single().
template <class Marker>
void stat_cell(engine::ChildBuilder& row, const char* label, std::string value) {
    kit::panel(row, {.min_width = 72.0F,
                     .padding = 8.0F,
                     .flex_direction = engine::FlexDirection::Column,
                     .align_items = engine::AlignItems::Center,
                     .background = kCellColor})
        .with_children([&](engine::ChildBuilder& c) {
            kit::label(c, label, {.size = 11.0F, .color = colors::kGreyText});
            kit::label(c, std::move(value), {.size = 18.0F, .color = colors::kLightText}, Marker{});
        });
}

void divider(engine::ChildBuilder& panel) {
    kit::panel(panel, {.width = kit::percent(100.0F), .height = 1.0F, .background = kDividerColor});
}

// Passive leaves the switch and shares the final return, which also covers a value outside the
// enum. With no default case, a compiler that checks switches can point out a slot added later.
std::pair<const char*, engine::Color> slot_badge(common::AbilitySlot slot) {
    switch (slot) {
        case common::AbilitySlot::AutoAttack:
            return {"LMB", colors::kAutoAttackLabel};
        case common::AbilitySlot::Active1:
            return {"[1]", kActiveLabel};
        case common::AbilitySlot::Active2:
            return {"[2]", kActiveLabel};
        case common::AbilitySlot::Passive:
            break;
    }
    return {"PASSIVE", kPassiveLabel};
}

// Only appends rows, in the order resolved_abilities gives them. The caller has to empty the
// container first, as rebuild_rows does, or the old rows would stay above the new ones.
void rebuild_abilities_content(engine::ChildBuilder& content, const LocalCharacter& character) {
    for (const common::Ability& ability :
         common::resolved_abilities(character.character_class, character.ability_talents)) {
        // A plain variable, not a structured binding: clang 14 cannot capture those in lambdas.
        const auto badge_look = slot_badge(ability.slot);
        kit::panel(content, {.padding = 8.0F,
                             .align_items = engine::AlignItems::Center,
                             .column_gap = 12.0F,
                             .background = kCellColor})
            .with_children([&](engine::ChildBuilder& r) {
                // Short badges such as "[1]" ask for the same width as "PASSIVE", so that the
                // names beside them line up.
                kit::panel(r, {.width = 54.0F,
                               .padding = {4.0F, 2.0F},
                               .justify_content = engine::JustifyContent::Center,
                               .align_items = engine::AlignItems::Center,
                               .background = kBadgeColor})
                    .with_children([&](engine::ChildBuilder& b) {
                        kit::label(b, badge_look.first,
                                   {.size = 12.0F, .color = badge_look.second});
                    });
                kit::panel(r, {.flex_direction = engine::FlexDirection::Column, .row_gap = 2.0F})
                    .with_children([&](engine::ChildBuilder& c) {
                        kit::label(c, ability.name, {.size = 14.0F, .color = colors::kLightText});
                        kit::label(c, ability.description,
                                   {.size = 11.0F, .color = colors::kGreyText});
                    });
            });
    }
}

// Replaces the first section's text of the only node in `nodes`; written only when it differs,
// so an unchanged text is not laid out and drawn again.
template <class Marker>
void set_text(engine::Query<engine::Text&, engine::With<Marker>>& nodes, const std::string& value) {
    engine::Mut<engine::Text> node = nodes.single();
    // The order of the tests matters: the node must exist before it is read, and front() on an
    // empty list is undefined. Looking goes through read(), so that only the assignment below
    // counts as a write.
    if (!node || node.read().sections.empty() || node.read().sections.front().value == value) {
        return;
    }
    node->sections.front().value = value;
}

void rebuild_rows(const LocalCharacter& character,
                  engine::Query<engine::Entity, engine::With<CharPaneAbilitiesContent>>& content,
                  engine::Commands& commands) {
    const auto target = content.single();
    if (!target) {
        return;
    }
    // Old rows go before new ones are added; the other way round, the new rows would be removed as
    // well. The container itself stays, so its marker can be found again at the next rebuild.
    commands.entity(*target).despawn_descendants().with_children(
        [&](engine::ChildBuilder& rows) { rebuild_abilities_content(rows, character); });
}

}  // namespace

// Gives the filled part of the XP bar, from 0 to 1. An XP of half XP_PER_LEVEL gives 0.5, and
// twice XP_PER_LEVEL is capped at 1. Above kMaxBarLevel the XP is not looked at.
float xp_fraction(std::uint64_t xp, std::uint32_t level) {
    if (level > kMaxBarLevel) {
        return 1.0F;
    }
    // Both sides become float before dividing; an integer division would give 0 for every
    // unfinished level.
    return std::min(static_cast<float>(xp) / static_cast<float>(XP_PER_LEVEL), 1.0F);
}

// Prints the XP as it is, without the cap that xp_fraction puts on the bar.
std::string xp_label(std::uint64_t xp) { return fmt::format("{} / {} XP", xp, XP_PER_LEVEL); }

// Builds the whole tree with its current values, except for the ability rows. Their container is
// left empty here and is filled by refresh_abilities_section_forced, which therefore has to run
// afterwards.
void spawn_pane(engine::Commands commands, engine::Res<LocalCharacter> character,
                engine::Option<engine::Res<KeyBindings>> bindings) {
    const LocalCharacter& c = *character;

    // Keeps its size in the header, whatever the name beside it takes.
    const engine::Node fixed = kit::node({.flex_shrink = 0.0F});
    kit::Style header = spread_row(true);
    // Free space normally parts the children; the gap still keeps them 12 apart when a long name
    // uses all of it up.
    header.column_gap = 12.0F;

    // The root carries CharPaneRoot, the tag by which toggle_visibility and despawn_pane find the
    // pane.
    kit::overlay_panel(commands, on_demand_overlay(kVeil), screen_panel(560.0F, kPanelColor),
                       CharPaneRoot{}, engine::GlobalZIndex{kCharacterPaneStackingIndex})
        .with_children([&](engine::ChildBuilder& p) {
            kit::panel(p, header).with_children([&](engine::ChildBuilder& h) {
                // A name too long for the header is cut with an ellipsis; the class
                // and the hint keep their place.
                kit::label(
                    h, name_text(c),
                    {.size = 22.0F, .color = colors::kAccent, .wrap = engine::TextWrap::Ellipsis},
                    CharPaneNameText{});
                // Spawned directly, not through kit::label, so that it can carry the non-shrinking
                // node; the hint below does the same.
                h.spawn(CharPaneClassText{}, fixed,
                        kit::text(class_text(c), {.size = 16.0F, .color = kClassColor}));
                h.spawn(
                    CharPaneCloseHint{}, fixed,
                    kit::text(close_hint(bindings), {.size = 12.0F, .color = colors::kGreyText}));
            });
            divider(p);
            kit::panel(p, {.flex_direction = engine::FlexDirection::Column, .row_gap = 4.0F})
                .with_children([&](engine::ChildBuilder& l) {
                    kit::panel(l, spread_row(false)).with_children([&](engine::ChildBuilder& row) {
                        kit::label(row, level_text(c), {.size = 16.0F, .color = colors::kLightText},
                                   CharPaneLevelText{});
                        kit::label(row, xp_label(c.xp), {.size = 13.0F, .color = colors::kGreyText},
                                   CharPaneXpText{});
                    });
                    kit::panel(l, {.width = kit::percent(100.0F),
                                   .height = 10.0F,
                                   .background = kXpTrackColor})
                        .with_children([&](engine::ChildBuilder& t) {
                            // The width is a percentage of the track around it, so refresh_stats
                            // can update the bar without knowing the track's size.
                            kit::panel(t,
                                       {.width = xp_width(c),
                                        .height = kit::percent(100.0F),
                                        .background = kXpFillColor},
                                       CharPaneXpFill{});
                        });
                });
            divider(p);
            kit::label(p, "STATS", {.size = 12.0F, .color = colors::kGreyText});
            kit::panel(p, {.flex_wrap = engine::FlexWrap::Wrap, .column_gap = 24.0F})
                .with_children([&](engine::ChildBuilder& s) {
                    stat_cell<CharPaneAtkText>(s, "ATK", atk_text(c));
                    stat_cell<CharPaneDefText>(s, "DEF", def_text(c));
                    stat_cell<CharPaneHpText>(s, "HP", hp_text(c));
                    stat_cell<CharPaneSpdText>(s, "SPD", spd_text(c));
                });
            divider(p);
            kit::panel(p, spread_row(true)).with_children([&](engine::ChildBuilder& h) {
                kit::label(h, "ABILITIES", {.size = 12.0F, .color = colors::kGreyText});
                kit::button(h,
                            {.layout = {.padding = {12.0F, 6.0F}},
                             .tint = kit::hover_tint(kCellColor, kButtonHovered),
                             .label = "Change Talents",
                             .text = {.size = 12.0F, .color = colors::kLightText}},
                            ChangeTalentsBtn{});
            });
            kit::panel(p, {.flex_direction = engine::FlexDirection::Column, .row_gap = 8.0F},
                       CharPaneAbilitiesContent{});
        });
}

// Runs each frame without a change test and formats every text anew. The comparison in set_text
// keeps equal values from being written.
void refresh_stats(engine::Res<LocalCharacter> character,
                   engine::Query<engine::Text&, engine::With<CharPaneNameText>> name,
                   engine::Query<engine::Text&, engine::With<CharPaneClassText>> class_text_node,
                   engine::Query<engine::Text&, engine::With<CharPaneLevelText>> level,
                   engine::Query<engine::Text&, engine::With<CharPaneXpText>> xp,
                   engine::Query<engine::Text&, engine::With<CharPaneAtkText>> atk,
                   engine::Query<engine::Text&, engine::With<CharPaneDefText>> def,
                   engine::Query<engine::Text&, engine::With<CharPaneHpText>> hp,
                   engine::Query<engine::Text&, engine::With<CharPaneSpdText>> spd,
                   engine::Query<engine::Node&, engine::With<CharPaneXpFill>> xp_fill) {
    const LocalCharacter& c = *character;
    set_text(name, name_text(c));
    set_text(class_text_node, class_text(c));
    set_text(level, level_text(c));
    set_text(xp, xp_label(c.xp));
    set_text(atk, atk_text(c));
    set_text(def, def_text(c));
    set_text(hp, hp_text(c));
    set_text(spd, spd_text(c));
    if (engine::Mut<engine::Node> fill = xp_fill.single(); fill) {
        const Val width = xp_width(c);
        // The same rule as in set_text: the node is written only for a new width, to spare a
        // needless layout.
        if (fill.read().width != width) {
            fill->width = width;
        }
    }
}

void refresh_close_hint(engine::Option<engine::Res<KeyBindings>> bindings,
                        engine::Query<engine::Text&, engine::With<CharPaneCloseHint>> hint) {
    // The presence test comes first because the resource is optional and must not be dereferenced
    // when absent. In that case the hint keeps the text it was spawned with.
    if (bindings && (*bindings).is_changed()) {
        set_text(hint, close_hint(bindings));
    }
}

// Fills the container of a newly spawned pane without asking whether the character changed. If it
// relied on that test, entering a state with an unchanged character would leave the rows empty
// until the next write.
void refresh_abilities_section_forced(
    engine::Res<LocalCharacter> character,
    engine::Query<engine::Entity, engine::With<CharPaneAbilitiesContent>> content,
    engine::Commands commands) {
    rebuild_rows(*character, content, commands);
}

// Despawns each root together with its children; with no pane present the loop does nothing.
void despawn_pane(engine::Commands commands,
                  engine::Query<engine::Entity, engine::With<CharPaneRoot>> roots) {
    for (const engine::Entity root : roots) {
        commands.entity(root).despawn_recursive();
    }
}

void toggle_visibility(engine::Res<CharacterPaneVisible> visible,
                       engine::Query<engine::Node&, engine::With<CharPaneRoot>> roots) {
    // The display is set only after a write to CharacterPaneVisible, so show or hide the pane
    // through that resource and not on the node.
    if (!visible.is_changed()) {
        return;
    }
    const engine::Display display =
        visible->visible ? engine::Display::Flex : engine::Display::None;
    for (engine::Mut<engine::Node> node : roots) {
        node->display = display;
    }
}

void refresh_abilities_section(
    engine::Res<LocalCharacter> character,
    engine::Query<engine::Entity, engine::With<CharPaneAbilitiesContent>> content,
    engine::Commands commands) {
    // Change is tracked for the resource as a whole, so a write of new XP rebuilds the rows just
    // as new talents do.
    if (!character.is_changed()) {
        return;
    }
    rebuild_rows(*character, content, commands);
}

void handle_change_talents_btn(
    engine::ResMut<TalentSelectVisible> talents_visible,
    engine::Query<const engine::Interaction&, engine::Changed<engine::Interaction>,
                  engine::With<ChangeTalentsBtn>>
        buttons) {
    // The Changed filter yields a button when its interaction changes, so holding it down does not
    // reopen the panel each frame. Hovering and releasing also arrive here and are skipped by the
    // Pressed test.
    for (const engine::Interaction& interaction : buttons) {
        if (interaction == engine::Interaction::Pressed) {
            // Written even when already true: every write (re)opens the panel.
            talents_visible->visible = true;
        }
    }
}

void CharacterPanePlugin::build(engine::App& app) const {
    app.init_resource<CharacterPaneVisible>();
    // Both states get the same enter and exit systems, so going from one to the other removes the
    // old pane and spawns a new one.
    for (const GameState state : {GameState::InWorld, GameState::InInn}) {
        app.add_systems(
            engine::OnEnter(state),
            engine::chain<spawn_pane, refresh_stats, refresh_abilities_section_forced>());
        app.add_systems<despawn_pane>(engine::OnExit(state));
    }
    // Limited to the two states in which a pane exists. None of these systems reads what another
    // one writes, so they need no order among themselves.
    app.add_systems(
        engine::Update,
        engine::group(engine::system<toggle_visibility>(), engine::system<refresh_stats>(),
                      engine::system<refresh_abilities_section>(),
                      engine::system<refresh_close_hint>(),
                      engine::system<handle_change_talents_btn>())
            .run_if(engine::in_state(GameState::InWorld, GameState::InInn)));
    kit::add_button_tints(app);
}

}  // namespace client::plugins
