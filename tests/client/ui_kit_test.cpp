// The widget kit: its node builder against engine::Node, what panel, label and button put on
// the entities they spawn, and the one tint rule every button's background follows.

#include "client/ui_kit.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/app/prelude.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/hierarchy.hpp"

namespace {

namespace kit = client::kit;
using engine::Color;
using engine::Interaction;
using engine::Val;

// All four colours differ, so one put in place of another is noticed. The last belongs to no tint
// and stands for a background set by other code.
constexpr Color kIdle = Color::rgb(0.1F, 0.2F, 0.3F);
constexpr Color kHovered = Color::rgb(0.4F, 0.5F, 0.6F);
constexpr Color kPressed = Color::rgb(0.7F, 0.8F, 0.9F);
constexpr Color kElsewhere = Color::rgb(1.0F, 0.0F, 1.0F);

TEST(UiKitNode, AnEmptyStyleIsTheDefaultNode) { EXPECT_EQ(kit::node({}), engine::Node{}); }

TEST(UiKitNode, EveryFieldReachesTheNode) {
    // The lengths are numbered 1 to 18, so two swapped fields cannot cancel out. Bare numbers
    // become pixels, and percentages have to be asked for with kit::percent.
    const kit::Style style{.display = engine::Display::None,
                           .position_type = engine::PositionType::Absolute,
                           .left = 1.0F,
                           .right = kit::percent(2.0F),
                           .top = 3.0F,
                           .bottom = 4.0F,
                           .width = 5.0F,
                           .height = kit::percent(6.0F),
                           .min_width = 7.0F,
                           .min_height = 8.0F,
                           .max_width = 9.0F,
                           .max_height = kit::percent(10.0F),
                           .margin = kit::Edges::bottom(11.0F),
                           .padding = {12.0F, 13.0F},
                           .border = 14.0F,
                           .flex_direction = engine::FlexDirection::Column,
                           .flex_wrap = engine::FlexWrap::Wrap,
                           .justify_content = engine::JustifyContent::SpaceBetween,
                           .align_items = engine::AlignItems::Center,
                           .align_self = engine::AlignSelf::End,
                           .flex_grow = 15.0F,
                           .flex_shrink = 0.0F,
                           .flex_basis = 16.0F,
                           .row_gap = 17.0F,
                           .column_gap = 18.0F,
                           .overflow = engine::Overflow::scroll_y()};
    // Starts from the default node, so whatever the style leaves alone, such as the other three
    // margins, must keep its default.
    engine::Node expected;
    expected.display = engine::Display::None;
    expected.position_type = engine::PositionType::Absolute;
    expected.left = Val::px(1.0F);
    expected.right = Val::percent(2.0F);
    expected.top = Val::px(3.0F);
    expected.bottom = Val::px(4.0F);
    expected.width = Val::px(5.0F);
    expected.height = Val::percent(6.0F);
    expected.min_width = Val::px(7.0F);
    expected.min_height = Val::px(8.0F);
    expected.max_width = Val::px(9.0F);
    expected.max_height = Val::percent(10.0F);
    expected.margin.bottom = Val::px(11.0F);
    // The padding's two numbers go to axes() in the same order, while the border's single number
    // goes to all four sides.
    expected.padding = engine::UiRect::axes(Val::px(12.0F), Val::px(13.0F));
    expected.border = engine::UiRect::all(Val::px(14.0F));
    expected.flex_direction = engine::FlexDirection::Column;
    expected.flex_wrap = engine::FlexWrap::Wrap;
    expected.justify_content = engine::JustifyContent::SpaceBetween;
    expected.align_items = engine::AlignItems::Center;
    expected.align_self = engine::AlignSelf::End;
    expected.flex_grow = 15.0F;
    expected.flex_shrink = 0.0F;
    expected.flex_basis = Val::px(16.0F);
    expected.row_gap = Val::px(17.0F);
    expected.column_gap = Val::px(18.0F);
    expected.overflow = engine::Overflow::scroll_y();
    EXPECT_EQ(kit::node(style), expected);
}

TEST(UiKitNode, SingleEdges) {
    const engine::Val v = Val::px(5.0F);
    // The rectangle's members run left, right, top, bottom, and the sides not named stay at their
    // default value.
    EXPECT_EQ(kit::Edges::top(5.0F).rect, (engine::UiRect{{}, {}, v, {}}));
    EXPECT_EQ(kit::Edges::bottom(5.0F).rect, (engine::UiRect{{}, {}, {}, v}));
    EXPECT_EQ(kit::Edges::right(5.0F).rect, (engine::UiRect{{}, v, {}, {}}));
    EXPECT_EQ(kit::Edges::horizontal(5.0F).rect, (engine::UiRect{v, v, {}, {}}));
}

// A world and a command list to spawn into, applied on demand.
struct Spawner {
    // The order of these members matters: they are initialised as declared, and commands is built
    // from the other two, so it has to come last.
    engine::World world;
    engine::CommandQueue queue;
    engine::Commands commands{world, queue};

    void apply() { queue.apply(world); }
};

TEST(UiKitSpawn, APanelGetsOnlyTheColoursItNames) {
    Spawner s;
    // The id is available as soon as the spawn is recorded, but the components are read only after
    // apply() has run the queue.
    const engine::Entity plain = kit::panel(s.commands, {.width = 10.0F}).id();
    const engine::Entity coloured =
        kit::panel(s.commands, {.background = kIdle, .border_color = kHovered},
                   engine::FocusPolicy::Block)
            .id();
    s.apply();
    // The panel's node is exactly what kit::node makes of the same style, so panel() adds no
    // layout of its own.
    EXPECT_EQ(*s.world.get<engine::Node>(plain), kit::node({.width = 10.0F}));
    // A colour that is not named leaves the component off the entity altogether; it does not add a
    // transparent one.
    EXPECT_FALSE(s.world.has<engine::BackgroundColor>(plain));
    EXPECT_FALSE(s.world.has<engine::BorderColor>(plain));
    EXPECT_EQ(s.world.get<engine::BackgroundColor>(coloured)->color, kIdle);
    EXPECT_EQ(s.world.get<engine::BorderColor>(coloured)->color, kHovered);
    EXPECT_EQ(*s.world.get<engine::FocusPolicy>(coloured), engine::FocusPolicy::Block);
}

TEST(UiKitSpawn, AButtonStartsOnItsIdleColourWithItsLabelBelow) {
    Spawner s;
    // The members are idle, hovered and pressed, in that order.
    const kit::ButtonTint tint{kIdle, kHovered, kPressed};
    const engine::Entity tinted =
        kit::button(s.commands,
                    {.tint = tint, .label = "Go", .text = {.size = 13.0F, .color = kPressed}})
            .id();
    // Built on another colour than its tint's idle one, and without a tint or label.
    const engine::Entity on =
        kit::button(s.commands, {.layout = {.background = kElsewhere}, .tint = tint}).id();
    // With no tint to supply a colour, the background comes from the layout alone.
    const engine::Entity fixed = kit::button(s.commands, {.layout = {.background = kHovered}}).id();
    s.apply();

    EXPECT_TRUE(s.world.has<engine::Button>(tinted));
    // The caller passes no interaction; button() puts it on the entity itself, along with the
    // Button marker.
    EXPECT_EQ(*s.world.get<Interaction>(tinted), Interaction::None);
    EXPECT_EQ(s.world.get<engine::BackgroundColor>(tinted)->color, kIdle);
    // The label is a child entity with its own text, not text on the button. Both lookups give a
    // pointer that is null when the component is absent, so each is asserted before it is used.
    const engine::Children* children = s.world.get<engine::Children>(tinted);
    ASSERT_NE(children, nullptr);
    ASSERT_EQ(children->entities.size(), 1U);
    const engine::Text* label = s.world.get<engine::Text>(children->entities[0]);
    ASSERT_NE(label, nullptr);
    ASSERT_EQ(label->sections.size(), 1U);
    EXPECT_EQ(label->sections[0].value, "Go");
    EXPECT_EQ(label->sections[0].font_size, 13.0F);
    EXPECT_EQ(label->sections[0].color, kPressed);

    // A background named in the layout wins over the tint's idle colour when the button is
    // spawned. No tint rule runs in this test, as Spawner has only a world and a queue; the tint
    // tests below show what a first update does to such a background.
    EXPECT_EQ(s.world.get<engine::BackgroundColor>(on)->color, kElsewhere);
    // Without a label there is no Children component at all, rather than an empty list.
    EXPECT_EQ(s.world.get<engine::Children>(on), nullptr);
    // The component is left out when no tint is given, which is what keeps such a button outside
    // the tint rule.
    EXPECT_FALSE(s.world.has<kit::ButtonTint>(fixed));
    EXPECT_EQ(s.world.get<engine::BackgroundColor>(fixed)->color, kHovered);
}

// One step of a button's life: the interaction written before the frame (none: nothing is
// written, the background is set to kElsewhere instead) and the background after it.
struct TintStep {
    std::optional<Interaction> interaction;
    Color expected;
};

struct TintCase {
    const char* name;
    kit::ButtonTint tint;
    // The steps run in order on one button, each starting from the interaction and background that
    // the one before it left.
    std::vector<TintStep> steps;
};

TEST(UiKitTint, TheBackgroundFollowsEachChangeOfInteraction) {
    // The first case also jumps from None straight to Pressed, without a hover between. In the
    // third, Hovered gives kHovered, then the background is set to kElsewhere in two frames and
    // survives both because the interaction did not change, and None at last brings back kIdle.
    const TintCase cases[] = {
        {"idle, hovered, pressed and back",
         {kIdle, kHovered, kPressed},
         {{Interaction::Hovered, kHovered},
          {Interaction::Pressed, kPressed},
          {Interaction::Hovered, kHovered},
          {Interaction::None, kIdle},
          {Interaction::Pressed, kPressed},
          {Interaction::None, kIdle}}},
        {"a hover tint shows idle while pressed",
         kit::hover_tint(kIdle, kHovered),
         {{Interaction::Hovered, kHovered},
          {Interaction::Pressed, kIdle},
          {Interaction::Hovered, kHovered},
          {Interaction::None, kIdle}}},
        {"an unchanged interaction leaves a background set elsewhere",
         {kIdle, kHovered, kPressed},
         {{Interaction::Hovered, kHovered},
          {std::nullopt, kElsewhere},
          {std::nullopt, kElsewhere},
          {Interaction::None, kIdle}}},
    };
    for (const TintCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new app for each case, so no button or change from an earlier one is left over.
        engine::App app;
        // Asked for by two plugins, registered once.
        kit::add_button_tints(app);
        kit::add_button_tints(app);
        // Spawned on a colour outside the tint and already at None, so the idle colour seen after
        // the first update can only come from the rule treating a new button like a changed one.
        const engine::Entity b = app.world().spawn(
            engine::Button{}, c.tint, engine::BackgroundColor{kElsewhere}, Interaction::None);
        app.update();
        // Built this frame: it takes the idle colour.
        EXPECT_EQ(app.world().get<engine::BackgroundColor>(b)->color, c.tint.idle);
        for (const TintStep& step : c.steps) {
            // A step without a value must not touch the interaction at all, not even to write the
            // same value back, since it stands for a frame in which the interaction is unchanged.
            if (step.interaction) {
                *app.world().get_mut<Interaction>(b) = *step.interaction;
            } else {
                app.world().get_mut<engine::BackgroundColor>(b)->color = kElsewhere;
            }
            // One update for each step, so that every change is answered in its own frame and not
            // merged with the next.
            app.update();
            EXPECT_EQ(app.world().get<engine::BackgroundColor>(b)->color, step.expected);
        }
    }
}

// The counterpart of the cases above: the rule is registered, but the button has no ButtonTint for
// it to apply.
TEST(UiKitTint, AButtonWithoutATintKeepsItsBackground) {
    engine::App app;
    kit::add_button_tints(app);
    const engine::Entity b =
        app.world().spawn(engine::Button{}, engine::BackgroundColor{kElsewhere}, Interaction::None);
    // Starting from None, each of the three values is a real change, so a rule that also matched
    // untinted buttons would have had a reason to act every time.
    for (const Interaction i : {Interaction::Hovered, Interaction::Pressed, Interaction::None}) {
        *app.world().get_mut<Interaction>(b) = i;
        app.update();
        EXPECT_EQ(app.world().get<engine::BackgroundColor>(b)->color, kElsewhere);
    }
}

}  // namespace
