#include "client/plugins/ui.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "client/state.hpp"
#include "common/protocol.hpp"

namespace client::plugins {

using engine::Val;

namespace ui {

HpBarLook hp_bar_look(const LocalPlayerHp& hp) {
    HpBarLook look;
    if (hp.max_hp >= 1) {
        look.ratio =
            std::clamp(static_cast<float>(hp.hp) / static_cast<float>(hp.max_hp), 0.0F, 1.0F);
    }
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
    const std::string line = stats_line(*stats);
    const engine::Color color = stats->connected ? kConnected : kDisconnected;
    for (engine::Mut<engine::Text> text : texts) {
        if (text.read().sections.empty()) {
            continue;
        }
        if (text.read().sections[0].value != line) {
            text->sections[0].value = line;
        }
        text->sections[0].color = color;
    }
}

}  // namespace ui

namespace {

engine::Text text_of(std::string value, float size, engine::Color color) {
    return engine::Text::from_section(std::move(value), size, color);
}

}  // namespace

std::array<std::string, 6> ui::help_texts(const KeyBindings& bindings) {
    const auto key = [&](Action action) { return key_label(bindings.get(action)); };
    return {"WASD  Move",
            "Q / E  Rotate",
            fmt::format("{} / {}  Ability", key(Action::Ability1), key(Action::Ability2)),
            fmt::format("{}  Character", key(Action::ToggleCharacterPane)),
            "Click  Attack",
            fmt::format("{}  Interact", key(Action::Interact))};
}

namespace {}  // namespace

void spawn_world_hud(engine::Commands commands, engine::Res<LocalPlayerHp> hp,
                     engine::Option<engine::Res<KeyBindings>> bindings) {
    const ui::HpBarLook look = ui::hp_bar_look(*hp);

    engine::Node root;
    root.width = Val::percent(100.0F);
    root.height = Val::percent(100.0F);
    root.flex_direction = engine::FlexDirection::Column;
    root.justify_content = engine::JustifyContent::SpaceBetween;

    engine::Node top;
    top.width = Val::percent(100.0F);
    top.height = Val::px(36.0F);
    top.padding = engine::UiRect::horizontal(Val::px(12.0F));
    top.column_gap = Val::px(16.0F);
    top.align_items = engine::AlignItems::Center;
    top.justify_content = engine::JustifyContent::SpaceBetween;

    engine::Node container;
    container.width = Val::px(180.0F);
    container.height = Val::px(18.0F);
    container.padding = engine::UiRect::all(Val::px(2.0F));
    container.align_items = engine::AlignItems::Center;
    container.justify_content = engine::JustifyContent::Center;

    engine::Node inner;
    inner.width = Val::percent(100.0F);
    inner.height = Val::percent(100.0F);
    inner.align_items = engine::AlignItems::Center;
    inner.justify_content = engine::JustifyContent::Center;

    engine::Node fill;
    fill.position_type = engine::PositionType::Absolute;
    fill.left = Val::px(0.0F);
    fill.top = Val::px(0.0F);
    fill.bottom = Val::px(0.0F);
    fill.width = Val::percent(look.ratio * 100.0F);

    engine::Node leave;
    leave.padding = engine::UiRect::axes(Val::px(12.0F), Val::px(5.0F));

    engine::Node bottom;
    bottom.width = Val::percent(100.0F);
    bottom.height = Val::px(kHelpBarHeight);
    bottom.padding = engine::UiRect::horizontal(Val::px(12.0F));
    bottom.column_gap = Val::px(20.0F);
    bottom.align_items = engine::AlignItems::Center;

    commands.spawn(ui::HudRoot{}, root).with_children([&](engine::ChildBuilder& hud) {
        hud.spawn(top, engine::BackgroundColor{ui::kBarBackground})
            .with_children([&](engine::ChildBuilder& bar) {
                bar.spawn(ui::StatsText{}, text_of(ui::kConnectingStats, 13.0F, ui::kConnected));
                // The movable widget: it takes hover for the edit mode but lets presses through.
                bar.spawn(HudWidgetMarker{HudWidget::HpBarHud}, container,
                          engine::BackgroundColor{ui::kHpContainerBackground},
                          engine::Interaction::None, engine::FocusPolicy::Pass)
                    .with_children([&](engine::ChildBuilder& c) {
                        c.spawn(inner).with_children([&](engine::ChildBuilder& in) {
                            in.spawn(ui::HpBarHudFill{}, fill, engine::BackgroundColor{look.color});
                            in.spawn(ui::HpBarHudLabel{},
                                     text_of(look.label, 11.0F, engine::colors::kWhite));
                        });
                    });
                bar.spawn(ui::LeaveWorldBtn{}, engine::Button{}, leave,
                          engine::BackgroundColor{ui::kLeaveIdle}, engine::Interaction::None)
                    .with_children([](engine::ChildBuilder& b) {
                        b.spawn(text_of("Leave World", 13.0F, engine::colors::kWhite));
                    });
            });
        hud.spawn(bottom, engine::BackgroundColor{ui::kBarBackground})
            .with_children([&](engine::ChildBuilder& bar) {
                std::uint8_t index = 0;
                for (std::string& help : ui::help_texts(bindings ? **bindings : KeyBindings{})) {
                    bar.spawn(ui::HelpText{index++},
                              text_of(std::move(help), 12.0F, ui::kHelpGrey));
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
        if (marker.index < help.size() && !text.read().sections.empty() &&
            text.read().sections[0].value != help[marker.index]) {
            text->sections[0].value = help[marker.index];
        }
    }
}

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
    for (const engine::Interaction interaction : buttons) {
        if (interaction == engine::Interaction::Pressed) {
            // A full or closed queue drops it; the next press sends again.
            (void)sender->tx.try_send(common::client_msg::LeaveWorld{});
        }
    }
}

void update_leave_btn_color(
    engine::Query<const engine::Interaction&, engine::BackgroundColor&,
                  engine::With<ui::LeaveWorldBtn>, engine::Changed<engine::Interaction>>
        buttons) {
    for (auto [interaction, background] : buttons) {
        constexpr ButtonColors kLeaveColors{ui::kLeaveIdle, ui::kLeaveHovered, ui::kLeavePressed};
        background->color = kLeaveColors.pick(interaction);
    }
}

void UiPlugin::build(engine::App& app) const {
    app.add_systems<spawn_world_hud>(engine::OnEnter(GameState::InWorld));
    app.add_systems<ui::despawn_hud>(engine::OnExit(GameState::InWorld));
    app.add_systems(engine::Update, engine::group(engine::system<update_hp_bar>(),
                                                  engine::system<update_help_texts>(),
                                                  engine::system<handle_leave_world_btn>(),
                                                  engine::system<update_leave_btn_color>(),
                                                  engine::system<ui::update_stats_text>())
                                        .run_if(in_world()));
}

}  // namespace client::plugins
