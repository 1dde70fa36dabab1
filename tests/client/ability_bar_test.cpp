// The ability bar: its tree on entering the world, the slot visuals drawn from the ability state
// every frame, and the tooltip over the slots.

#include "client/plugins/ability_bar.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "client/plugins/abilities.hpp"
#include "client/plugins/settings.hpp"
#include "engine/ecs/system.hpp"
#include "engine/presentation.hpp"
#include "tests/support/frame_png.hpp"
#include "tests/support/headless_app.hpp"
#include "tests/support/ui_probe.hpp"

namespace {

namespace cp = client::plugins;
using client::GameState;
using common::AbilityKey;
using engine::Entity;
using engine::Vec2;

// Compares channel by channel, so a failure names the channel that differs, and allows the few
// units of rounding that EXPECT_FLOAT_EQ accepts.
void expect_color(engine::Color got, engine::Color want) {
    EXPECT_FLOAT_EQ(got.r, want.r);
    EXPECT_FLOAT_EQ(got.g, want.g);
    EXPECT_FLOAT_EQ(got.b, want.b);
    EXPECT_FLOAT_EQ(got.a, want.a);
}

// Runs the abilities plugin in a headless app, with the resources it reads put in by hand. SetUp
// ends in the world with a Paladin's bar laid out, so a test can read boxes at once. From there a
// test either pushes raw input and runs whole frames, or writes the ability resources and runs the
// visuals system alone.
class AbilityBar : public ::testing::Test, public support::UiProbe<AbilityBar> {
  protected:
    void SetUp() override {
        app_.add_plugins(engine::PresentationPlugin{});
        // Structured bindings cannot be members, so the receiving half is moved into rx_, where it
        // lives as long as the fixture and not just until SetUp returns.
        auto [tx, rx] = engine::channel::bounded<common::ClientMsg>(256);
        rx_ = std::move(rx);
        app_.insert_resource(cp::ServerSender{std::move(tx)});
        // Default values stand in for what other plugins would supply; they are put in before the
        // abilities plugin is added.
        app_.init_resource<cp::KeyBindings>();
        app_.init_resource<cp::RebindingAction>();
        app_.init_resource<cp::HudEditMode>();
        app_.init_resource<cp::LocalPlayerDead>();
        app_.init_resource<cp::LocalPlayerHp>();
        app_.add_plugins(cp::AbilitiesPlugin{});
        // Paladin: Holy Strike (400 ms cast, 7 s, needs a target) and Consecrate (600 ms, 18 s).
        world().resource_mut<client::LocalCharacter>().character_class =
            common::CharacterClass::Paladin;
        // The class is already set here, before the world is entered, because the slot names are
        // taken from it when the tree is built.
        app_.update();
        enter(GameState::InWorld);
        // Once more, so the layout of the new tree is known.
        app_.update();
    }

    // The request takes effect in the frame that follows it, so after this call the tree of the
    // new state can be queried.
    void enter(GameState s) {
        engine::request_state(world(), s);
        app_.update();
    }
    friend class support::UiProbe<AbilityBar>;
    engine::World& world() { return app_.world(); }
    // Copies the matches into a vector, so the caller holds no query while it goes on to change
    // the world.
    template <class Marker>
    std::vector<Entity> all() {
        std::vector<Entity> out;
        for (Entity e : world().query<Entity, engine::With<Marker>>()) {
            out.push_back(e);
        }
        return out;
    }
    // The count check is not fatal, so the empty case is handled apart: front() on an empty vector
    // would be undefined. With several matches the first is returned and the test still fails.
    template <class Marker>
    Entity one() {
        const std::vector<Entity> l = all<Marker>();
        EXPECT_EQ(l.size(), 1U);
        return l.empty() ? Entity{} : l.front();
    }
    // The entity must carry a Text, since the pointer is dereferenced directly. In a slot's name
    // text, section 0 is the ability's name and section 1 the suffix behind it.
    const engine::TextSection& section(Entity e, std::size_t i = 0) {
        return world().get<engine::Text>(e)->sections.at(i);
    }
    // These two return references into the world's storage. Copy the value if it has to stay as it
    // was while further frames run.
    const engine::Node& node(Entity e) { return *world().get<engine::Node>(e); }
    const engine::ComputedNode& box(Entity e) { return *world().get<engine::ComputedNode>(e); }
    // Input is only queued here; it is handled by the next update.
    void push(engine::RawInput e) { world().resource_mut<engine::InputQueue>().push(std::move(e)); }
    void cursor(Vec2 p) { push(engine::raw::CursorMoved{p}); }

    // One run of the visuals alone, so no other ability system changes the state in between.
    void visuals_once() {
        // The system is run directly on the world and not through app_.update(), so no time passes
        // and no cooldown ticks.
        auto system = engine::make_system<cp::update_slot_visuals>();
        system->run(world());
    }

    engine::App app_ = support::headless_app();
    engine::channel::Receiver<common::ClientMsg> rx_;
};

// ---- the tree ----------------------------------------------------------------------------------

TEST(AbilityBarTexts, TheInitialStatusRoundsTheCooldownToWholeSeconds) {
    struct Case {
        std::uint64_t cooldown_ms;
        const char* text;
    };
    // Halves go to the even neighbour: 2500 ms is 2.5 and gives 2, while 3500 ms is 3.5 and gives
    // 4. A cooldown of 0 is still written as "CD 0s" here, unlike the running status, which does
    // not go below 1.
    for (const Case& c : {Case{7000, "CD 7s"}, Case{0, "CD 0s"}, Case{2500, "CD 2s"},
                          Case{3500, "CD 4s"}, Case{18000, "CD 18s"}}) {
        common::Ability a;
        a.cooldown_ms = c.cooldown_ms;
        EXPECT_EQ(cp::initial_slot_status(&a), c.text);
    }
    // A slot without an ability gets an empty status and no placeholder.
    EXPECT_EQ(cp::initial_slot_status(nullptr), "");
}

TEST_F(AbilityBar, EnteringTheWorldBuildsTheBarAtTheBottomCentre) {
    const Entity root = one<cp::AbilityBarRoot>();
    EXPECT_EQ(world().get<cp::HudWidgetMarker>(root)->widget, cp::HudWidget::AbilityBar);
    EXPECT_EQ(*world().get<engine::Interaction>(root), engine::Interaction::None);
    EXPECT_EQ(*world().get<engine::FocusPolicy>(root), engine::FocusPolicy::Pass);
    // 320 wide, centred, its lower edge 48 above the window's.
    EXPECT_FLOAT_EQ(box(root).size.x, 320.0F);
    // The window is 1280 by 720, so its middle lies at x = 640. Boxes are given by their centre,
    // hence the half height added below to reach the lower edge at 672.
    EXPECT_FLOAT_EQ(box(root).centre.x, 640.0F);
    EXPECT_FLOAT_EQ(box(root).centre.y + box(root).size.y / 2.0F, 720.0F - 48.0F);

    const std::vector<Entity> parts = children(root);
    // Fatal, because the lines below index into parts. The order of the children is part of the
    // check: two slots, then the cast bar, then the feedback line.
    ASSERT_EQ(parts.size(), 4U);
    EXPECT_TRUE(world().has<cp::Slot1Bg>(parts[0]));
    EXPECT_EQ(world().get<cp::SlotInteract>(parts[0])->slot, 1);
    EXPECT_TRUE(world().has<cp::Slot2Bg>(parts[1]));
    EXPECT_EQ(world().get<cp::SlotInteract>(parts[1])->slot, 2);
    EXPECT_TRUE(world().has<cp::CastBarPanel>(parts[2]));
    EXPECT_TRUE(world().has<cp::FeedbackText>(parts[3]));
    // The slots fill the bar's row between its padding.
    EXPECT_NEAR(box(parts[0]).size.x + box(parts[1]).size.x + 6.0F, 300.0F, 0.01);

    // Both names come from the Paladin set up by the fixture.
    EXPECT_EQ(section(one<cp::Slot1Name>()).value, "Holy Strike");
    EXPECT_EQ(section(one<cp::Slot2Name>()).value, "Consecrate");
    // The suffix section exists from the start with its own font size, so the visuals can fill it
    // in without adding a section.
    EXPECT_EQ(section(one<cp::Slot1Name>(), 1).font_size, 12.0F);
    // The cast bar starts undisplayed and empty; the feedback line empty.
    EXPECT_EQ(node(parts[2]).display, engine::Display::None);
    EXPECT_EQ(node(one<cp::CastBarFill>()).width, engine::Val::percent(0.0F));
    EXPECT_EQ(section(parts[3]).value, "");
    // The tooltip exists, hidden.
    EXPECT_EQ(node(one<cp::TooltipRoot>()).display, engine::Display::None);
}

TEST_F(AbilityBar, TheBadgesShowTheSlotNumbersWhateverTheKeys) {
    // The new key is set while the bar already stands, so the bar must be built again before the
    // badges can tell anything.
    world().resource_mut<cp::KeyBindings>().bindings[cp::Action::Ability1] = engine::KeyCode::KeyQ;
    // Leaving drops the old tree and coming back builds one with the changed binding in place. A
    // badge that took its text from the bindings would now show Q.
    enter(GameState::InInn);
    enter(GameState::InWorld);
    std::vector<std::string> badges;
    for (Entity slot : {one<cp::Slot1Bg>(), one<cp::Slot2Bg>()}) {
        // The path down is slot, top row, badge, text, each the first child of the one before. A
        // change in that nesting breaks this lookup even if the picture looks the same.
        const Entity top = children(slot).at(0);
        const Entity badge = children(top).at(0);
        badges.push_back(section(children(badge).at(0)).value);
    }
    EXPECT_EQ(badges, (std::vector<std::string>{"1", "2"}));
}

TEST_F(AbilityBar, LeavingRemovesTheBarAndTheTooltipAndReentryBuildsOneOfEach) {
    enter(GameState::InInn);
    EXPECT_TRUE(all<cp::AbilityBarRoot>().empty());
    EXPECT_TRUE(all<cp::TooltipRoot>().empty());
    // The fill and the stats line are looked for as well as the two roots, so a removal that took
    // the roots alone would be noticed.
    EXPECT_TRUE(all<cp::CastBarFill>().empty());
    EXPECT_TRUE(all<cp::TooltipStats>().empty());
    enter(GameState::InWorld);
    // Exactly one of each: a second copy would mean that the entry built a tree beside one left
    // over.
    EXPECT_EQ(all<cp::AbilityBarRoot>().size(), 1U);
    EXPECT_EQ(all<cp::CastBarPanel>().size(), 1U);
    EXPECT_EQ(all<cp::FeedbackText>().size(), 1U);
    EXPECT_EQ(all<cp::TooltipRoot>().size(), 1U);
}

// ---- slot visuals --------------------------------------------------------------------------

struct SlotState {
    // Seconds, not milliseconds: remaining is what the countdown shows, and total is what "CD"
    // shows once the slot is ready.
    float remaining = 0.0F;
    float total = 0.0F;
    bool no_target = false;
};
// What one slot should look like. The suffix is the second section of the name text; the status is
// a text of its own, with its own colour.
struct SlotWant {
    engine::Color background;
    engine::Color border;
    std::string suffix;
    engine::Color suffix_color;
    std::string status;
    engine::Color status_color;
};
// A ready slot whose total is below one second. The shown total has a floor of 1, so the totals 0
// and 0.4 both read "CD 1s".
const SlotWant kReady1s{cp::kSlotReadyBackground, cp::kSlotReadyBorder, "",
                        cp::kSuffixColor,         "Ready  [CD 1s]",     cp::kStatusGrey};

// One state of the three resources the visuals read, with the expected look of both slots. Both
// are checked in each case, so a cast or cooldown of one slot that leaked into the other would
// show.
struct VisualCase {
    const char* name;
    SlotState slot1;
    SlotState slot2;
    bool cast_active;
    // Kept apart from cast_active because the two can disagree: a cast may be active without a
    // key, and a finished one still has its key. A slot looks like casting only when the cast is
    // active and the key is its own.
    std::optional<AbilityKey> casting_key;
    float cast_ms;
    float progress;
    SlotWant want1;
    SlotWant want2;
};

// The parts of a slot rank the states differently. Background, border and suffix put casting
// first, while the status line puts a cooldown or a missing target before "Casting...". So a slot
// can have the casting colours and read "On cooldown - 2.0s remaining" at the same time.
TEST_F(AbilityBar, TheSlotsShowTheirStateInTheOrdersOfEachPart) {
    // Comparisons with NaN are false, so such a remaining time does not count as cooling, and such
    // a total must still end at the floor of 1.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The casting suffix is the time left, cast_ms * (1 - progress): 500 ms at 0.4 leaves 300 ms,
    // shown as 0.3s. The total in "CD" is cut and not rounded, so 7.9 gives 7, while the countdown
    // keeps one decimal and shows 7.9.
    const std::vector<VisualCase> cases{
        {"before any result", {}, {}, false, std::nullopt, 0, 0, kReady1s, kReady1s},
        {"cooling 7.0",
         {7.0F, 7.0F},
         {},
         false,
         std::nullopt,
         0,
         0,
         {cp::kSlotCoolingBackground, cp::kSlotDimBorder, "  7.0s", cp::kSuffixColor,
          "On cooldown - 7.0s remaining", cp::kSuffixColor},
         kReady1s},
        {"ready after 7.9, truncated",
         {0.0F, 7.9F},
         {0.0F, 0.4F},
         false,
         std::nullopt,
         0,
         0,
         {cp::kSlotReadyBackground, cp::kSlotReadyBorder, "", cp::kSuffixColor, "Ready  [CD 7s]",
          cp::kStatusGrey},
         kReady1s},
        {"cooling 7.9",
         {7.9F, 7.9F},
         {},
         false,
         std::nullopt,
         0,
         0,
         {cp::kSlotCoolingBackground, cp::kSlotDimBorder, "  7.9s", cp::kSuffixColor,
          "On cooldown - 7.9s remaining", cp::kSuffixColor},
         kReady1s},
        {"slot 2 casting 500 ms at 0.4",
         {},
         {},
         true,
         AbilityKey::Ability2,
         500,
         0.4F,
         kReady1s,
         {cp::kSlotCastingBackground, cp::kSlotCastingBorder, "  Casting 0.3s",
          cp::kSuffixCastingColor, "Casting...", cp::kStatusGrey}},
        {"an active cast without a key", {}, {}, true, std::nullopt, 500, 0.4F, kReady1s, kReady1s},
        {"a finished cast keeps its key",
         {},
         {},
         false,
         AbilityKey::Ability1,
         500,
         1.0F,
         kReady1s,
         kReady1s},
        {"casting while cooling",
         {2.0F, 7.0F},
         {},
         true,
         AbilityKey::Ability1,
         400,
         0.5F,
         {cp::kSlotCastingBackground, cp::kSlotCastingBorder, "  Casting 0.2s",
          cp::kSuffixCastingColor, "On cooldown - 2.0s remaining", cp::kSuffixColor},
         kReady1s},
        {"no target",
         {},
         {0.0F, 0.0F, true},
         false,
         std::nullopt,
         0,
         0,
         kReady1s,
         {cp::kSlotNoTargetBackground, cp::kSlotDimBorder, "", cp::kSuffixColor,
          "No target in range", cp::kStatusNoTarget}},
        {"no target while casting",
         {0.0F, 0.0F, true},
         {},
         true,
         AbilityKey::Ability1,
         1000,
         0.0F,
         {cp::kSlotCastingBackground, cp::kSlotCastingBorder, "  Casting 1.0s",
          cp::kSuffixCastingColor, "No target in range", cp::kStatusNoTarget},
         kReady1s},
        {"not a number is not cooling",
         {nan, nan},
         {},
         false,
         std::nullopt,
         0,
         0,
         kReady1s,
         kReady1s},
    };
    // Looked up once: the loop runs nothing but the visuals, and the same entities serve all the
    // cases.
    const Entity bg[2] = {one<cp::Slot1Bg>(), one<cp::Slot2Bg>()};
    const Entity name[2] = {one<cp::Slot1Name>(), one<cp::Slot2Name>()};
    const Entity status[2] = {one<cp::Slot1Status>(), one<cp::Slot2Status>()};
    // The cases share one world and run in order, so each also checks that the look left by the
    // case before is fully replaced.
    for (const VisualCase& c : cases) {
        SCOPED_TRACE(c.name);
        // No frame time passes, so the state stays as set.
        world().resource_mut<cp::AbilityCooldowns>() = cp::AbilityCooldowns{
            c.slot1.remaining, c.slot1.total, c.slot2.remaining, c.slot2.total};
        auto& cast = world().resource_mut<cp::CastState>();
        // These four fields are set in each case, so no earlier cast carries over.
        cast.active = c.cast_active;
        cast.casting_key = c.casting_key;
        cast.cast_ms = c.cast_ms;
        cast.progress = c.progress;
        world().resource_mut<cp::AbilityTargetState>() =
            cp::AbilityTargetState{c.slot1.no_target, c.slot2.no_target};
        visuals_once();
        for (int i = 0; i < 2; ++i) {
            // Added to the case's name, so a failure tells the slot as well, counted from 1 as in
            // the marker names.
            SCOPED_TRACE(i + 1);
            const SlotWant& w = i == 0 ? c.want1 : c.want2;
            expect_color(world().get<engine::BackgroundColor>(bg[i])->color, w.background);
            expect_color(world().get<engine::BorderColor>(bg[i])->color, w.border);
            EXPECT_EQ(section(name[i], 1).value, w.suffix);
            expect_color(section(name[i], 1).color, w.suffix_color);
            EXPECT_EQ(section(status[i]).value, w.status);
            expect_color(section(status[i]).color, w.status_color);
        }
        // The ability's name is never touched.
        EXPECT_EQ(section(name[0]).value, "Holy Strike");
    }
}

TEST_F(AbilityBar, TheFeedbackLineShowsWhileItsTimeRunsAndKeepsItsColourAfter) {
    const Entity line = one<cp::FeedbackText>();
    const engine::Color red{0.95F, 0.25F, 0.2F, 1.0F};
    // The time is tiny but above zero, and that is enough for the text to show; there is no fading
    // or minimum.
    world().resource_mut<cp::AbilityFeedback>() =
        cp::AbilityFeedback{"No target in range", red, 0.01F};
    visuals_once();
    EXPECT_EQ(section(line).value, "No target in range");
    expect_color(section(line).color, red);
    // Only the time is changed. The resource still holds the text, so the empty line below comes
    // from the time having run out.
    world().resource_mut<cp::AbilityFeedback>().remaining = 0.0F;
    visuals_once();
    EXPECT_EQ(section(line).value, "");
    expect_color(section(line).color, red);
}

TEST_F(AbilityBar, ACooldownCountsDownOnTheSlotAndEndsReady) {
    // 0.25 is not a multiple of the 0.1 frame time, so the last tick passes zero and the countdown
    // has to end there without showing a negative time.
    world().resource_mut<cp::AbilityCooldowns>() = cp::AbilityCooldowns{0.25F, 7.0F, 0.0F, 0.0F};
    support::set_frame_delta(app_, 0.1);
    app_.update();
    const Entity status = one<cp::Slot1Status>();
    // The tick and the visuals are unordered: this frame shows 0.2 or 0.1.
    const std::string first = section(status).value;
    EXPECT_TRUE(first == "On cooldown - 0.2s remaining" || first == "On cooldown - 0.1s remaining")
        << first;
    // With the first frame this makes four ticks. Even if the visuals run before the tick, they
    // have seen three by now, and 0.25 - 0.3 is below zero.
    for (int i = 0; i < 3; ++i) {
        app_.update();
    }
    // The total of 7 survives the countdown and is what the ready text shows.
    EXPECT_EQ(section(status).value, "Ready  [CD 7s]");
    EXPECT_EQ(section(one<cp::Slot1Name>(), 1).value, "");
    expect_color(world().get<engine::BackgroundColor>(one<cp::Slot1Bg>())->color,
                 cp::kSlotReadyBackground);
}

// ---- the tooltip -------------------------------------------------------------------------------

TEST(AbilityTooltipTexts, TheStatsLineNamesCastCooldownAndTarget) {
    struct Case {
        std::uint64_t cast_ms;
        std::uint64_t cooldown_ms;
        bool needs_target;
        const char* text;
    };
    // The cast time is worked out in float: 0.45 lies just under its decimal value there and
    // prints as 0.4. A cooldown of 2.5 goes to the even 2. Zero is worded instead of printed, as
    // "Instant" and "No cooldown", each on its own.
    for (const Case& c : {Case{400, 7000, true, "Cast: 0.4s | Cooldown: 7s  [Requires target]"},
                          Case{0, 0, false, "Instant | No cooldown  [No target needed]"},
                          Case{450, 2500, false, "Cast: 0.4s | Cooldown: 2s  [No target needed]"},
                          Case{800, 6000, true, "Cast: 0.8s | Cooldown: 6s  [Requires target]"}}) {
        common::Ability a;
        a.cast_ms = c.cast_ms;
        a.cooldown_ms = c.cooldown_ms;
        a.needs_target = c.needs_target;
        EXPECT_EQ(cp::tooltip_stats(a), c.text);
    }
}

TEST(AbilityTooltipTexts, ThePanelGoesRightOfTheCursorWhenItFitsElseLeft) {
    struct Case {
        Vec2 cursor;
        float width;
        Vec2 at;
    };
    // The panel starts 12 right of the cursor and 130 above it: (900, 400) gives (912, 270). From
    // x = 1000 it would not fit in 1280, so it starts 350 left of the cursor, at 650. Neither
    // coordinate goes below 4: in a window 500 wide, 200 - 350 is negative and becomes 4, and 50 -
    // 130 does too. At y = 134 the plain result is already 4.
    for (const Case& c : {Case{{900, 400}, 1280, {912, 270}}, Case{{1000, 50}, 1280, {650, 4}},
                          Case{{200, 130}, 500, {4, 4}}, Case{{920, 134}, 1280, {932, 4}}}) {
        const Vec2 at = cp::tooltip_position(c.cursor, c.width);
        EXPECT_FLOAT_EQ(at.x, c.at.x) << c.cursor.x;
        EXPECT_FLOAT_EQ(at.y, c.at.y) << c.cursor.y;
    }
}

TEST_F(AbilityBar, RestingOnASlotShowsItsAbilityBesideTheCursor) {
    const Entity tip = one<cp::TooltipRoot>();
    const Entity slot1 = one<cp::Slot1Bg>();
    // A copy on purpose. The frames below lay the tree out again, and the cursor positions should
    // all come from the same box.
    const engine::ComputedNode s = box(slot1);
    // The top-left corner, half the size away from the centre on both axes.
    const Vec2 edge = s.centre - s.size * 0.5F;
    struct Case {
        const char* name;
        Vec2 at;
        bool shown;
    };
    // The edges belong to the slot: both corners count as inside, while half a unit further left
    // is already outside. The hidden case stands between shown ones, so the panel has to close and
    // open again.
    for (const Case& c : {Case{"centre", s.centre, true}, Case{"top-left corner", edge, true},
                          Case{"just outside", edge - Vec2{0.5F, 0.0F}, false},
                          Case{"bottom-right corner", s.centre + s.size * 0.5F, true}}) {
        SCOPED_TRACE(c.name);
        cursor(c.at);
        app_.update();
        EXPECT_EQ(node(tip).display, c.shown ? engine::Display::Flex : engine::Display::None);
        // The position is checked for a shown panel only. Slot 1 lies far enough from the window's
        // edges for the plain offsets to hold, with neither the flip to the left nor the limit of
        // 4.
        if (c.shown) {
            EXPECT_EQ(node(tip).left, engine::Val::px(c.at.x + 12.0F));
            EXPECT_EQ(node(tip).top, engine::Val::px(c.at.y - 130.0F));
        }
    }
    // The texts are read after a fresh move to the middle, not from wherever the last case left
    // the cursor.
    cursor(s.centre);
    app_.update();
    EXPECT_EQ(section(one<cp::TooltipTitle>()).value, "Holy Strike");
    EXPECT_EQ(section(one<cp::TooltipDesc>()).value,
              "Hits for 130% ATK.\nHeals player 30% of the damage.");
    EXPECT_EQ(section(one<cp::TooltipStats>()).value,
              "Cast: 0.4s | Cooldown: 7s  [Requires target]");
    support::save_frame_png(app_, "slot1");

    // Straight over to slot 2: the texts switch in the same frame.
    cursor(box(one<cp::Slot2Bg>()).centre);
    app_.update();
    EXPECT_EQ(section(one<cp::TooltipTitle>()).value, "Consecrate");
    EXPECT_EQ(section(one<cp::TooltipStats>()).value,
              "Cast: 0.6s | Cooldown: 18s  [No target needed]");

    // Between the two slots (in the bar's gap) and out of the window: hidden.
    const Entity slot2 = one<cp::Slot2Bg>();
    // The middle of the gap is the mean of slot 1's right edge and slot 2's left edge. This point
    // is still over the bar, so it shows that the bar itself opens no tooltip.
    const float gap_x = (box(slot1).centre.x + box(slot1).size.x / 2.0F + box(slot2).centre.x -
                         box(slot2).size.x / 2.0F) /
                        2.0F;
    cursor({gap_x, s.centre.y});
    app_.update();
    EXPECT_EQ(node(tip).display, engine::Display::None);
    cursor(s.centre);
    app_.update();
    // Makes sure that the panel is up again, so that its vanishing below can only come from the
    // cursor leaving the window.
    ASSERT_EQ(node(tip).display, engine::Display::Flex);
    push(engine::raw::CursorLeft{});
    app_.update();
    EXPECT_EQ(node(tip).display, engine::Display::None);
}

TEST_F(AbilityBar, TheTooltipStaysOnScreenAtTheLargestZoom) {
    // At this scale a slot and the panel are larger while the window keeps its size, so an offset
    // that ignored the scale could push the panel over an edge.
    world().resource_mut<engine::UiScale>().value = 1.8F;
    // The slot's box is read for the cursor below, so the layout has to have caught up with the
    // new scale first.
    app_.update();
    app_.update();
    const Entity tip = one<cp::TooltipRoot>();
    cursor(box(one<cp::Slot2Bg>()).centre);
    // The first frame opens the panel; one more gives it a computed box, which the checks below
    // need.
    app_.update();
    app_.update();
    ASSERT_EQ(node(tip).display, engine::Display::Flex);
    const engine::ComputedNode& panel = box(tip);
    // Half the size on either side of the centre gives the edges. The left, right and top are
    // checked here.
    EXPECT_GE(panel.centre.x - panel.size.x / 2.0F, 0.0F);
    EXPECT_LE(panel.centre.x + panel.size.x / 2.0F, 1280.0F);
    EXPECT_GE(panel.centre.y - panel.size.y / 2.0F, 0.0F);
    support::save_frame_png(app_, "zoom-1.8");
}

}  // namespace
