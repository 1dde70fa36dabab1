#include "client/plugins/character_pane.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "client/plugins/settings.hpp"
#include "client/plugins/talent_rows.hpp"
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

constexpr std::uint32_t kMaxBarLevel = 9998;

engine::Text text(std::string value, float size, engine::Color color) {
    return engine::Text::from_section(std::move(value), size, color);
}

std::string name_text(const LocalCharacter& c) {
    return fmt::format("{}#{:04}", cut_for_display(c.name), c.discriminator);
}
std::string class_text(const LocalCharacter& c) {
    return std::string(
        common::enum_names(common::CharacterClass{})[static_cast<std::size_t>(c.character_class)]);
}
std::string close_hint(const engine::Option<engine::Res<KeyBindings>>& bindings) {
    const KeyBindings& b = bindings ? **bindings : KeyBindings{};
    return fmt::format("[ {} ] close", key_label(b.get(Action::ToggleCharacterPane)));
}
std::string level_text(const LocalCharacter& c) { return fmt::format("Level {}", c.level); }
std::string atk_text(const LocalCharacter& c) { return fmt::format("{}", c.stats.atk); }
std::string def_text(const LocalCharacter& c) { return fmt::format("{}", c.stats.def); }
std::string hp_text(const LocalCharacter& c) {
    return fmt::format("{}/{}", c.stats.hp, c.stats.max_hp);
}
std::string spd_text(const LocalCharacter& c) { return fmt::format("{:.1f}", c.stats.spd); }
Val xp_width(const LocalCharacter& c) { return Val::percent(100.0F * xp_fraction(c.xp, c.level)); }

// A row whose free space goes between its children.
engine::Node spread_row(bool centred) {
    engine::Node n;
    n.justify_content = engine::JustifyContent::SpaceBetween;
    if (centred) {
        n.align_items = engine::AlignItems::Center;
    }
    return n;
}

template <class Marker>
void stat_cell(engine::ChildBuilder& row, const char* label, std::string value) {
    engine::Node cell;
    cell.min_width = Val::px(72.0F);
    cell.padding = engine::UiRect::all(Val::px(8.0F));
    cell.flex_direction = engine::FlexDirection::Column;
    cell.align_items = engine::AlignItems::Center;
    row.spawn(cell, engine::BackgroundColor{kCellColor})
        .with_children([&](engine::ChildBuilder& c) {
            c.spawn(text(label, 11.0F, colors::kGreyText));
            c.spawn(Marker{}, text(std::move(value), 18.0F, colors::kLightText));
        });
}

void divider(engine::ChildBuilder& panel) {
    engine::Node line;
    line.width = Val::percent(100.0F);
    line.height = Val::px(1.0F);
    panel.spawn(line, engine::BackgroundColor{kDividerColor});
}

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

void rebuild_abilities_content(engine::ChildBuilder& content, const LocalCharacter& character) {
    for (const common::Ability& ability :
         common::resolved_abilities(character.character_class, character.ability_talents)) {
        engine::Node row;
        row.align_items = engine::AlignItems::Center;
        row.padding = engine::UiRect::all(Val::px(8.0F));
        row.column_gap = Val::px(12.0F);

        engine::Node badge;
        badge.width = Val::px(54.0F);
        badge.padding = engine::UiRect::axes(Val::px(4.0F), Val::px(2.0F));
        badge.justify_content = engine::JustifyContent::Center;
        badge.align_items = engine::AlignItems::Center;

        engine::Node column;
        column.flex_direction = engine::FlexDirection::Column;
        column.row_gap = Val::px(2.0F);

        // A plain variable, not a structured binding: clang 14 cannot capture those in lambdas.
        const auto badge_look = slot_badge(ability.slot);
        const auto& label = badge_look.first;
        const auto& label_color = badge_look.second;
        content.spawn(row, engine::BackgroundColor{kCellColor})
            .with_children([&](engine::ChildBuilder& r) {
                r.spawn(badge, engine::BackgroundColor{kBadgeColor})
                    .with_children(
                        [&](engine::ChildBuilder& b) { b.spawn(text(label, 12.0F, label_color)); });
                r.spawn(column).with_children([&](engine::ChildBuilder& c) {
                    c.spawn(text(ability.name, 14.0F, colors::kLightText));
                    c.spawn(text(ability.description, 11.0F, colors::kGreyText));
                });
            });
    }
}

// Replaces the first section's text of the only node in `nodes`; written only when it differs,
// so an unchanged text is not laid out and drawn again.
template <class Marker>
void set_text(engine::Query<engine::Text&, engine::With<Marker>>& nodes, const std::string& value) {
    engine::Mut<engine::Text> node = nodes.single();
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
    commands.entity(*target).despawn_descendants().with_children(
        [&](engine::ChildBuilder& rows) { rebuild_abilities_content(rows, character); });
}

}  // namespace

float xp_fraction(std::uint64_t xp, std::uint32_t level) {
    if (level > kMaxBarLevel) {
        return 1.0F;
    }
    return std::min(static_cast<float>(xp) / static_cast<float>(XP_PER_LEVEL), 1.0F);
}

std::string xp_label(std::uint64_t xp) { return fmt::format("{} / {} XP", xp, XP_PER_LEVEL); }

void spawn_pane(engine::Commands commands, engine::Res<LocalCharacter> character,
                engine::Option<engine::Res<KeyBindings>> bindings) {
    const LocalCharacter& c = *character;

    engine::Node root = overlay_root_node();
    root.display = engine::Display::None;
    // Zoomed in, the pane is taller than the window: it starts at its top and scrolls.
    root.overflow = engine::Overflow::scroll_y();

    engine::Node panel;
    panel.width = Val::px(560.0F);
    panel.padding = engine::UiRect::all(Val::px(28.0F));
    panel.flex_direction = engine::FlexDirection::Column;
    panel.row_gap = Val::px(14.0F);

    engine::Node level_block;
    level_block.flex_direction = engine::FlexDirection::Column;
    level_block.row_gap = Val::px(4.0F);

    engine::Node track;
    track.width = Val::percent(100.0F);
    track.height = Val::px(10.0F);

    engine::Node fill;
    fill.width = xp_width(c);
    fill.height = Val::percent(100.0F);

    engine::Node stats_row;
    stats_row.flex_wrap = engine::FlexWrap::Wrap;
    stats_row.column_gap = Val::px(24.0F);

    engine::Node button;
    button.padding = engine::UiRect::axes(Val::px(12.0F), Val::px(6.0F));

    engine::Node fixed;
    fixed.flex_shrink = 0.0F;

    engine::Node header = spread_row(true);
    header.column_gap = Val::px(12.0F);

    engine::Node abilities;
    abilities.flex_direction = engine::FlexDirection::Column;
    abilities.row_gap = Val::px(8.0F);

    commands
        .spawn(CharPaneRoot{}, root, engine::BackgroundColor{kVeil},
               engine::GlobalZIndex{kCharacterPaneStackingIndex})
        .with_children([&](engine::ChildBuilder& r) {
            // The panel takes the pointer: nothing beneath it reacts.
            r.spawn(panel, engine::FocusPolicy::Block, engine::BackgroundColor{kPanelColor})
                .with_children([&](engine::ChildBuilder& p) {
                    p.spawn(header).with_children([&](engine::ChildBuilder& h) {
                        // A name too long for the header is cut with an ellipsis; the class
                        // and the hint keep their place.
                        engine::Text name = text(name_text(c), 22.0F, colors::kAccent);
                        name.wrap = engine::TextWrap::Ellipsis;
                        h.spawn(CharPaneNameText{}, engine::Node{}, std::move(name));
                        h.spawn(CharPaneClassText{}, fixed,
                                text(class_text(c), 16.0F, kClassColor));
                        h.spawn(CharPaneCloseHint{}, fixed,
                                text(close_hint(bindings), 12.0F, colors::kGreyText));
                    });
                    divider(p);
                    p.spawn(level_block).with_children([&](engine::ChildBuilder& l) {
                        l.spawn(spread_row(false)).with_children([&](engine::ChildBuilder& row) {
                            row.spawn(CharPaneLevelText{},
                                      text(level_text(c), 16.0F, colors::kLightText));
                            row.spawn(CharPaneXpText{},
                                      text(xp_label(c.xp), 13.0F, colors::kGreyText));
                        });
                        l.spawn(track, engine::BackgroundColor{kXpTrackColor})
                            .with_children([&](engine::ChildBuilder& t) {
                                t.spawn(CharPaneXpFill{}, fill,
                                        engine::BackgroundColor{kXpFillColor});
                            });
                    });
                    divider(p);
                    p.spawn(text("STATS", 12.0F, colors::kGreyText));
                    p.spawn(stats_row).with_children([&](engine::ChildBuilder& s) {
                        stat_cell<CharPaneAtkText>(s, "ATK", atk_text(c));
                        stat_cell<CharPaneDefText>(s, "DEF", def_text(c));
                        stat_cell<CharPaneHpText>(s, "HP", hp_text(c));
                        stat_cell<CharPaneSpdText>(s, "SPD", spd_text(c));
                    });
                    divider(p);
                    p.spawn(spread_row(true)).with_children([&](engine::ChildBuilder& h) {
                        h.spawn(text("ABILITIES", 12.0F, colors::kGreyText));
                        h.spawn(ChangeTalentsBtn{}, button, engine::Button{},
                                engine::BackgroundColor{kCellColor})
                            .with_children([](engine::ChildBuilder& b) {
                                b.spawn(text("Change Talents", 12.0F, colors::kLightText));
                            });
                    });
                    p.spawn(CharPaneAbilitiesContent{}, abilities);
                });
        });
}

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
        if (fill.read().width != width) {
            fill->width = width;
        }
    }
}

void refresh_close_hint(engine::Option<engine::Res<KeyBindings>> bindings,
                        engine::Query<engine::Text&, engine::With<CharPaneCloseHint>> hint) {
    if (bindings && (*bindings).is_changed()) {
        set_text(hint, close_hint(bindings));
    }
}

void refresh_abilities_section_forced(
    engine::Res<LocalCharacter> character,
    engine::Query<engine::Entity, engine::With<CharPaneAbilitiesContent>> content,
    engine::Commands commands) {
    rebuild_rows(*character, content, commands);
}

void despawn_pane(engine::Commands commands,
                  engine::Query<engine::Entity, engine::With<CharPaneRoot>> roots) {
    for (const engine::Entity root : roots) {
        commands.entity(root).despawn_recursive();
    }
}

void toggle_visibility(engine::Res<CharacterPaneVisible> visible,
                       engine::Query<engine::Node&, engine::With<CharPaneRoot>> roots) {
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
    for (const engine::Interaction& interaction : buttons) {
        if (interaction == engine::Interaction::Pressed) {
            // Written even when already true: every write (re)opens the panel.
            talents_visible->visible = true;
        }
    }
}

void tint_change_talents_btn(
    engine::Query<const engine::Interaction&, engine::BackgroundColor&,
                  engine::Changed<engine::Interaction>, engine::With<ChangeTalentsBtn>>
        buttons) {
    for (auto [interaction, background] : buttons) {
        background->color =
            interaction == engine::Interaction::Hovered ? kButtonHovered : kCellColor;
    }
}

void CharacterPanePlugin::build(engine::App& app) const {
    app.init_resource<CharacterPaneVisible>();
    for (const GameState state : {GameState::InWorld, GameState::InInn}) {
        app.add_systems(
            engine::OnEnter(state),
            engine::chain<spawn_pane, refresh_stats, refresh_abilities_section_forced>());
        app.add_systems<despawn_pane>(engine::OnExit(state));
    }
    app.add_systems(
        engine::Update,
        engine::group(
            engine::system<toggle_visibility>(), engine::system<refresh_stats>(),
            engine::system<refresh_abilities_section>(), engine::system<refresh_close_hint>(),
            engine::system<handle_change_talents_btn>(), engine::system<tint_change_talents_btn>())
            .run_if(engine::in_state(GameState::InWorld, GameState::InInn)));
}

}  // namespace client::plugins
