// The character pane in the inn and the world: built hidden on entry, shown by its flag, its texts
// and bar kept in step with the character, its ability rows rebuilt on a change, and its
// "Change Talents" button.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/plugins/talent_select.hpp"
#include "common/models.hpp"
#include "tests/client/panels_support.hpp"
#include "tests/support/frame_png.hpp"

namespace {

using namespace panels_test;
using namespace client::plugins;

// Starts in the inn, writes the character or a visibility flag into the world's resources, runs
// frames, and compares what the pane's marked entities then show. The pane reacts to the flag
// being flipped and not to its standing value, so a scene entered with the flag true starts with a
// hidden pane. Ability rows are compared by entity as well as by text, since a rebuild can leave
// the text unchanged. Where a result depends on layout, or on one system seeing another's write, a
// case runs a further frame. The last fixture flips the same flag through the key bindings.
constexpr engine::Color kButtonIdle = engine::Color::rgba(0.0F, 0.14F, 0.12F, 0.9F);
constexpr engine::Color kButtonHovered = engine::Color::rgba(0.0F, 0.22F, 0.19F, 0.9F);

class CharacterPaneTest : public PanelsTest {
  protected:
    // A fatal assertion inside PanelsTest::SetUp only leaves that function, so the failure is
    // checked here before the inn is entered with a setup that did not finish.
    void SetUp() override {
        PanelsTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        enter(GameState::InInn);
    }

    // A write through this counts as a change of the character and rebuilds the ability rows,
    // whichever field it touches. Code that only reads, such as expected_rows, goes through
    // resource() instead.
    client::LocalCharacter& character() { return world().resource_mut<client::LocalCharacter>(); }
    // Runs the frame itself, so the pane has already followed the flag when this returns.
    void set_flag(bool value) {
        world().resource_mut<CharacterPaneVisible>().visible = value;
        frame();
    }
    // Reads the laid-out result, not the flag, so a change shows here only after a frame. The two
    // can differ: a new scene has a hidden pane while the flag is true.
    bool pane_shown() { return box(only<CharPaneRoot>()).displayed; }
    template <class Marker>
    std::string text() {
        return text_of(only<Marker>());
    }
    std::vector<engine::Entity> rows() { return children(only<CharPaneAbilitiesContent>()); }
    // Each row's texts: the slot label, the name, the description.
    std::vector<std::vector<std::string>> row_texts() {
        std::vector<std::vector<std::string>> out;
        for (engine::Entity row : rows()) {
            out.push_back(texts_below(row));
        }
        return out;
    }
    // Worked out from the character as it is now, so the same call serves before and after a
    // change of class or talents. The labels go by slot index, which means resolved_abilities must
    // not return more than the four entries named here.
    std::vector<std::vector<std::string>> expected_rows() {
        const auto& c = world().resource<client::LocalCharacter>();
        const char* labels[] = {"LMB", "[1]", "[2]", "PASSIVE"};
        std::vector<std::vector<std::string>> out;
        const auto abilities = common::resolved_abilities(c.character_class, c.ability_talents);
        for (std::size_t i = 0; i < abilities.size(); ++i) {
            out.push_back({labels[i], abilities[i].name, abilities[i].description});
        }
        return out;
    }
    const TalentSelectState& talent_state() { return world().resource<TalentSelectState>(); }
};

TEST_F(CharacterPaneTest, EnteringBuildsTheWholePaneHiddenAtIndex50WithTheCharacterFilledIn) {
    const engine::Entity root = only<CharPaneRoot>();
    // Hidden means built but not displayed: the texts and rows below are already there to be read.
    EXPECT_FALSE(pane_shown());
    EXPECT_EQ(must<engine::GlobalZIndex>(root).value, 50);
    EXPECT_EQ(text<CharPaneNameText>(), "Arin#0007");
    EXPECT_EQ(text<CharPaneClassText>(), "Archer");
    EXPECT_EQ(text<CharPaneLevelText>(), "Level 1");
    EXPECT_EQ(text<CharPaneXpText>(), "0 / 50 XP");
    EXPECT_EQ(text<CharPaneAtkText>(), "10");
    EXPECT_EQ(text<CharPaneDefText>(), "5");
    EXPECT_EQ(text<CharPaneHpText>(), "100/100");
    EXPECT_EQ(text<CharPaneSpdText>(), "4.0");
    EXPECT_EQ(must<engine::Node>(only<CharPaneXpFill>()).width, engine::Val::percent(0.0F));
    // The rows exist from the entry on, one per ability in slot order.
    EXPECT_EQ(row_texts(), expected_rows());
    // The whole tree's texts in order. This also fixes the place of each value after its label and
    // would catch a stray extra text, which the checks by marker cannot.
    EXPECT_EQ(texts_below(root), (std::vector<std::string>{"Arin#0007",
                                                           "Archer",
                                                           "[ B ] close",
                                                           "Level 1",
                                                           "0 / 50 XP",
                                                           "STATS",
                                                           "ATK",
                                                           "10",
                                                           "DEF",
                                                           "5",
                                                           "HP",
                                                           "100/100",
                                                           "SPD",
                                                           "4.0",
                                                           "ABILITIES",
                                                           "Change Talents",
                                                           expected_rows()[0][0],
                                                           expected_rows()[0][1],
                                                           expected_rows()[0][2],
                                                           expected_rows()[1][0],
                                                           expected_rows()[1][1],
                                                           expected_rows()[1][2],
                                                           expected_rows()[2][0],
                                                           expected_rows()[2][1],
                                                           expected_rows()[2][2],
                                                           expected_rows()[3][0],
                                                           expected_rows()[3][1],
                                                           expected_rows()[3][2]}));
}

TEST_F(CharacterPaneTest, ShownAndLaidOutAsAPanelCentredInTheWindow) {
    set_flag(true);
    ASSERT_TRUE(pane_shown());
    // The root is the veil over the window; the panel is its first child.
    const engine::Entity panel = children(only<CharPaneRoot>())[0];
    EXPECT_FLOAT_EQ(box(panel).size.x, 560.0F);
    EXPECT_FLOAT_EQ(box(panel).centre.x, 640.0F);
    // The height follows the content, so the centre may fall on a fraction of a pixel.
    EXPECT_NEAR(box(panel).centre.y, 360.0F, 0.5F);
    // The bar's track spans the 504 px of content; its fill follows the experience.
    const engine::Entity fill = only<CharPaneXpFill>();
    const engine::Entity track = world().get<engine::Parent>(fill)->entity;
    EXPECT_FLOAT_EQ(box(track).size.x, 504.0F);
    character().xp = 25;
    // The first frame carries the new experience into the bar's width and the second leaves the
    // layout time to follow it.
    frame();
    frame();
    // 25 of 50 is half, and half of 504 is 252.
    EXPECT_FLOAT_EQ(box(fill).size.x, 252.0F);
    const auto png = support::save_frame_png(app);
    ASSERT_FALSE(png.empty());
    // The veil over the dark clear colour, and the panel's own colour inside it.
    const auto panel_px = support::png_pixel(png, 640 - 270, 360);
    // The sample is taken at x = 370. The panel is 560 wide around 640, so its left edge is at 360
    // and the point lies 10 pixels inside.
    EXPECT_LT(panel_px[0], 20);
    EXPECT_GT(panel_px[1], panel_px[0]);
}

// Experience and level are set independently here; a pair need not be one that play could produce.
struct XpCase {
    std::uint64_t xp;
    std::uint32_t level;
    float percent;
    const char* label;
};

TEST_F(CharacterPaneTest, ExperienceTextAndBarFollowTheCharacterEveryFrame) {
    // The label always says 50, whatever the level. 73 fills the bar to 100 percent while the text
    // keeps the 73. Level 9998 still counts, 10 of 50 being 20 percent, but from 9999 on the bar
    // is full whatever the experience.
    const XpCase cases[] = {
        {0, 1, 0.0F, "0 / 50 XP"},        {25, 3, 50.0F, "25 / 50 XP"},
        {73, 2, 100.0F, "73 / 50 XP"},    {10, 9998, 20.0F, "10 / 50 XP"},
        {10, 9999, 100.0F, "10 / 50 XP"}, {0, 4294967295U, 100.0F, "0 / 50 XP"},
    };
    for (const XpCase& c : cases) {
        SCOPED_TRACE(c.label);
        character().xp = c.xp;
        character().level = c.level;
        // One frame is enough because the style's width is compared, not the laid-out size.
        frame();
        EXPECT_EQ(text<CharPaneXpText>(), c.label);
        EXPECT_EQ(must<engine::Node>(only<CharPaneXpFill>()).width,
                  engine::Val::percent(c.percent));
        EXPECT_EQ(text<CharPaneLevelText>(), "Level " + std::to_string(c.level));
    }
}

TEST_F(CharacterPaneTest, XpFunctionsAtTheirEdges) {
    EXPECT_EQ(xp_fraction(0, 1), 0.0F);
    EXPECT_EQ(xp_fraction(50, 1), 1.0F);
    EXPECT_EQ(xp_fraction(49, 1), 49.0F / 50.0F);
    // The largest value is held at 1, so the bar cannot grow past its track.
    EXPECT_EQ(xp_fraction(UINT64_MAX, 1), 1.0F);
    // At level 9999 the bar is full even with no experience.
    EXPECT_EQ(xp_fraction(0, 9999), 1.0F);
    // The label is not capped the way the fraction is: all twenty digits are shown.
    EXPECT_EQ(xp_label(UINT64_MAX), "18446744073709551615 / 50 XP");
}

TEST_F(CharacterPaneTest, StatsAndNameFormats) {
    struct Case {
        common::CharacterClass cls;
        std::uint16_t disc;
        common::Stats stats;
        const char* name;
        const char* class_name;
        const char* hp;
        const char* spd;
    };
    // The stats are current health, maximum health, attack, defence and speed. Speed is shown with
    // one decimal: 3.25 is an exact tie and goes to the even 3.2, while 0.05 as a float lies
    // slightly above 0.05 and becomes 0.1. Negative numbers appear as they are, and 65535 is the
    // highest discriminator.
    const Case cases[] = {
        {common::CharacterClass::Warrior,
         0,
         {1, 250, 30, -2, 3.25F},
         "Arin#0000",
         "Warrior",
         "1/250",
         "3.2"},
        {common::CharacterClass::Mage,
         42,
         {-5, 0, 0, 0, 0.05F},
         "Arin#0042",
         "Mage",
         "-5/0",
         "0.1"},
        {common::CharacterClass::Paladin,
         65535,
         {7, 7, 1, 1, 12.0F},
         "Arin#65535",
         "Paladin",
         "7/7",
         "12.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        character().character_class = c.cls;
        character().discriminator = c.disc;
        character().stats = c.stats;
        // The pane is not rebuilt between cases; the texts of the existing one have to change.
        frame();
        EXPECT_EQ(text<CharPaneNameText>(), c.name);
        EXPECT_EQ(text<CharPaneClassText>(), c.class_name);
        EXPECT_EQ(text<CharPaneHpText>(), c.hp);
        EXPECT_EQ(text<CharPaneSpdText>(), c.spd);
        EXPECT_EQ(text<CharPaneAtkText>(), std::to_string(c.stats.atk));
        EXPECT_EQ(text<CharPaneDefText>(), std::to_string(c.stats.def));
    }
}

TEST_F(CharacterPaneTest, TheFlagShowsAndHidesAndANewSceneStartsHiddenEvenWithTheFlagTrue) {
    set_flag(true);
    EXPECT_TRUE(pane_shown());
    set_flag(false);
    EXPECT_FALSE(pane_shown());
    set_flag(true);
    ASSERT_TRUE(pane_shown());

    // Open in the inn, then into a world: a new pane, hidden, while the flag stays true.
    const engine::Entity inn_root = only<CharPaneRoot>();
    inject({sm::WorldSnapshot{}});
    frame();
    ASSERT_EQ(state(), GameState::InWorld);
    // The inn's pane must be gone, or there would be two roots and the lookups by marker would no
    // longer be clear.
    EXPECT_FALSE(world().alive(inn_root));
    EXPECT_TRUE(world().resource<CharacterPaneVisible>().visible);
    // Several frames, so a pane that picked up the old true only later would be caught.
    for (int i = 0; i < 3; ++i) {
        frame();
        EXPECT_FALSE(pane_shown());
    }
    // The new pane fills its rows although it is hidden.
    EXPECT_EQ(rows().size(), 4U);
    // The next flip to false shows nothing; the one after shows the pane.
    set_flag(false);
    EXPECT_FALSE(pane_shown());
    set_flag(true);
    EXPECT_TRUE(pane_shown());

    // Leaving for the character list removes it; the flag keeps its value.
    enter(GameState::CharacterSelect);
    frame();
    EXPECT_TRUE(all_with<CharPaneRoot>().empty());
    // The rows' container is checked on its own, so nothing is left behind without its root.
    EXPECT_TRUE(all_with<CharPaneAbilitiesContent>().empty());
    EXPECT_TRUE(world().resource<CharacterPaneVisible>().visible);
}

TEST_F(CharacterPaneTest, RowsAreRebuiltOnConfirmedTalentsAndOnAnyWriteOfTheCharacter) {
    // The entities are remembered, because a rebuild with the same texts could not be seen in the
    // texts.
    const std::vector<engine::Entity> before = rows();
    ASSERT_EQ(before.size(), 4U);
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    EXPECT_EQ(rows(), before) << "rows stay while the character is untouched";

    common::AbilityTalents chosen;
    chosen.set(common::AbilitySlot::Active1, 1);
    inject({sm::AbilityTalentsUpdated{chosen}});
    frame();
    // The expected ability comes from the same rules the game uses, so the test holds no ability
    // names of its own.
    const auto variant = common::resolved_abilities(common::CharacterClass::Archer, chosen);
    const auto now = row_texts();
    ASSERT_EQ(now.size(), 4U);
    EXPECT_EQ(now[1], (std::vector<std::string>{"[1]", variant[1].name, variant[1].description}));
    // Makes sure the second option has a different name from the default; otherwise the check
    // above would pass without any change.
    EXPECT_NE(now[1][1], common::resolved_abilities(common::CharacterClass::Archer, {})[1].name);
    EXPECT_EQ(now, expected_rows());
    EXPECT_EQ(now[3][0], "PASSIVE");
    // The old rows must be destroyed, not merely taken out of the container.
    for (engine::Entity old : before) {
        EXPECT_FALSE(world().alive(old));
    }

    // A write of a field the rows do not show rebuilds them all the same.
    const std::vector<engine::Entity> second = rows();
    character().xp += 1;
    frame();
    const std::vector<engine::Entity> third = rows();
    ASSERT_EQ(third.size(), 4U);
    // Not one entity of the earlier set may be reused.
    for (engine::Entity e : third) {
        EXPECT_EQ(std::count(second.begin(), second.end(), e), 0);
    }
    EXPECT_EQ(row_texts(), expected_rows());
}

TEST_F(CharacterPaneTest, ChangeTalentsWritesTrueOnEveryPressAndTheHiddenPaneTakesNoPress) {
    set_flag(true);
    const engine::Entity button = only<ChangeTalentsBtn>();
    // The place is remembered as a point, because later clicks aim at it while the button is
    // covered or no longer displayed.
    const engine::Vec2 at = box(button).centre;
    click(button);
    // Gives the talent panel a frame to act on the flag that the press has written.
    frame();
    EXPECT_TRUE(world().resource<TalentSelectVisible>().visible);
    EXPECT_TRUE(box(only<TalentSelectRoot>()).displayed);
    // Opening the talents does not close the pane beneath.
    EXPECT_TRUE(world().resource<CharacterPaneVisible>().visible);
    // The open talent panel lies over the pane, the button included.
    support::save_frame_png(app, "talents-open");

    // With the flag still true and the panel's tree hidden under it, and an edit made, a second
    // press writes true again: the panel shows itself afresh from the character's choice.
    common::AbilityTalents edited;
    // An edit that differs from the character's choice, so the reset checked at the end can be
    // seen.
    edited.set(common::AbilitySlot::AutoAttack, 1);
    world().resource_mut<TalentSelectState>().talents = edited;
    // The panel is hidden through its node and not through the flag. The flag therefore stays
    // true, and only a fresh write of the same value can bring the panel back; it also uncovers
    // the button for the click.
    world().get_mut<engine::Node>(only<TalentSelectRoot>())->display = engine::Display::None;
    frame();
    ASSERT_FALSE(box(only<TalentSelectRoot>()).displayed);
    click_at(at);
    frame();
    EXPECT_TRUE(world().resource<TalentSelectVisible>().visible);
    EXPECT_TRUE(box(only<TalentSelectRoot>()).displayed);
    // The edit is dropped when the panel shows itself again.
    EXPECT_EQ(talent_state().talents, world().resource<client::LocalCharacter>().ability_talents);

    // Hidden: a press where the button was reaches nothing of the pane.
    world().resource_mut<TalentSelectVisible>().visible = false;
    // Both panels are closed now, so a press that still had an effect could only have come from
    // the hidden button.
    set_flag(false);
    ASSERT_FALSE(pane_shown());
    // The cursor leaves first, so no earlier hover or press on the button carries over into the
    // click.
    hover({5.0F, 5.0F});
    click_at(at);
    frame();
    EXPECT_FALSE(world().resource<TalentSelectVisible>().visible);
    EXPECT_EQ(interaction(button), engine::Interaction::None);
}

// A point over `target` inside `panel` that no other node with an interaction covers: the
// overlay's blank space right over the button beneath.
std::optional<engine::Vec2> blank_point_over(engine::World& w, engine::Entity target,
                                             engine::Entity panel) {
    const auto inside = [](const engine::ComputedNode& c, engine::Vec2 p) {
        return c.displayed && std::abs(p.x - c.centre.x) < c.size.x * 0.5F - 1.0F &&
               std::abs(p.y - c.centre.y) < c.size.y * 0.5F - 1.0F;
    };
    const engine::ComputedNode& t = *w.get<engine::ComputedNode>(target);
    for (float dy = -t.size.y * 0.5F + 2.0F; dy < t.size.y * 0.5F - 2.0F; dy += 2.0F) {
        for (float dx = -t.size.x * 0.5F + 2.0F; dx < t.size.x * 0.5F - 2.0F; dx += 2.0F) {
            const engine::Vec2 p{t.centre.x + dx, t.centre.y + dy};
            if (!inside(*w.get<engine::ComputedNode>(panel), p)) {
                continue;
            }
            bool covered = false;
            for (auto [e, c, i] : w.query<engine::Entity, const engine::ComputedNode&,
                                          const engine::Interaction&>()) {
                covered = covered || (e != target && inside(c, p));
            }
            if (!covered) {
                return p;
            }
        }
    }
    return std::nullopt;
}

// Each overlay above the pane takes the pointer over its whole panel: a press on its blank space
// right over "Change Talents" reaches nothing beneath (and the talent panel keeps the edit).
TEST_F(CharacterPaneTest, APressOnAnOverlaysBlankSpaceReachesNothingBeneath) {
    set_flag(true);
    const engine::Entity button = only<ChangeTalentsBtn>();
    common::AbilityTalents edited;
    edited.set(common::AbilitySlot::AutoAttack, 1);
    struct Case {
        const char* overlay;
        std::function<engine::Entity()> open;
        std::function<void()> close;
    };
    const std::vector<Case> cases = {
        {"talent panel",
         [&] {
             click(button);
             frame();
             world().resource_mut<TalentSelectState>().talents = edited;
             return only<TalentSelectRoot>();
         },
         [&] { world().resource_mut<TalentSelectVisible>().visible = false; }},
        {"pause menu",
         [&] {
             escape();
             return only<EscapeMenuRoot>();
         },
         [&] { escape(); }},
        {"settings menu",
         [&] {
             world().resource_mut<SettingsMenuOpen>().open = true;
             frame();
             return only<settings_menu::SettingsMenuRoot>();
         },
         [&] { world().resource_mut<SettingsMenuOpen>().open = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overlay);
        const engine::Entity root = c.open();
        frame();
        frame();
        const bool talents_open = world().resource<TalentSelectVisible>().visible;
        const auto at = blank_point_over(world(), button, children(root).at(0));
        ASSERT_TRUE(at) << "the panel covers the button";
        hover(*at);
        click_at(*at);
        frame();
        EXPECT_EQ(world().resource<TalentSelectVisible>().visible, talents_open);
        EXPECT_NE(interaction(button), engine::Interaction::Pressed);
        if (talents_open) {
            EXPECT_EQ(talent_state().talents, edited) << "the edit is kept";
        }
        c.close();
        frame();
        frame();
    }
}

TEST_F(CharacterPaneTest, TheButtonTintsOnHoverOnly) {
    set_flag(true);
    const engine::Entity button = only<ChangeTalentsBtn>();
    EXPECT_EQ(background(button), kButtonIdle);
    const engine::Vec2 at = box(button).centre;
    hover(at);
    EXPECT_EQ(background(button), kButtonHovered);
    // Only the down event is sent, so the button stays pressed over the following frames.
    push(engine::raw::MouseDown{engine::MouseButton::Left});
    frame();
    EXPECT_EQ(interaction(button), engine::Interaction::Pressed);
    // Pressed uses the idle colour, not the hover colour, even though the cursor is still on the
    // button.
    EXPECT_EQ(background(button), kButtonIdle);
    // The press opened the talent panel over the pane; closed again, the button is reachable.
    world().resource_mut<TalentSelectVisible>().visible = false;
    frame();
    // The press is held until the mouse button is released, although the talent panel lay over the
    // button in between.
    EXPECT_EQ(interaction(button), engine::Interaction::Pressed);
    push(engine::raw::MouseUp{engine::MouseButton::Left});
    frame();
    // The cursor has not moved, so the release returns the button to its hover colour.
    EXPECT_EQ(background(button), kButtonHovered);
    hover({5.0F, 5.0F});
    EXPECT_EQ(background(button), kButtonIdle);
}

TEST_F(CharacterPaneTest, StatCellsShareOneLineUntilTheirValuesOutgrowThePanel) {
    set_flag(true);
    frame();
    auto cell_rows = [&] {
        // Holds the distinct top edges of the four cells: a size of 1 means one line, and more
        // means that they wrapped. Cells are compared, not texts.
        std::set<float> ys;
        for (engine::Entity marker : {only<CharPaneAtkText>(), only<CharPaneDefText>(),
                                      only<CharPaneHpText>(), only<CharPaneSpdText>()}) {
            ys.insert(box(world().get<engine::Parent>(marker)->entity).top_left().y);
        }
        return ys.size();
    };
    EXPECT_EQ(cell_rows(), 1U);
    // Ten digits per value, still within a 32-bit signed integer; the health text alone is 21
    // characters long.
    character().stats = {2000000000, 2000000000, 2000000000, 2000000000, 123456789.0F};
    // One frame for the texts to change and another for the layout to use their new widths.
    frame();
    frame();
    EXPECT_GT(cell_rows(), 1U);
}

// With the real controls: the pane key flips the flag that the pane follows.
class CharacterPaneKeyTest : public CharacterPaneTest {
  protected:
    // Set in the constructor because GoogleTest runs it before SetUp, so the choice is already
    // made when the app is set up.
    CharacterPaneKeyTest() { with_controls = true; }
    // The key's frame, and one more: the pane may look at the flag before the controls flip it.
    void press(engine::KeyCode k) {
        key(k);
        frame();
    }
};

TEST_F(CharacterPaneKeyTest, TheBoundKeyTogglesThePaneAlsoWhileDeadAndTheHintNamesIt) {
    press(engine::KeyCode::KeyB);
    EXPECT_TRUE(pane_shown());
    press(engine::KeyCode::KeyB);
    EXPECT_FALSE(pane_shown());
    press(engine::KeyCode::KeyB);
    ASSERT_TRUE(pane_shown());

    // Into a world with the pane open: hidden; the next press only clears the flag.
    inject({sm::WorldSnapshot{}});
    frame();
    ASSERT_EQ(state(), GameState::InWorld);
    EXPECT_FALSE(pane_shown());
    press(engine::KeyCode::KeyB);
    EXPECT_FALSE(world().resource<CharacterPaneVisible>().visible);
    EXPECT_FALSE(pane_shown());
    press(engine::KeyCode::KeyB);
    EXPECT_TRUE(pane_shown());

    // Rebound: B does nothing, P toggles, and the hint names P.
    world().resource_mut<KeyBindings>().bindings[Action::ToggleCharacterPane] =
        engine::KeyCode::KeyP;
    press(engine::KeyCode::KeyB);
    EXPECT_TRUE(pane_shown());
    press(engine::KeyCode::KeyP);
    EXPECT_FALSE(pane_shown());
    const auto texts = texts_below(only<CharPaneRoot>());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "[ P ] close"), texts.end());

    // Dead: the key still works, and the pane lies beneath the death screen.
    die("Bat");
    ASSERT_EQ(all_with<DeathScreenRoot>().size(), 1U);
    press(engine::KeyCode::KeyP);
    EXPECT_TRUE(pane_shown());
    EXPECT_LT(must<engine::GlobalZIndex>(only<CharPaneRoot>()).value,
              must<engine::GlobalZIndex>(only<DeathScreenRoot>()).value);
}

}  // namespace

namespace {

// Zoomed to 180 %, the pane and the talent panel are taller than the window: each starts at its
// top, and the wheel brings every text and button into view, where the pointer takes it.
TEST_F(CharacterPaneTest, AtTheLargestZoomEveryRowOfThePaneAndTheTalentPanelIsReachable) {
    world().resource_mut<HudLayout>().ui_scale = 1.8F;
    set_flag(true);
    frame();
    const engine::Entity root = only<CharPaneRoot>();
    EXPECT_GE(box(children(root)[0]).top_left().y, -0.5F);
    for (const engine::Entity e : support::controls_below(world(), root)) {
        EXPECT_EQ(support::reach(app, e), "") << support::label_of(world(), e);
    }
    const engine::Entity change = only<ChangeTalentsBtn>();
    ASSERT_EQ(support::reach(app, change), "");
    click(change);
    frame();
    ASSERT_TRUE(box(only<TalentSelectRoot>()).displayed);
    const engine::Entity talents = only<TalentSelectRoot>();
    for (const engine::Entity e : support::controls_below(world(), talents)) {
        EXPECT_EQ(support::reach(app, e), "") << support::label_of(world(), e);
    }
}

// A name too long for the 560-px header is cut with an ellipsis; the class and the close hint keep
// their place inside the panel.
TEST_F(CharacterPaneTest, ALongNameInTheHeaderIsCutAndPushesNothingOut) {
    character().name = std::string(20, 'W');
    character().discriminator = 65535;
    set_flag(true);
    frame();
    const engine::Entity panel = children(only<CharPaneRoot>())[0];
    const engine::Entity name = only<CharPaneNameText>();
    const engine::Entity cls = only<CharPaneClassText>();
    const engine::Entity header = world().get<engine::Parent>(name)->entity;
    const engine::Entity hint = children(header).back();
    EXPECT_EQ(text_of(hint), "[ B ] close");
    const float right = box(panel).top_left().x + box(panel).size.x - 28.0F;
    EXPECT_NEAR(box(hint).top_left().x + box(hint).size.x, right, 0.5F);
    EXPECT_LT(box(name).top_left().x + box(name).size.x, box(cls).top_left().x);
    EXPECT_LT(box(cls).top_left().x + box(cls).size.x, box(hint).top_left().x);
    EXPECT_EQ(support::shown_text(world(), cls), "Archer");
    EXPECT_EQ(support::shown_text(world(), hint), "[ B ] close");
    const std::string shown = support::shown_text(world(), name);
    ASSERT_GE(shown.size(), 3U);
    EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
    EXPECT_EQ(text_of(name), std::string(20, 'W') + "#65535");
}

}  // namespace
