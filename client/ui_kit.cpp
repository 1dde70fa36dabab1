/*
 * Turns the kit's Style and TextLook descriptions into engine components and keeps tinted
 * backgrounds in step with the pointer. A panel is spawned from the built node and then given its
 * colours; a button's tint is inserted after that, and has an effect only once the tint system has
 * been registered with the app.
 */
#include "client/ui_kit.hpp"

namespace client::kit {

// The two colours are not copied here: they are separate components, inserted by add_colours after
// the spawn. A layout field added to Style needs its own line here to reach the engine.
engine::Node node(const Style& style) {
    engine::Node n;
    n.display = style.display;
    n.position_type = style.position_type;
    n.left = style.left.val;
    n.right = style.right.val;
    n.top = style.top.val;
    n.bottom = style.bottom.val;
    n.width = style.width.val;
    n.height = style.height.val;
    n.min_width = style.min_width.val;
    n.min_height = style.min_height.val;
    n.max_width = style.max_width.val;
    n.max_height = style.max_height.val;
    n.margin = style.margin.rect;
    n.padding = style.padding.rect;
    n.border = style.border.rect;
    n.flex_direction = style.flex_direction;
    n.flex_wrap = style.flex_wrap;
    n.justify_content = style.justify_content;
    n.align_items = style.align_items;
    n.align_self = style.align_self;
    n.flex_grow = style.flex_grow;
    n.flex_shrink = style.flex_shrink;
    n.flex_basis = style.flex_basis.val;
    n.row_gap = style.row_gap.val;
    n.column_gap = style.column_gap.val;
    n.overflow = style.overflow;
    return n;
}

engine::Text text(std::string value, const TextLook& look) {
    engine::Text t = engine::Text::from_section(std::move(value), look.size, look.color);
    t.wrap = look.wrap;
    return t;
}

// The query needs a BackgroundColor, so kit::button falls back to the tint's idle colour when the
// layout sets none.
void tint_buttons(engine::Query<const engine::Interaction&, const ButtonTint&,
                                engine::BackgroundColor&, engine::Changed<engine::Interaction>>
                      buttons) {
    for (auto [interaction, tint, background] : buttons) {
        background->color = tint.pick(interaction);
    }
}

namespace {
// Present once tint_buttons is registered.
struct ButtonTintsAdded {};
}  // namespace

void add_button_tints(engine::App& app) {
    // A second caller finds the marker and leaves, so the system is not added twice.
    if (app.world().contains_resource<ButtonTintsAdded>()) {
        return;
    }
    app.insert_resource(ButtonTintsAdded{});
    app.add_systems<tint_buttons>(engine::Update);
}

namespace detail {

void add_colours(engine::EntityCommands& spawned, const Style& style) {
    // Tests whether a colour was set, not its value: a fully transparent one still gets its
    // component.
    if (style.background) {
        spawned.insert(engine::BackgroundColor{*style.background});
    }
    if (style.border_color) {
        spawned.insert(engine::BorderColor{*style.border_color});
    }
}

}  // namespace detail

}  // namespace client::kit
