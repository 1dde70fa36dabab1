#pragma once
// The client's widget kit: a node builder on designated initialisers, panels, labels and
// buttons whose background follows their interaction by one rule.
//
//   kit::panel(p, {.width = 560, .padding = 28, .flex_direction = engine::FlexDirection::Column,
//                  .row_gap = 14, .background = kPanelColor});
//   kit::label(p, "STATS", {.size = 12, .color = kGrey});
//   kit::button(p, {.layout = kit::kMenuButtonLayout, .tint = kColors, .label = "Resume",
//                   .text = {.size = 15, .color = kLabel}}, EscapeBtn::ResumeGame);
//
// Designated initialisers name the fields in declaration order, which is engine::Node's.

#include <optional>
#include <string>
#include <utility>

#include "engine/app/prelude.hpp"
#include "engine/color/color.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ui/node.hpp"

namespace client::kit {

// A length: logical px from a plain number, or any engine::Val (a percentage, auto). Unset, it
// is auto, as engine::Node's lengths are.
struct Length {
    engine::Val val;

    constexpr Length() = default;
    // Implicit on purpose: `.width = 560` reads as px.
    constexpr Length(float px) : val(engine::Val::px(px)) {}
    constexpr Length(engine::Val v) : val(v) {}
};

// Four edges: one px number for all of them, two for horizontal and vertical, or any
// engine::UiRect. Unset, every edge is auto (0 for margins, padding and borders).
struct Edges {
    engine::UiRect rect;

    constexpr Edges() = default;
    constexpr Edges(float all) : rect(engine::UiRect::all(engine::Val::px(all))) {}
    constexpr Edges(float horizontal, float vertical)
        : rect(engine::UiRect::axes(engine::Val::px(horizontal), engine::Val::px(vertical))) {}
    constexpr Edges(engine::UiRect r) : rect(r) {}

    [[nodiscard]] static constexpr Edges top(float px) {
        return {{{}, {}, engine::Val::px(px), {}}};
    }
    [[nodiscard]] static constexpr Edges bottom(float px) {
        return {{{}, {}, {}, engine::Val::px(px)}};
    }
    [[nodiscard]] static constexpr Edges left(float px) {
        return {{engine::Val::px(px), {}, {}, {}}};
    }
    [[nodiscard]] static constexpr Edges right(float px) {
        return {{{}, engine::Val::px(px), {}, {}}};
    }
    [[nodiscard]] static constexpr Edges horizontal(float px) {
        return {engine::UiRect::horizontal(engine::Val::px(px))};
    }
};

[[nodiscard]] constexpr engine::Val percent(float value) { return engine::Val::percent(value); }

// A node's layout and its colours. Every field starts as engine::Node's does; the colours, when
// left unset, are not given to the node at all.
struct Style {
    engine::Display display = engine::Display::Flex;
    engine::PositionType position_type = engine::PositionType::Relative;
    Length left{};
    Length right{};
    Length top{};
    Length bottom{};

    Length width{};
    Length height{};
    Length min_width{};
    Length min_height{};
    Length max_width{};
    Length max_height{};

    Edges margin{};
    Edges padding{};
    Edges border{};

    engine::FlexDirection flex_direction = engine::FlexDirection::Row;
    engine::FlexWrap flex_wrap = engine::FlexWrap::NoWrap;
    engine::JustifyContent justify_content = engine::JustifyContent::Start;
    engine::AlignItems align_items = engine::AlignItems::Stretch;
    engine::AlignSelf align_self = engine::AlignSelf::Auto;
    float flex_grow = 0.0F;
    float flex_shrink = 1.0F;
    Length flex_basis{};
    Length row_gap{};
    Length column_gap{};
    engine::Overflow overflow{};

    std::optional<engine::Color> background{};
    std::optional<engine::Color> border_color{};
};

// The layout part of `style`.
[[nodiscard]] engine::Node node(const Style& style);

// The root of a full-window overlay: absolute, 100 % of the window both ways, its panel centred
// on both axes.
inline constexpr Style kOverlayRoot{.position_type = engine::PositionType::Absolute,
                                    .width = percent(100.0F),
                                    .height = percent(100.0F),
                                    .justify_content = engine::JustifyContent::Center,
                                    .align_items = engine::AlignItems::Center};

// kOverlayRoot on `veil`.
[[nodiscard]] constexpr Style overlay_root(engine::Color veil) {
    Style root = kOverlayRoot;
    root.background = veil;
    return root;
}

// A text's size (logical px before the UI scale), colour and fitting.
struct TextLook {
    float size = 16.0F;
    engine::Color color = engine::colors::kWhite;
    engine::TextWrap wrap = engine::TextWrap::Words;
};

// One run of text.
[[nodiscard]] engine::Text text(std::string value, const TextLook& look);

// A button's background by its interaction: idle, hovered or pressed.
struct ButtonTint {
    engine::Color idle;
    engine::Color hovered;
    engine::Color pressed;

    [[nodiscard]] constexpr engine::Color pick(engine::Interaction interaction) const {
        switch (interaction) {
            case engine::Interaction::Pressed:
                return pressed;
            case engine::Interaction::Hovered:
                return hovered;
            case engine::Interaction::None:
                break;
        }
        return idle;
    }
};

// A button that lights up under the pointer and shows its idle colour while pressed.
[[nodiscard]] constexpr ButtonTint hover_tint(engine::Color idle, engine::Color hovered) {
    return {idle, hovered, idle};
}

// A button: its layout, the tint its background follows (none: the background stays as built),
// and an optional one-line label centred by the layout.
struct ButtonStyle {
    // Its background is the one the button is built with; unset, the tint's idle colour.
    Style layout{};
    std::optional<ButtonTint> tint{};
    std::string label{};
    TextLook text{};
};

// A menu panel's button: 220 × 42 px with its label centred.
inline constexpr Style kMenuButtonLayout{.width = 220.0F,
                                         .height = 42.0F,
                                         .justify_content = engine::JustifyContent::Center,
                                         .align_items = engine::AlignItems::Center};

// The tint rule: every button with a ButtonTint takes the colour of its interaction whenever
// that changes (and once when it is built).
void tint_buttons(engine::Query<const engine::Interaction&, const ButtonTint&,
                                engine::BackgroundColor&, engine::Changed<engine::Interaction>>
                      buttons);

// Registers tint_buttons in Update, once however many plugins ask.
void add_button_tints(engine::App& app);

namespace detail {
void add_colours(engine::EntityCommands& spawned, const Style& style);
}  // namespace detail

// A node of `style` with its colours and `extras`, below `parent` (a ChildBuilder or Commands).
template <class Parent, class... Extras>
engine::EntityCommands panel(Parent& parent, const Style& style, Extras&&... extras) {
    engine::EntityCommands spawned = parent.spawn(node(style), std::forward<Extras>(extras)...);
    detail::add_colours(spawned, style);
    return spawned;
}

// A full-window overlay of `root` with `root_extras` (its marker, its stacking), holding one
// panel of `panel` that takes the pointer, so nothing beneath it reacts. Returns the panel.
template <class... Extras>
engine::EntityCommands overlay_panel(engine::Commands& commands, const Style& root,
                                     const Style& panel_style, Extras&&... root_extras) {
    const engine::EntityCommands overlay =
        panel(commands, root, std::forward<Extras>(root_extras)...);
    engine::ChildBuilder children(commands.world(), commands.queue(), overlay.id());
    return panel(children, panel_style, engine::FocusPolicy::Block);
}

// A text node with `extras`.
template <class Parent, class... Extras>
engine::EntityCommands label(Parent& parent, std::string value, const TextLook& look,
                             Extras&&... extras) {
    return parent.spawn(engine::Node{}, text(std::move(value), look),
                        std::forward<Extras>(extras)...);
}

// A button with its label (when it has one) and `extras`.
template <class Parent, class... Extras>
engine::EntityCommands button(Parent& parent, const ButtonStyle& style, Extras&&... extras) {
    Style layout = style.layout;
    if (!layout.background && style.tint) {
        layout.background = style.tint->idle;
    }
    engine::EntityCommands spawned =
        panel(parent, layout, engine::Button{}, std::forward<Extras>(extras)...);
    if (style.tint) {
        spawned.insert(*style.tint);
    }
    if (!style.label.empty()) {
        spawned.with_children([&](engine::ChildBuilder& b) { label(b, style.label, style.text); });
    }
    return spawned;
}

}  // namespace client::kit
