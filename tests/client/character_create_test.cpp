// Character creation: the palette, the panels and their layout, the step rules, the name rule,
// the talent rows per class, the outlines and tints, and the CreateCharacter message.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include "tests/client/character_screen_support.hpp"

namespace {

using namespace char_test;
using namespace client::plugins;

// The three greens used by the checks: the outline of a chosen class, gender or talent, and a
// button's background at rest and under the cursor.
constexpr engine::Color kAccent = engine::Color::rgb(0.0F, 1.0F, 0.596F);
constexpr engine::Color kIdle = engine::Color::rgb(0.0F, 0.40F, 0.32F);
constexpr engine::Color kHover = engine::Color::rgb(0.0F, 0.56F, 0.44F);

TEST(CharacterPalette, RowsDarkenAndColumnsTurnTheHue) {
    struct Case {
        int row;
        int column;
        common::PlayerColor expected;
    };
    // The values fit a hue step of 45 degrees per column, a saturation of 0.85 and a brightness of
    // 1 - 0.12 * row, with each channel cut to a whole number. Row 1, column 0 is 0.88 * 255 =
    // 224.4, so 224, and its low channels are 0.15 of that, 33.66, so 33.
    const Case cases[] = {
        {0, 0, {255, 38, 38}},  {0, 1, {255, 200, 38}}, {0, 2, {146, 255, 38}},
        {0, 3, {38, 255, 92}},  {0, 4, {38, 255, 255}}, {0, 5, {38, 92, 255}},
        {0, 6, {146, 38, 255}}, {0, 7, {255, 38, 200}}, {1, 0, {224, 33, 33}},
        {7, 7, {40, 6, 32}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(palette_color(c.row, c.column), c.expected) << c.row << "," << c.column;
    }
    // The creation state's start colour is not in the palette, so no swatch starts outlined.
    for (int r = 0; r < 8; ++r) {
        for (int j = 0; j < 8; ++j) {
            EXPECT_NE(palette_color(r, j), (common::PlayerColor{0, 200, 150}));
        }
    }
}

// Starts each test in character selection with the creation state fresh. The helpers press the
// buttons as a player would, and the tests compare the creation state, the shown panels and the
// messages that reach the connection.
class CharacterCreateTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this test
        // the code would go on with a screen that is not set up.
        if (!HasFatalFailure()) {
            enter(GameState::CharacterSelect);
            frame();
        }
    }

    // Returns the live resource, so each call sees what the last frame wrote.
    const CharCreateState& state() { return world().resource<CharCreateState>(); }

    // The one shown entity that carries C (the Back and Continue buttons exist once per panel).
    template <class C>
    engine::Entity shown_one() {
        // Several panels carry the same marker, and the hidden ones stay in the tree, so the
        // matches are filtered by what is on screen.
        std::vector<engine::Entity> out;
        for (engine::Entity e : all_with<C>()) {
            if (shown(e)) {
                out.push_back(e);
            }
        }
        EXPECT_EQ(out.size(), 1U);
        // The count check above does not stop the test, so an empty result needs a value of its
        // own; front() would be undefined.
        return out.empty() ? engine::Entity::null() : out.front();
    }
    // Clicks the button of whichever step is on screen. The tests read the step straight
    // afterwards, without a frame of their own.
    template <class C>
    void press() {
        click(shown_one<C>());
    }
    void choose_class(std::uint8_t v) {
        click(find<ClassBtn>([v](const ClassBtn& b) { return b.value == v; }));
    }
    void choose_gender(std::uint8_t v) {
        click(find<GenderBtn>([v](const GenderBtn& b) { return b.value == v; }));
    }
    // Both parts are needed to find the button, since the talent ids start again in each slot.
    void pick_talent(common::AbilitySlot slot, std::uint8_t id) {
        click(find<TalentOptionBtn>(
            [&](const TalentOptionBtn& b) { return b.slot == slot && b.talent_id == id; }));
    }
    void to_name_step() {
        press<CreateNewBtn>();
        press<ConfirmNameClassBtn>();
        // Being fatal inside a helper, this leaves the helper only; the calling test runs on.
        ASSERT_EQ(state().step, 2);
    }
    std::string shown_name() { return text_of(only<NameInputText>()); }

    // Filters by type, because other messages, such as the request for the list, arrive on the
    // same connection.
    std::vector<ClientMsg> creates() {
        std::vector<ClientMsg> out;
        for (auto& m : conn->messages()) {
            if (std::holds_alternative<cm::CreateCharacter>(m)) {
                out.push_back(m);
            }
        }
        return out;
    }
};

TEST_F(CharacterCreateTest, EntryShowsOnlyTheListPanelCentredWithNothingChosen) {
    EXPECT_EQ(state().step, 0);
    // No class is chosen at first, while gender 0 is, as its outline below shows. Continue in the
    // name step therefore always needs a class press first.
    EXPECT_EQ(state().character_class, kNoClass);
    EXPECT_EQ(state().color, (common::PlayerColor{0, 200, 150}));

    const engine::Entity list = only<ListPanel>();
    EXPECT_TRUE(shown(list));
    EXPECT_EQ(box(list).centre, (engine::Vec2{640.0F, 360.0F}));
    EXPECT_FLOAT_EQ(box(list).size.x, 500.0F);
    // The other panels are built at entry too, and are both taken out of the layout and made
    // invisible.
    for (engine::Entity hidden :
         {only<ColorPanel>(), only<NameClassPanel>(), only<TalentPanel>()}) {
        EXPECT_EQ(world().get<engine::Node>(hidden)->display, engine::Display::None);
        EXPECT_EQ(*world().get<engine::Visibility>(hidden), engine::Visibility::Hidden);
        EXPECT_FALSE(box(hidden).displayed);
    }

    // The starting preview is a colour written with two decimals: 200 / 255 is 0.784 and 150 / 255
    // is 0.588.
    EXPECT_EQ(background(only<ColorPreview>()), engine::Color::rgb(0.0F, 0.78F, 0.59F));
    EXPECT_EQ(all_with<ColorSwatch>().size(), 64U);
    // An alpha of 0 is how an outline that is not shown is told here; the border itself is always
    // there.
    for (engine::Entity e : all_with<ColorSwatch>()) {
        EXPECT_EQ(border(e).a, 0.0F);
    }
    for (engine::Entity e : all_with<ClassBtn>()) {
        EXPECT_EQ(border(e).a, 0.0F);
    }
    EXPECT_EQ(border(find<GenderBtn>([](const GenderBtn& b) { return b.value == 0; })), kAccent);
    EXPECT_EQ(border(find<GenderBtn>([](const GenderBtn& b) { return b.value == 1; })).a, 0.0F);
    EXPECT_EQ(texts_below(only<CreateNewBtn>()),
              std::vector<std::string>{"+ Create New Character"});
}

TEST_F(CharacterCreateTest, ColourGridHoldsOnePaletteRowPerLine) {
    press<CreateNewBtn>();
    frame();
    const engine::Entity panel = shown_one<ColorPanel>();
    EXPECT_EQ(box(panel).centre, (engine::Vec2{640.0F, 360.0F}));

    const auto swatches = all_with<ColorSwatch>();
    // Fatal, since the loop below indexes up to 63.
    ASSERT_EQ(swatches.size(), 64U);
    // The grid's middle is checked from this centre at the end: half a pitch of 46 back is the
    // left edge of the first cell, and half of eight pitches, 184, leads on to the middle.
    const engine::Vec2 first = box(swatches[0]).centre;
    for (int r = 0; r < 8; ++r) {
        for (int j = 0; j < 8; ++j) {
            SCOPED_TRACE(testing::Message() << r << "," << j);
            // Relies on the swatches coming back in the order they were built, row by row; row 2,
            // column 3 is number 19.
            const engine::Entity e =
                swatches[static_cast<std::size_t>(r) * 8 + static_cast<std::size_t>(j)];
            const auto* s = world().get<ColorSwatch>(e);
            EXPECT_EQ((common::PlayerColor{s->r, s->g, s->b}), palette_color(r, j));
            EXPECT_EQ(box(e).size, (engine::Vec2{40.0F, 40.0F}));
            // The pitch is 46: a swatch of 40 and a gap of 6.
            EXPECT_FLOAT_EQ(box(e).centre.x, first.x + 46.0F * static_cast<float>(j));
            EXPECT_FLOAT_EQ(box(e).centre.y, first.y + 46.0F * static_cast<float>(r));
        }
    }
    // The grid is centred in the panel.
    EXPECT_NEAR(first.x - 23.0F + 184.0F, 640.0F, 0.5F);
}

TEST_F(CharacterCreateTest, ASwatchPressColoursThePreviewAndOutlinesOnlyThatSwatch) {
    press<CreateNewBtn>();
    frame();
    // Two swatches of row 1 have these red and green values, in its first and last columns, as
    // (255, 38, 38) and (255, 38, 200) do in row 0. The check below expects the first.
    const engine::Entity chosen =
        find<ColorSwatch>([](const ColorSwatch& s) { return s.r == 224 && s.g == 33; });
    click(chosen);
    EXPECT_EQ(state().color, (common::PlayerColor{224, 33, 33}));
    // After a press the preview is worked out from the bytes, each divided by 255.
    EXPECT_EQ(background(only<ColorPreview>()),
              engine::Color::rgb(224.0F / 255.0F, 33.0F / 255.0F, 33.0F / 255.0F));
    // The outlines are given one more frame to follow the changed state.
    frame();
    for (engine::Entity e : all_with<ColorSwatch>()) {
        // A chosen swatch gets a near-white outline and not the green accent.
        EXPECT_EQ(border(e), e == chosen ? engine::Color::rgb(0.92F, 0.92F, 0.92F)
                                         : engine::colors::kTransparent);
    }
}

TEST_F(CharacterCreateTest, StepsFollowBackContinueAndTheNameAndClassRule) {
    enum class Do { CreateNew, Back, Continue, Class, TypeA, TypeB, Backspace };
    // One action and the step that must be on screen after it.
    struct Step {
        Do action;
        int expected_step;
    };
    // Continue leaves step 2 only with a class and a name of at least two bytes. The script has it
    // refused with neither, then with a class and "A", and again after Backspace has cut "Ab" back
    // to "A". Step 1 has no such condition.
    const Step script[] = {
        {Do::CreateNew, 1}, {Do::Back, 0},     {Do::CreateNew, 1}, {Do::Continue, 2},
        {Do::Continue, 2},                                         // no class, no name
        {Do::Class, 2},     {Do::TypeA, 2},    {Do::Continue, 2},  // a one-byte name
        {Do::TypeB, 2},     {Do::Continue, 3}, {Do::Back, 2},      {Do::Continue, 3},
        {Do::Back, 2},      {Do::Back, 1},     {Do::Continue, 2},  {Do::Backspace, 2},
        {Do::Continue, 2},  {Do::Back, 1},     {Do::Back, 0},
    };
    for (std::size_t i = 0; i < std::size(script); ++i) {
        SCOPED_TRACE(i);
        switch (script[i].action) {
            case Do::CreateNew:
                press<CreateNewBtn>();
                break;
            case Do::Back:
                press<BackBtn>();
                break;
            case Do::Continue:
                // The colour step and the name step both have this button, and press takes the
                // shown one, so one action serves both.
                press<ConfirmNameClassBtn>();
                break;
            case Do::Class:
                choose_class(1);
                break;
            case Do::TypeA:
                type("A");
                break;
            case Do::TypeB:
                type("b");
                break;
            case Do::Backspace:
                key(engine::KeyCode::Backspace);
                break;
        }
        frame();
        // Fatal, because the next press looks for a button that may not be on screen in another
        // step.
        ASSERT_EQ(state().step, script[i].expected_step);
        // Exactly the panel of the step is shown.
        EXPECT_EQ(shown(only<ListPanel>()), script[i].expected_step == 0);
        EXPECT_EQ(shown(only<ColorPanel>()), script[i].expected_step == 1);
        EXPECT_EQ(shown(only<NameClassPanel>()), script[i].expected_step == 2);
        EXPECT_EQ(shown(only<TalentPanel>()), script[i].expected_step == 3);
    }
    // Going back and forth kept the choices.
    EXPECT_EQ(state().name, "A");
    EXPECT_EQ(state().character_class, 1);
    // Walking through the steps sends nothing; creation takes its own button.
    EXPECT_TRUE(creates().empty());
}

TEST_F(CharacterCreateTest, NameRuleAcceptsLettersDigitsAndUnderscoreUpTo20Bytes) {
    // One byte short of the limit, to show what the limit is compared with.
    const std::string nineteen = "abcdefghijklmnopqrs";
    struct Case {
        const char* what;
        std::string typed;
        std::string expected;
    };
    // The limit is tested before a character is added and not after: at 19 bytes a 2-byte or
    // 4-byte letter still goes in whole, making 21 or 23, and whatever follows is refused. The
    // literals are split behind some escapes because a following a or b would be read as another
    // hex digit.
    const Case cases[] = {
        {"ascii", "Arin_42", "Arin_42"},
        {"blank refused", "a b", "ab"},
        {"accented letter", "\xc3\xa9", "\xc3\xa9"},
        {"mixed", "Zo\xc3\xab_9", "Zo\xc3\xab_9"},
        {"blank and punctuation", "A rin!", "Arin"},
        {"C0, DEL and C1 controls",
         "\x01\x1f"
         "a\x7f\xc2\x85\xc2\x9f"
         "b\t\n",
         "ab"},
        {"other scripts' digits and numerals", "\xd9\xa3\xe2\x85\xab\xc2\xbd-\xe2\x80\xa2",
         "\xd9\xa3\xe2\x85\xab\xc2\xbd"},
        {"25 ascii letters", "abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrst"},
        {"a 2-byte letter after 19 bytes",
         nineteen + "\xc3\xa9"
                    "xy",
         nineteen + "\xc3\xa9"},
        {"a 4-byte letter after 19 bytes",
         nineteen + "\xf0\x9d\x90\x80"
                    "x",
         nineteen + "\xf0\x9d\x90\x80"},
    };
    // One world serves all the cases, so each starts with a new visit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new visit resets the name.
        enter(GameState::Title);
        enter(GameState::CharacterSelect);
        frame();
        // Fatal, since a name left from the case before would spoil the comparison.
        ASSERT_EQ(state().name, "");
        to_name_step();
        type(c.typed);
        frame();
        // The state and the box are compared separately, as the box could lag behind or show
        // something else.
        EXPECT_EQ(state().name, c.expected);
        EXPECT_EQ(shown_name(), c.expected);
    }
}

TEST_F(CharacterCreateTest, BackspaceRemovesAWholeCharacterAndTypingCountsOnlyInTheNameStep) {
    press<CreateNewBtn>();
    type("x");  // step 1
    // Several frames pass in step 1, so the typed x has every chance to turn up if it were kept
    // somewhere.
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    press<ConfirmNameClassBtn>();
    frame();
    EXPECT_EQ(state().name, "");
    // The box shows the name itself, not its placeholder, once the step has begun.
    EXPECT_EQ(shown_name(), "");

    type("Zo\xc3\xab");
    // Takes off both bytes of the last letter; removing one would leave a broken sequence behind.
    key(engine::KeyCode::Backspace);
    EXPECT_EQ(state().name, "Zo");
    // Three presses for two letters: the one on the empty name does nothing.
    key(engine::KeyCode::Backspace);
    key(engine::KeyCode::Backspace);
    key(engine::KeyCode::Backspace);
    EXPECT_EQ(state().name, "");

    // A character typed in the frame in which step 2 begins is still taken.
    press<BackBtn>();
    ASSERT_EQ(state().step, 1);
    // Queued ahead of the click, so the text is already waiting when the press opens the step.
    push(engine::raw::Text{"q"});
    press<ConfirmNameClassBtn>();
    frame();
    EXPECT_EQ(state().name, "q");

    // Typing in step 3 leaves the name alone.
    type("w");
    // With "qw" the name is long enough, so a class is all that is needed to go on.
    choose_class(0);
    press<ConfirmNameClassBtn>();
    ASSERT_EQ(state().step, 3);
    type("zz");
    frame();
    EXPECT_EQ(state().name, "qw");

    // Pressing the box records it.
    press<BackBtn>();
    // The text above was taken although the box had not been pressed in this test, so typing does
    // not depend on this flag.
    EXPECT_FALSE(state().name_focused);
    click(only<NameInputBox>());
    EXPECT_TRUE(state().name_focused);
}

// A held Backspace deletes once for its press and once for each repeat, as in the title's boxes;
// several in one frame delete as many.
TEST_F(CharacterCreateTest, AHeldBackspaceKeepsDeletingTheName) {
    to_name_step();
    type("Arinsson");
    push(engine::raw::KeyDown{engine::KeyCode::Backspace});
    frame();
    EXPECT_EQ(state().name, "Arinsso");
    for (const char* left : {"Arinss", "Arins"}) {
        // The second field marks a repeat of the held key. No release comes in between, so
        // counting new presses alone would miss these.
        push(engine::raw::KeyDown{engine::KeyCode::Backspace, true});
        frame();
        EXPECT_EQ(state().name, left);
    }
    // Three repeats in one frame take three letters, from "Arins" to "Ar"; a yes-or-no look at the
    // key would take one.
    for (int i = 0; i < 3; ++i) {
        push(engine::raw::KeyDown{engine::KeyCode::Backspace, true});
    }
    frame();
    EXPECT_EQ(state().name, "Ar");
    // After the release, two more frames must leave the name as it is: the deleting follows the
    // events and not a timer.
    push(engine::raw::KeyUp{engine::KeyCode::Backspace});
    frame();
    frame();
    EXPECT_EQ(state().name, "Ar");
}

TEST_F(CharacterCreateTest, TalentRowsFollowTheClassAndAClassChangeRestoresItsDefaults) {
    to_name_step();
    type("Arin");
    choose_class(2);  // Mage
    frame();
    press<ConfirmNameClassBtn>();
    frame();
    ASSERT_EQ(state().step, 3);

    // Checks the rows against the shared talent table for the class and against the state for the
    // outlines, so it needs a frame after the last change. A fatal check in here ends the lambda
    // only.
    const auto check_rows = [&](common::CharacterClass cls) {
        const auto rows = children(only<TalentPanelContent>());
        // Each of the three slots adds two children, a label and then its options, so slot s has
        // its label at 2 * s and its options at 2 * s + 1.
        ASSERT_EQ(rows.size(), 6U);
        const char* labels[] = {"LMB", "[1]", "[2]"};
        for (std::size_t s = 0; s < 3; ++s) {
            SCOPED_TRACE(labels[s]);
            EXPECT_EQ(text_of(rows[2 * s]), labels[s]);
            const auto options = children(rows[2 * s + 1]);
            const auto expected = common::talent_options(cls, kSlots[s]);
            // The sizes must match before the loop indexes expected with the same number.
            ASSERT_EQ(options.size(), expected.size());
            for (std::size_t o = 0; o < options.size(); ++o) {
                const auto* tag = world().get<TalentOptionBtn>(options[o]);
                ASSERT_NE(tag, nullptr);
                EXPECT_EQ(tag->slot, kSlots[s]);
                EXPECT_EQ(tag->talent_id, expected[o].talent_id);
                EXPECT_EQ(texts_below(options[o]),
                          (std::vector<std::string>{expected[o].ability.name,
                                                    expected[o].ability.description}));
                EXPECT_FLOAT_EQ(box(options[o]).size.x, 232.0F);
                // Outlined where it is the chosen talent of its slot.
                EXPECT_EQ(border(options[o]), state().talents.get(kSlots[s]) == tag->talent_id
                                                  ? kAccent
                                                  : engine::colors::kTransparent);
            }
        }
    };
    check_rows(common::CharacterClass::Mage);
    EXPECT_EQ(state().talents, common::AbilityTalents::default_for(common::CharacterClass::Mage));

    // Moves the first active slot off its default, so that a reset can be told from an untouched
    // choice.
    pick_talent(common::AbilitySlot::Active1, 1);
    frame();
    EXPECT_EQ(state().talents.get(common::AbilitySlot::Active1), 1);
    check_rows(common::CharacterClass::Mage);

    press<BackBtn>();
    choose_class(0);  // Warrior
    frame();
    press<ConfirmNameClassBtn>();
    frame();
    check_rows(common::CharacterClass::Warrior);
    press<BackBtn>();
    // Back to Mage by way of Warrior. The edit made before is not remembered per class, so the
    // defaults return.
    choose_class(2);
    frame();
    EXPECT_EQ(state().talents, common::AbilityTalents::default_for(common::CharacterClass::Mage));

    // The same class again keeps the edit.
    press<ConfirmNameClassBtn>();
    pick_talent(common::AbilitySlot::Active2, 1);
    press<BackBtn>();
    // Pressing the class that is already chosen is no change, so it must not reset the talents.
    choose_class(2);
    frame();
    EXPECT_EQ(state().talents.get(common::AbilitySlot::Active2), 1);
}

TEST_F(CharacterCreateTest, CreateSendsTheWholeChoiceOnEveryPress) {
    press<CreateNewBtn>();
    click(find<ColorSwatch>([](const ColorSwatch& s) { return s.r == 224 && s.g == 33; }));
    press<ConfirmNameClassBtn>();
    type("Zo\xc3\xab_9");
    choose_class(3);
    // Gender and the second talent are moved off their defaults, so a message filled with defaults
    // would differ from the expected bytes.
    choose_gender(1);
    frame();
    EXPECT_EQ(border(find<ClassBtn>([](const ClassBtn& b) { return b.value == 3; })), kAccent);
    EXPECT_EQ(border(find<GenderBtn>([](const GenderBtn& b) { return b.value == 1; })), kAccent);
    EXPECT_EQ(border(find<GenderBtn>([](const GenderBtn& b) { return b.value == 0; })).a, 0.0F);
    press<ConfirmNameClassBtn>();
    frame();
    pick_talent(common::AbilitySlot::Active2, 1);
    press<ConfirmTalentBtn>();
    frame();
    // No answer has come to the first press. The second is still sent and carries the same bytes.
    press<ConfirmTalentBtn>();

    // Built by hand in the order of the message: name, class, gender, the three colour bytes, then
    // the talents. Changing the order or the width of a field breaks this comparison, which is its
    // purpose.
    common::Bytes expected = {0x06, 0x00, 0x00, 0x00};
    put_text(expected, "Zo\xc3\xab_9");
    put<std::uint32_t>(expected, 3);  // Paladin
    put<std::uint32_t>(expected, 1);  // Female
    expected.insert(expected.end(), {224, 33, 33});
    // The number of talent entries goes ahead of them in eight bytes; each entry is a slot in four
    // bytes and an id in one.
    put<std::uint64_t>(expected, 3);
    for (const auto& [slot, id] :
         std::vector<std::pair<std::uint32_t, std::uint8_t>>{{0, 0}, {1, 0}, {2, 1}}) {
        put<std::uint32_t>(expected, slot);
        expected.push_back(id);
    }
    // Message 0 is the list request.
    EXPECT_EQ(sent_payload(1), expected);
    EXPECT_EQ(sent_payload(2), expected);
    // Sending does not leave the talent step.
    EXPECT_EQ(state().step, 3);
    EXPECT_EQ(creates().size(), 2U);
}

// With each picture reported as a window does: a double click on the name step's "Continue →"
// leaves "⚔ Create Character!" beneath it alone, since the second press was made before the
// talent step was on screen; a press made on it creates.
TEST_F(CharacterCreateTest, ADoubleClickOnContinueDoesNotCreate) {
    to_name_step();
    type("Zo_9");
    choose_class(1);
    // The report is queued after the frame, so the next frame learns that this picture has been on
    // screen.
    const auto shown_frame = [&] {
        frame();
        push(engine::raw::FrameShown{});
    };
    shown_frame();
    shown_frame();
    // Copied while Continue is still shown, because the cursor stays at this point for the rest of
    // the test and the panel does not.
    const engine::Vec2 at = box(shown_one<ConfirmNameClassBtn>()).centre;
    push(engine::raw::CursorMoved{at});
    shown_frame();
    push(engine::raw::MouseDown{engine::MouseButton::Left});
    push(engine::raw::MouseUp{engine::MouseButton::Left});
    // A plain frame: the talent step is now open, but no picture of it has been reported yet.
    frame();
    ASSERT_EQ(state().step, 3);
    // The second click, while the talent step is being drawn.
    push(engine::raw::MouseDown{engine::MouseButton::Left});
    push(engine::raw::MouseUp{engine::MouseButton::Left});
    // Placed behind the second click in the queue, so that click comes before the report and
    // belongs to the older picture.
    push(engine::raw::FrameShown{});
    shown_frame();
    shown_frame();
    const engine::Entity create = shown_one<ConfirmTalentBtn>();
    const engine::ComputedNode& c = box(create);
    // Without this overlap the second click would miss Create in any case, and the test would
    // prove nothing.
    ASSERT_LT(std::abs(at.x - c.centre.x), c.size.x * 0.5F) << "Create lies under Continue";
    ASSERT_LT(std::abs(at.y - c.centre.y), c.size.y * 0.5F) << "Create lies under Continue";
    EXPECT_EQ(state().step, 3);

    // A press on the picture that shows Create sends it; it is the first create to arrive.
    push(engine::raw::MouseDown{engine::MouseButton::Left});
    push(engine::raw::MouseUp{engine::MouseButton::Left});
    shown_frame();
    // Whatever the presses sent is on its way before this.
    ASSERT_EQ(world().resource_mut<client::plugins::ServerSender>().tx.try_send(
                  common::client_msg::Rotate{77.0F}),
              engine::channel::SendStatus::Ok);
    // The Rotate serves as an end mark. It is queued after the presses on the same channel, so
    // once it has arrived, a create sent by them has arrived too.
    const auto rotated = [&] {
        const auto all = conn->messages();
        return std::any_of(all.begin(), all.end(), [](const ClientMsg& m) {
            return std::holds_alternative<cm::Rotate>(m);
        });
    };
    // Waits for one more message each time and gives up when the wait fails, so a lost mark ends
    // in the check below and not in an endless loop.
    while (!rotated() && conn->wait_for_messages(conn->messages().size() + 1)) {
    }
    ASSERT_TRUE(rotated());
    // One and not two: a create from the second click would be counted here as well.
    EXPECT_EQ(creates().size(), 1U);
}

TEST_F(CharacterCreateTest, CreateSendsTheNameTrimmedOfUnicodeWhiteSpace) {
    to_name_step();
    choose_class(0);
    type("ab");
    press<ConfirmNameClassBtn>();
    ASSERT_EQ(state().step, 3);
    // No typed character is white space; the rule holds for whatever the name holds.
    world().resource_mut<CharCreateState>().name = "\xc2\xa0 A\xe3\x80\x80rin\t\xe3\x80\x80";
    // The name is written with a no-break space and a blank in front, and a tab and an ideographic
    // space behind. Those go, while the ideographic space inside the name stays.
    press<ConfirmTalentBtn>();
    ASSERT_TRUE(conn->wait_for_messages(3));
    const auto sent = creates();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(std::get<cm::CreateCharacter>(sent[0]).name, "A\xe3\x80\x80rin");
}

TEST_F(CharacterCreateTest, CreateWithoutClassOrWithAShortNameSendsNothing) {
    to_name_step();
    type("ab");
    press<ConfirmNameClassBtn>();
    EXPECT_EQ(state().step, 2);  // no class
    // Reach the talent step with a valid choice, then spoil it.
    choose_class(1);
    press<ConfirmNameClassBtn>();
    ASSERT_EQ(state().step, 3);
    // Written straight into the state, since the name step would not let a one-byte name through.
    // The talent step must test the rule again by itself.
    world().resource_mut<CharCreateState>().name = "a";
    press<ConfirmTalentBtn>();
    // The name is valid again before the class is taken away, so each press has exactly one thing
    // wrong.
    world().resource_mut<CharCreateState>().name = "ab";
    world().resource_mut<CharCreateState>().character_class = kNoClass;
    press<ConfirmTalentBtn>();
    // Gives a message that was wrongly queued some frames to reach the connection before its
    // absence is checked.
    for (int i = 0; i < 5; ++i) {
        frame();
    }
    EXPECT_TRUE(creates().empty());
    EXPECT_EQ(state().step, 3);
}

TEST_F(CharacterCreateTest, HoverLightensButtonsButNotSwatchesOrTheNameBox) {
    const engine::Entity create = only<CreateNewBtn>();
    push(engine::raw::CursorMoved{box(create).centre});
    frame();
    EXPECT_EQ(background(create), kHover);
    // A corner of the window away from the button, so the colour has to return to idle.
    push(engine::raw::CursorMoved{engine::Vec2{2.0F, 2.0F}});
    frame();
    EXPECT_EQ(background(create), kIdle);

    press<CreateNewBtn>();
    const engine::Entity swatch = all_with<ColorSwatch>()[0];
    // A swatch's background is its palette colour, so a hover tint would show the player a wrong
    // colour.
    const engine::Color swatch_colour = background(swatch);
    push(engine::raw::CursorMoved{box(swatch).centre});
    frame();
    EXPECT_EQ(background(swatch), swatch_colour);
    press<ConfirmNameClassBtn>();
    frame();
    const engine::Entity name_box = only<NameInputBox>();
    push(engine::raw::CursorMoved{box(name_box).centre});
    frame();
    // The box has a background of its own and neither button green, even with the cursor on it.
    EXPECT_EQ(background(name_box), engine::Color::rgb(0.0F, 0.10F, 0.08F));
    // A held press looks idle.
    const engine::Entity back = shown_one<BackBtn>();
    push(engine::raw::CursorMoved{box(back).centre});
    frame();
    EXPECT_EQ(background(back), kHover);
    // The cursor has not moved, so the change back to the idle colour comes from the held button
    // alone.
    push(engine::raw::MouseDown{engine::MouseButton::Left});
    frame();
    EXPECT_EQ(background(back), kIdle);
    push(engine::raw::MouseUp{engine::MouseButton::Left});
    frame();
}

// Per frame: whether the creation state was written and how many swatch and class outlines were.
struct Writes {
    std::vector<bool> state;
    std::vector<std::size_t> outlines;
};

// Added to the frame's systems, so it notes one entry per frame. It takes the state as a read-only
// resource, because asking for write access could itself count as a change.
void watch_writes(engine::Res<CharCreateState> state,
                  engine::Query<engine::Entity, engine::Changed<engine::BorderColor>> outlines,
                  engine::ResMut<Writes> writes) {
    writes->state.push_back(state.is_changed());
    writes->outlines.push_back(outlines.count());
}

TEST_F(CharacterCreateTest, IdleFramesInTheNameStepWriteNeitherTheStateNorTheOutlines) {
    app.init_resource<Writes>();
    app.add_systems(engine::Update, watch_writes);
    to_name_step();
    type("ab");
    // Lets the writes that follow from typing die down before the count begins.
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    auto& writes = world().resource_mut<Writes>();
    // Drops what was recorded while getting to the name step, so the lists below cover the four
    // idle frames only.
    writes = Writes{};
    for (int i = 0; i < 4; ++i) {
        frame();
    }
    // Comparing with four entries also proves that the watcher ran in each of the frames.
    EXPECT_EQ(writes.state, std::vector<bool>(4, false));
    EXPECT_EQ(writes.outlines, std::vector<std::size_t>(4, 0));
    // A typed letter is one write, and the outlines follow once.
    type("c");
    frame();
    frame();
    EXPECT_EQ(std::count(writes.state.begin(), writes.state.end(), true), 1);
    // Counts frames with outline writes and not the writes themselves, as one pass may touch many
    // outlines.
    EXPECT_EQ(std::count_if(writes.outlines.begin(), writes.outlines.end(),
                            [](std::size_t n) { return n > 0; }),
              1);
}

}  // namespace
