// The talent change panel in the inn and the world: opening by the flag, the option rows and
// outlines, Save and Cancel, the server's answers, and a scene change while open.

#include <gtest/gtest.h>

#include <variant>

#include "tests/client/character_screen_support.hpp"

namespace {

using namespace char_test;
using namespace client::plugins;

// Runs the talent panel inside a test app: each test writes the visibility flag, clicks buttons or
// feeds in server messages, runs frames, then reads back texts, borders, boxes and the messages
// sent. The panel, its edit and the character's talents meet in three world resources:
// `TalentSelectVisible` asks for the panel, `TalentSelectState` holds the unsaved edit and the
// status, and `LocalCharacter` holds the talents in force. A write to a resource or an event
// reaches the panel only when a frame runs, so the helpers that make such writes end with one.
constexpr engine::Color kAccent = engine::Color::rgb(0.0F, 1.0F, 0.596F);

class TalentSelectTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the lines below would run on a world that is not fully set up.
        if (HasFatalFailure()) {
            return;
        }
        auto& local = world().resource_mut<client::LocalCharacter>();
        local.character_class = common::CharacterClass::Archer;
        // No AutoAttack entry: that slot counts as talent 0.
        local.ability_talents.entries = {{common::AbilitySlot::Active1, 1},
                                         {common::AbilitySlot::Active2, 0}};
        enter(GameState::InInn);
        frame();
    }

    // Writes true even when the flag is already true. The write itself is the request to open, so
    // a second call resets the edit instead of doing nothing.
    void open() {
        world().resource_mut<TalentSelectVisible>().visible = true;
        frame();
    }
    // Read apart from `panel_shown()` because the two can differ: after a scene change the flag is
    // still true while the new panel is hidden.
    bool flag() { return world().resource<TalentSelectVisible>().visible; }
    const TalentSelectState& state() { return world().resource<TalentSelectState>(); }
    bool panel_shown() { return box(only<TalentSelectRoot>()).displayed; }
    std::string status() { return text_of(only<TalentSelectStatusText>()); }

    // Both slot and id are needed to name one button, since talent ids start again from 0 in each
    // slot.
    engine::Entity option(common::AbilitySlot slot, std::uint8_t id) {
        return find<TalentSelectOptionBtn>(
            [&](const TalentSelectOptionBtn& b) { return b.slot == slot && b.talent_id == id; });
    }
    // The outlined talent id of each slot, or -1 when none or several are.
    std::vector<int> outlined() {
        std::vector<int> out;
        // Results follow the order of `kSlots`, which is LMB, [1], [2]; {1, 0, 0} therefore means
        // talent 1 on the auto attack and talent 0 on the other two.
        for (const common::AbilitySlot slot : kSlots) {
            int found = -1;
            int count = 0;
            for (auto [e, b] : world().query<engine::Entity, const TalentSelectOptionBtn&>()) {
                if (b.slot == slot && border(e) == kAccent) {
                    found = b.talent_id;
                    ++count;
                }
            }
            // An old outline left beside the new one gives a count of 2 and so -1, which makes the
            // comparison fail instead of hiding the leftover.
            out.push_back(count == 1 ? found : -1);
        }
        return out;
    }
    std::vector<ClientMsg> saves() {
        std::vector<ClientMsg> out;
        for (auto& m : conn->messages()) {
            if (std::holds_alternative<cm::SetAbilityTalents>(m)) {
                out.push_back(m);
            }
        }
        return out;
    }
    // Puts messages straight into this frame's events, so they are handled in one frame.
    void inject(const std::vector<ServerMsg>& msgs) {
        auto& events = world().resource_mut<engine::Events<ServerMsgEvent>>();
        for (const auto& m : msgs) {
            events.send(ServerMsgEvent{m});
        }
        frame();
    }
};

TEST_F(TalentSelectTest, SpawnsHiddenOverEverythingAndOpensWithTheCharactersChoice) {
    const engine::Entity root = only<TalentSelectRoot>();
    EXPECT_FALSE(panel_shown());
    EXPECT_EQ(world().get<engine::GlobalZIndex>(root)->value, 60);
    EXPECT_TRUE(children(only<TalentSelectContent>()).empty());

    open();
    EXPECT_TRUE(panel_shown());
    const auto rows = children(only<TalentSelectContent>());
    // Two children per slot, the label at 2 * s and its box of options at 2 * s + 1, so slot 1
    // uses rows 2 and 3. It has to be an ASSERT because the loop indexes up to row 5.
    ASSERT_EQ(rows.size(), 6U);
    const char* labels[] = {"LMB", "[1]", "[2]"};
    for (std::size_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(labels[s]);
        EXPECT_EQ(text_of(rows[2 * s]), labels[s]);
        const auto options = children(rows[2 * s + 1]);
        const auto expected = common::talent_options(common::CharacterClass::Archer, kSlots[s]);
        ASSERT_EQ(options.size(), expected.size());
        for (std::size_t o = 0; o < options.size(); ++o) {
            EXPECT_EQ(texts_below(options[o]),
                      (std::vector<std::string>{expected[o].ability.name,
                                                expected[o].ability.description}));
            EXPECT_FLOAT_EQ(box(options[o]).size.x, 258.0F);
        }
    }
    // The auto attack shows 0 although the character has no entry for it; the other two come from
    // the entries written in SetUp.
    EXPECT_EQ(outlined(), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(texts_below(only<TalentSelectSaveBtn>()), std::vector<std::string>{"Save"});
    EXPECT_EQ(texts_below(only<TalentSelectCancelBtn>()), std::vector<std::string>{"Cancel"});
    // The panel is centred in the window.
    const engine::Entity panel = children(root)[0];
    EXPECT_EQ(box(panel).centre, (engine::Vec2{640.0F, 360.0F}));
}

TEST_F(TalentSelectTest, PickingMovesTheOutlineAndSaveSendsTheEditOnEveryPress) {
    open();
    click(option(common::AbilitySlot::AutoAttack, 1));
    EXPECT_EQ(outlined(), (std::vector<int>{1, 1, 0}));
    click(option(common::AbilitySlot::Active1, 0));
    EXPECT_EQ(outlined(), (std::vector<int>{1, 0, 0}));
    // Idle frames give a save triggered by the picks alone time to show up before the check that
    // none was sent.
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    EXPECT_TRUE(saves().empty());

    click(only<TalentSelectSaveBtn>());
    frame();
    click(only<TalentSelectSaveBtn>());
    // Expected layout: four leading bytes, a 64-bit entry count, then a 32-bit slot and a one-byte
    // id per entry, so 4 + 8 + 3 * 5 = 27 bytes.
    common::Bytes expected = {0x13, 0x00, 0x00, 0x00};
    put<std::uint64_t>(expected, 3);
    // Edited entries keep their places; the new slot comes last.
    for (const auto& [slot, id] :
         std::vector<std::pair<std::uint32_t, std::uint8_t>>{{1, 0}, {2, 0}, {0, 1}}) {
        put<std::uint32_t>(expected, slot);
        expected.push_back(id);
    }
    EXPECT_EQ(sent_payload(0), expected);
    // The second press sends the same bytes again: saving neither clears the edit nor closes the
    // panel, which waits for the server's answer.
    EXPECT_EQ(sent_payload(1), expected);
    EXPECT_TRUE(panel_shown());
    EXPECT_TRUE(flag());
    // The character keeps its talents until the server confirms.
    EXPECT_EQ(world().resource<client::LocalCharacter>().ability_talents.get(
                  common::AbilitySlot::Active1),
              1);
}

TEST_F(TalentSelectTest, CancelDiscardsTheEditAndEveryWriteOfTrueReopensAfresh) {
    open();
    click(option(common::AbilitySlot::Active2, 1));
    // Puts a status on the panel, so that the reopening below has both an edit and a message to
    // clear.
    inject({sm::Error{3, "Only in the inn."}});
    EXPECT_EQ(status(), "Only in the inn.");

    click(only<TalentSelectCancelBtn>());
    frame();
    EXPECT_FALSE(flag());
    EXPECT_FALSE(panel_shown());
    EXPECT_TRUE(saves().empty());

    open();
    EXPECT_TRUE(panel_shown());
    EXPECT_EQ(outlined(), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(status(), "");

    // Writing true while already open resets the edit as well.
    click(option(common::AbilitySlot::Active2, 1));
    EXPECT_EQ(outlined(), (std::vector<int>{0, 1, 1}));
    open();
    EXPECT_EQ(outlined(), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(state().talents, world().resource<client::LocalCharacter>().ability_talents);
}

TEST_F(TalentSelectTest, UpdatedTalentsReplaceTheCharactersAndCloseOpenOrNot) {
    common::AbilityTalents confirmed;
    confirmed.set(common::AbilitySlot::AutoAttack, 1);
    deliver(sm::AbilityTalentsUpdated{confirmed});
    EXPECT_EQ(world().resource<client::LocalCharacter>().ability_talents, confirmed);
    EXPECT_FALSE(flag());

    open();
    // The update replaces the whole set and does not merge: it carries only the auto attack, so
    // Active1 falls from 1 back to 0.
    EXPECT_EQ(outlined(), (std::vector<int>{1, 0, 0}));
    common::AbilityTalents next = confirmed;
    next.set(common::AbilitySlot::Active2, 1);
    deliver(sm::AbilityTalentsUpdated{next});
    EXPECT_FALSE(flag());
    EXPECT_FALSE(panel_shown());
    EXPECT_EQ(world().resource<client::LocalCharacter>().ability_talents, next);
}

TEST_F(TalentSelectTest, ErrorsShowOnlyWhileOpenCutToTheirFirst256Bytes) {
    deliver(sm::Error{1, "while closed"});
    open();
    EXPECT_EQ(status(), "");
    deliver(sm::Error{1, "first"});
    EXPECT_EQ(status(), "first");
    EXPECT_EQ(state().status, "first");
    // 255 ASCII bytes then a 3-byte character that the cut would split.
    const std::string long_message = std::string(255, 'x') + "\xe2\x86\x90" + "tail";
    // The text is 255 + 3 + 4 = 262 bytes. A cut at 256 would keep one byte of the three-byte
    // character, so that character is dropped whole and 255 bytes remain.
    deliver(sm::Error{2, long_message});
    EXPECT_EQ(status(), std::string(255, 'x'));
    // Only the shown part is kept.
    EXPECT_EQ(state().status, std::string(255, 'x'));

    // Closed by Cancel: a later error leaves the shown status alone.
    click(only<TalentSelectCancelBtn>());
    deliver(sm::Error{1, "later"});
    EXPECT_EQ(state().status, std::string(255, 'x'));
}

TEST_F(TalentSelectTest, AnErrorAfterAnUpdateInTheSameFrameShowsNothing) {
    open();
    // Order matters: the update closes the panel first, so the error behind it must already find
    // it closed, even though both are handled in the same frame.
    inject({sm::AbilityTalentsUpdated{}, sm::Error{9, "too late"}});
    EXPECT_FALSE(flag());
    EXPECT_FALSE(state().status.has_value());
    EXPECT_EQ(status(), "");
}

TEST_F(TalentSelectTest, ANewScenesPanelStaysHiddenUntilTheFlagIsWrittenAgain) {
    open();
    ASSERT_TRUE(panel_shown());
    enter(GameState::InWorld);
    frame();
    frame();
    EXPECT_TRUE(flag());
    // Exactly one root shows that the inn's panel went away with its scene and the world spawned
    // its own.
    ASSERT_EQ(all_with<TalentSelectRoot>().size(), 1U);
    EXPECT_FALSE(panel_shown());
    EXPECT_TRUE(children(only<TalentSelectContent>()).empty());

    open();
    EXPECT_TRUE(panel_shown());
    EXPECT_EQ(children(only<TalentSelectContent>()).size(), 6U);
    EXPECT_EQ(outlined(), (std::vector<int>{0, 1, 0}));

    // Leaving the scenes removes the panel.
    enter(GameState::Title);
    EXPECT_TRUE(all_with<TalentSelectRoot>().empty());
}

TEST_F(TalentSelectTest, HoverLightensOptionsSaveAndCancel) {
    open();
    frame();
    for (engine::Entity e : {only<TalentSelectSaveBtn>(), only<TalentSelectCancelBtn>(),
                             option(common::AbilitySlot::Active1, 0)}) {
        push(engine::raw::CursorMoved{box(e).centre});
        frame();
        EXPECT_EQ(background(e), engine::Color::rgb(0.0F, 0.56F, 0.44F));
        // The corner lies outside the centred panel, so the hover ends and the plain colour must
        // return before the next button is tried.
        push(engine::raw::CursorMoved{engine::Vec2{1.0F, 1.0F}});
        frame();
        EXPECT_EQ(background(e), engine::Color::rgb(0.0F, 0.4F, 0.32F));
    }
}

}  // namespace
