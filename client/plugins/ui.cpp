/*
 * Draws the HUD shown inside a world and keeps it current. spawn_world_hud builds the whole tree
 * once, on entry, and tags the parts that change later with marker components; the refresh systems
 * find those parts by marker and rewrite them in place. Their data comes from shared resources,
 * and a refresh does nothing unless its resource was written. The health bar and the help line use
 * the same helper for the first drawing as for later ones, so the two cannot drift apart. On exit
 * the tree is removed from its root.
 */
#include "client/plugins/ui.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "client/state.hpp"
#include "client/ui_kit.hpp"
#include "common/protocol.hpp"

namespace client::plugins {

using engine::Val;

namespace ui {

// The label takes the raw numbers while the share is clamped: 150 of 100 fills the bar exactly and
// still reads "150/100", and -5 of 100 gives an empty bar in the low colour.
HpBarLook hp_bar_look(const LocalPlayerHp& hp) {
    HpBarLook look;
    // Guards the division. Hit points of 0/0, the defaults of LocalPlayerHp, keep the initial
    // ratio of 1 and show a full, healthy bar labelled "0/0".
    if (hp.max_hp >= 1) {
        look.ratio =
            std::clamp(static_cast<float>(hp.hp) / static_cast<float>(hp.max_hp), 0.0F, 1.0F);
    }
    // The limit itself counts as low: 30 of 100 is drawn in kHpLow, 31 of 100 in kHpHealthy.
    look.color = look.ratio <= 0.3F ? kHpLow : kHpHealthy;
    look.label = fmt::format("{}/{}", hp.hp, hp.max_hp);
    return look;
}

std::string stats_line(const NetStats& stats) {
    if (!stats.connected) {
        return "-- fps  --ms  Disconnected";
    }
    return fmt::format("{} {}fps  {}ms  Connected", common::PROTOCOL_VERSION, stats.fps,
                       stats.rtt_ms);
}

// The bars, texts and button are all descendants of the HudRoot entity, so one recursive despawn
// takes them along; a part spawned outside that root would stay behind.
void despawn_hud(engine::Query<engine::Entity, engine::With<HudRoot>> roots,
                 engine::Commands commands) {
    for (const engine::Entity e : roots) {
        commands.entity(e).despawn_recursive();
    }
}

void update_stats_text(engine::Res<NetStats> stats,
                       engine::Query<engine::Text&, engine::With<StatsText>> texts) {
    if (!stats.is_changed()) {
        return;
    }
    // Built once before the loop, as the line and its colour are the same for all matching texts.
    const std::string line = stats_line(*stats);
    const engine::Color color = stats->connected ? kConnected : kDisconnected;
    for (engine::Mut<engine::Text> text : texts) {
        // Both writes below index section 0, which a text without sections does not have.
        if (text.read().sections.empty()) {
            continue;
        }
        if (text.read().sections[0].value != line) {
            text->sections[0].value = line;
        }
        // Set outside the comparison, so the colour follows the connection state whether or not
        // the words changed.
        text->sections[0].color = color;
    }
}

}  // namespace ui

// The position in this array is the link to the screen: HelpText::index holds it, and
// update_help_texts looks its string up by it. Only the bindable actions go through key_label; the
// movement, rotation and attack texts are fixed.
std::array<std::string, 6> ui::help_texts(const KeyBindings& bindings) {
    const auto key = [&](Action action) { return key_label(bindings.get(action)); };
    return {"WASD  Move",
            "Q / E  Rotate",
            fmt::format("{} / {}  Ability", key(Action::Ability1), key(Action::Ability2)),
            fmt::format("{}  Character", key(Action::ToggleCharacterPane)),
            "Click  Attack",
            fmt::format("{}  Interact", key(Action::Interact))};
}

void spawn_world_hud(engine::Commands commands, engine::Res<LocalPlayerHp> hp,
                     engine::Option<engine::Res<KeyBindings>> bindings) {
    // Computed before the tree is built, because the nested builders below capture it by
    // reference. If the hit points are written later, update_hp_bar redraws the same entities.
    const ui::HpBarLook look = ui::hp_bar_look(*hp);
    using engine::AlignItems;
    using engine::JustifyContent;

    // A full-screen column with SpaceBetween and two children: the first bar ends up at the top
    // edge, the second at the bottom.
    kit::panel(commands,
               {.width = kit::percent(100.0F),
                .height = kit::percent(100.0F),
                .flex_direction = engine::FlexDirection::Column,
                .justify_content = JustifyContent::SpaceBetween},
               ui::HudRoot{})
        .with_children([&](engine::ChildBuilder& hud) {
            kit::panel(hud, {.width = kit::percent(100.0F),
                             .height = 36.0F,
                             .padding = kit::Edges::horizontal(12.0F),
                             .justify_content = JustifyContent::SpaceBetween,
                             .align_items = AlignItems::Center,
                             .column_gap = 16.0F,
                             .background = ui::kBarBackground})
                .with_children([&](engine::ChildBuilder& bar) {
                    // Starts with the connecting text, which stays until update_stats_text first
                    // sees NetStats as changed.
                    bar.spawn(ui::StatsText{}, kit::text(ui::kConnectingStats,
                                                         {.size = 13.0F, .color = ui::kConnected}));
                    // The movable widget: it takes hover for the edit mode but lets presses
                    // through.
                    kit::panel(bar,
                               {.width = 180.0F,
                                .height = 18.0F,
                                .padding = 2.0F,
                                .justify_content = JustifyContent::Center,
                                .align_items = AlignItems::Center,
                                .background = ui::kHpContainerBackground},
                               HudWidgetMarker{HudWidget::HpBarHud}, engine::Interaction::None,
                               engine::FocusPolicy::Pass)
                        .with_children([&](engine::ChildBuilder& c) {
                            // Gives the fill a parent of its own inside the container's padding,
                            // so that its percentage width is taken from this inner area and a
                            // full bar leaves the border visible.
                            kit::panel(c, {.width = kit::percent(100.0F),
                                           .height = kit::percent(100.0F),
                                           .justify_content = JustifyContent::Center,
                                           .align_items = AlignItems::Center})
                                .with_children([&](engine::ChildBuilder& in) {
                                    // Absolute placement takes the fill out of the row, so its
                                    // changing width does not push the centred label aside. Pinned
                                    // on the left, it shrinks from the right: a ratio of 0.25
                                    // gives 25 percent of the width.
                                    kit::panel(in,
                                               {.position_type = engine::PositionType::Absolute,
                                                .left = 0.0F,
                                                .top = 0.0F,
                                                .bottom = 0.0F,
                                                .width = kit::percent(look.ratio * 100.0F),
                                                .background = look.color},
                                               ui::HpBarHudFill{});
                                    in.spawn(ui::HpBarHudLabel{},
                                             kit::text(look.label, {.size = 11.0F}));
                                });
                        });
                    kit::button(bar,
                                {.layout = {.padding = {12.0F, 5.0F}},
                                 .tint = kit::ButtonTint{ui::kLeaveIdle, ui::kLeaveHovered,
                                                         ui::kLeavePressed},
                                 .label = "Leave World",
                                 .text = {.size = 13.0F}},
                                ui::LeaveWorldBtn{}, engine::Interaction::None);
                });
            kit::panel(hud, {.width = kit::percent(100.0F),
                             .height = kHelpBarHeight,
                             .padding = kit::Edges::horizontal(12.0F),
                             .align_items = AlignItems::Center,
                             .column_gap = 20.0F,
                             .background = ui::kBarBackground})
                .with_children([&](engine::ChildBuilder& bar) {
                    std::uint8_t index = 0;
                    // Without a KeyBindings resource the default bindings name the keys. The
                    // returned array owns its strings, so they can be moved into the texts.
                    for (std::string& help :
                         ui::help_texts(bindings ? **bindings : KeyBindings{})) {
                        bar.spawn(
                            ui::HelpText{index++},
                            kit::text(std::move(help), {.size = 12.0F, .color = ui::kHelpGrey}));
                    }
                });
        });
}

void update_help_texts(engine::Option<engine::Res<KeyBindings>> bindings,
                       engine::Query<engine::Text&, const ui::HelpText&> texts) {
    if (!bindings || !(*bindings).is_changed()) {
        return;
    }
    const std::array<std::string, 6> help = ui::help_texts(**bindings);
    for (auto [text, marker] : texts) {
        // The index is checked against the array before it is used, and the string is copied only
        // when the label really differs.
        if (marker.index < help.size() && !text.read().sections.empty() &&
            text.read().sections[0].value != help[marker.index]) {
            text->sections[0].value = help[marker.index];
        }
    }
}

// Fill and label are separate entities, hence two queries. Both are drawn from one look, so width,
// colour and numbers agree within a frame.
void update_hp_bar(
    engine::Res<LocalPlayerHp> hp,
    engine::Query<engine::Node&, engine::BackgroundColor&, engine::With<ui::HpBarHudFill>> fills,
    engine::Query<engine::Text&, engine::With<ui::HpBarHudLabel>> labels) {
    if (!hp.is_changed()) {
        return;
    }
    const ui::HpBarLook look = ui::hp_bar_look(*hp);
    for (auto [node, background] : fills) {
        node->width = Val::percent(look.ratio * 100.0F);
        background->color = look.color;
    }
    for (engine::Mut<engine::Text> text : labels) {
        if (!text.read().sections.empty()) {
            text->sections[0].value = look.label;
        }
    }
}

void handle_leave_world_btn(
    engine::Query<const engine::Interaction&, engine::With<ui::LeaveWorldBtn>,
                  engine::Changed<engine::Interaction>>
        buttons,
    engine::ResMut<ServerSender> sender) {
    // The Changed filter lets a button through only when its Interaction was written, so holding
    // it down does not send again. Hovering and releasing are changes too, which is why the value
    // is still compared with Pressed.
    for (const engine::Interaction interaction : buttons) {
        if (interaction == engine::Interaction::Pressed) {
            // A full or closed queue drops it; the next press sends again.
            (void)sender->tx.try_send(common::client_msg::LeaveWorld{});
        }
    }
}

void UiPlugin::build(engine::App& app) const {
    app.add_systems<spawn_world_hud>(engine::OnEnter(GameState::InWorld));
    app.add_systems<ui::despawn_hud>(engine::OnExit(GameState::InWorld));
    // The four systems need no order among themselves: the three that redraw write to entities
    // with different markers, and the fourth only queues a message.
    app.add_systems(engine::Update, engine::group(engine::system<update_hp_bar>(),
                                                  engine::system<update_help_texts>(),
                                                  engine::system<handle_leave_world_btn>(),
                                                  engine::system<ui::update_stats_text>())
                                        .run_if(in_world()));
    kit::add_button_tints(app);
}

}  // namespace client::plugins
