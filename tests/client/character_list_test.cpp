// The character list: the request on entry, the rows, the select button, the server messages that
// lead into the inn, and what a later visit shows.

#include <gtest/gtest.h>

#include <limits>
#include <variant>

#include "tests/client/character_screen_support.hpp"
#include "tests/support/log_capture.hpp"

namespace {

using namespace char_test;
using client::plugins::CharListContent;
using client::plugins::CharListData;
using client::plugins::CharSelectRoot;
using client::plugins::SelectCharBtn;

// Plays the server's side of the character list screen and checks what the player would see and
// what the client sends back. The tests enter the CharacterSelect state, hand over server messages
// with deliver(), run frames, and then read the results from three places: the interface entities,
// the resources such as CharListData and LocalCharacter, and the messages sent. The list request
// goes out on entry, so it comes before any selection among the sent messages. A list message only
// changes data and rows, a created character only fills LocalCharacter, and an inn snapshot is
// what moves the state on to the inn.
class CharacterListTest : public ScreenTest {
  protected:
    // Returns whatever hangs below the list's content node, which includes the text shown for an
    // empty list. A size of 1 can therefore mean one character or none, and tests that care also
    // look at the text or at the select buttons.
    std::vector<engine::Entity> rows() { return children(only<CharListContent>()); }
};

TEST_F(CharacterListTest, EntryRequestsTheListAndShowsTheEmptyTextUntilItArrives) {
    enter(GameState::CharacterSelect);
    frame();
    const auto sent = wait_sent(1);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_TRUE(std::holds_alternative<cm::RequestCharacterList>(sent[0]));

    // No list has been delivered yet, so the single child is the placeholder text, not a row.
    const auto content = rows();
    ASSERT_EQ(content.size(), 1U);
    EXPECT_EQ(text_of(content[0]), "No characters to display - Create a new character now!");
    const auto& section = world().get<engine::Text>(content[0])->sections[0];
    EXPECT_FLOAT_EQ(section.font_size, 14.0F);
    EXPECT_EQ(section.color, engine::Color::rgb(0.55F, 0.55F, 0.55F));
}

TEST_F(CharacterListTest, RowsShowNameClassLevelColourAndTheirOwnSelectButton) {
    enter(GameState::CharacterSelect);
    // A name of 301 bytes: "a" and 150 two-byte letters; the cut at 256 bytes would split one.
    std::string long_name = "a";
    for (int i = 0; i < 150; ++i) {
        long_name += "\xc3\xa9";
    }
    // The expected cut is 1 + 127 × 2 = 255 bytes. A 128th letter would end at byte 257, past the
    // limit, so the row stops one byte short of 256 to keep its text valid UTF-8.
    std::string long_shown = "a";
    for (int i = 0; i < 127; ++i) {
        long_shown += "\xc3\xa9";
    }
    auto paladin = character(9, long_name, 0, common::CharacterClass::Paladin, 1);
    // The channels become 0, 0.2 (51 / 255) and 1, so both ends of the range and a fraction
    // between them are covered.
    paladin.color = common::PlayerColor{0, 51, 255};
    const std::vector<common::Character> list = {
        character(41, "Arin", 7, common::CharacterClass::Warrior, 3),
        character(42, "Zo\xc3\xab", 12345, common::CharacterClass::Mage, 12),
        character(43, "Kel", 999, common::CharacterClass::Archer, 100),
        paladin,
    };
    deliver(sm::CharacterList{list});

    // The number after the name is padded to at least four digits and never shortened: 7 gives
    // 0007, 0 gives 0000, and 12345 keeps all five. The ids differ from the row indices, so a
    // button that carried its index would be noticed.
    const struct {
        std::string text;
        std::uint64_t id;
    } expected[] = {
        {"Arin#0007    Warrior    Lv.3", 41},
        {"Zo\xc3\xab#12345    Mage    Lv.12", 42},
        {"Kel#0999    Archer    Lv.100", 43},
        {long_shown + "#0000    Paladin    Lv.1", 9},
    };
    const auto found = rows();
    // This must stop the test on a mismatch, because the loop uses one index for the rows, the
    // expected values and the list.
    ASSERT_EQ(found.size(), std::size(expected));
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        const auto cells = children(found[i]);
        ASSERT_EQ(cells.size(), 4U);
        EXPECT_EQ(background(cells[0]),
                  engine::Color::rgb(static_cast<float>(list[i].color.r) / 255.0F,
                                     static_cast<float>(list[i].color.g) / 255.0F,
                                     static_cast<float>(list[i].color.b) / 255.0F));
        EXPECT_EQ(text_of(cells[1]), expected[i].text);
        EXPECT_FLOAT_EQ(world().get<engine::Node>(cells[2])->flex_grow, 1.0F);
        ASSERT_TRUE(world().has<SelectCharBtn>(cells[3]));
        EXPECT_EQ(world().get<SelectCharBtn>(cells[3])->character_id, expected[i].id);
        EXPECT_EQ(texts_below(cells[3]), std::vector<std::string>{"Enter"});
        if (i == 3) {
            continue;  // the long name is wider than the panel
        }
        EXPECT_EQ(box(cells[0]).size, (engine::Vec2{24.0F, 24.0F}));
        // The spacer pushes the button to the row's right end (inside the padding of 8).
        const auto& row_box = box(found[i]);
        const auto& button_box = box(cells[3]);
        EXPECT_NEAR(button_box.top_left().x + button_box.size.x,
                    row_box.top_left().x + row_box.size.x - 8.0F, 0.5F);
    }
    // The data keeps the whole name; only the row cuts it.
    EXPECT_EQ(world().resource<CharListData>().characters[3].name, long_name);
}

// A list far beyond any account keeps its first rows; the rest are counted in one warning line a
// second of frame time, however many such lists arrive.
TEST_F(CharacterListTest, AHugeListKeepsItsFirstRowsAndCountsTheRest) {
    constexpr std::size_t kListed = 5000;
    constexpr std::size_t kRows = client::plugins::kMaxCharacterRows;
    support::LogCapture log;
    enter(GameState::CharacterSelect);
    // An eighth of a second is exact in binary, so eight frames add up to exactly one second of
    // frame time.
    support::set_frame_delta(app, 0.125);
    std::vector<common::Character> list;
    for (std::uint64_t id = 0; id < kListed; ++id) {
        list.push_back(character(id, "C" + std::to_string(id), 1, common::CharacterClass::Mage, 1));
    }
    deliver(sm::CharacterList{list});
    const auto found = rows();
    ASSERT_EQ(found.size(), kRows);
    // Ids were given out in list order, so a last id of kRows - 1 shows that the front of the list
    // was kept and not its tail.
    EXPECT_EQ(world().get<SelectCharBtn>(children(found.back())[3])->character_id, kRows - 1);
    EXPECT_EQ(world().resource<CharListData>().characters.size(), kRows);
    // The first oversized list is reported without waiting for the second to pass: 5000 - 256 =
    // 4744 characters.
    EXPECT_EQ(log.counts_after("character list: "), std::vector<std::size_t>{kListed - kRows});

    deliver({sm::CharacterList{list}, sm::CharacterList{list}, sm::CharacterList{list}});
    // Nine frames of 0.125 s make 1.125 s, which takes the clock past the one-second limit so that
    // counts held back meanwhile are written out.
    for (int i = 0; i < 9; ++i) {
        frame();
    }
    EXPECT_EQ(rows().size(), kRows);
    const std::vector<std::size_t> counts = log.counts_after("character list: ");
    EXPECT_LE(counts.size(), 4U);
    std::size_t refused = 0;
    for (const std::size_t n : counts) {
        refused += n;
    }
    // How the lists are grouped into lines is left open, but nothing may be lost: four lists leave
    // out 4 × 4744 = 18976 characters in total.
    EXPECT_EQ(refused, 4 * (kListed - kRows));
    for (const support::LogLine& line : log.starting_with("character list: ")) {
        EXPECT_EQ(line.level, spdlog::level::warn);
        EXPECT_NE(line.text.find(" characters not shown, 256 at most"), std::string::npos);
    }
    EXPECT_LT(log.bytes(), 400U);
}

TEST_F(CharacterListTest, EveryPressOfEnterSendsSelectCharacterWithThatRowsId) {
    enter(GameState::CharacterSelect);
    // Every byte of these ids is different, so a swapped byte order or a truncated id would show
    // in the payload.
    deliver(sm::CharacterList{
        {character(0x0102030405060708ULL, "Arin", 7, common::CharacterClass::Warrior, 3),
         character(0x1122334455667788ULL, "Bex", 8, common::CharacterClass::Mage, 1)}});
    // The button is looked up by the id it carries, so the test does not depend on the order of
    // the rows.
    const auto second = find<SelectCharBtn>(
        [](const SelectCharBtn& b) { return b.character_id == 0x1122334455667788ULL; });
    click(second);
    frame();
    click(second);

    // The last eight bytes are the id with its lowest byte first: 0x1122334455667788 is sent as 88
    // 77 66 55 44 33 22 11.
    const common::Bytes expected = {0x07, 0x00, 0x00, 0x00, 0x88, 0x77,
                                    0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    // Message 0 is the list request.
    EXPECT_EQ(sent_payload(1), expected);
    EXPECT_EQ(sent_payload(2), expected);
    // One list request and two selections. The second press is sent although no answer to the
    // first has come, and nothing else goes out.
    EXPECT_EQ(sent_after_handshake().size(), 3U);
    // Nothing changes locally.
    EXPECT_EQ(world().resource<client::LocalCharacter>().id, 0U);
    EXPECT_EQ(engine::current_state<GameState>(world()), GameState::CharacterSelect);
}

TEST_F(CharacterListTest, CharacterCreatedBecomesTheCharacterInPlayAndNothingElseChanges) {
    enter(GameState::CharacterSelect);
    deliver(sm::CharacterList{{character(5, "Old", 1, common::CharacterClass::Archer, 2)}});
    // The position is set to values unlike the 500 and 600 in the message below, so the checks can
    // tell a kept position from a copied one.
    auto& local = world().resource_mut<client::LocalCharacter>();
    local.x = 11.0F;
    local.y = 22.0F;

    auto c = character(77, "Nia", 4321, common::CharacterClass::Paladin, 9);
    c.gender = common::Gender::Female;
    c.ability_talents.set(common::AbilitySlot::Active2, 1);
    c.stats = common::Stats{50, 120, 14, 9, 5.5F};
    c.progress = common::Progress{12345, 9, 3};
    c.x = 500.0F;
    c.y = 600.0F;
    deliver(sm::CharacterCreated{c});
    frame();

    const auto& l = world().resource<client::LocalCharacter>();
    EXPECT_EQ(l.id, 77U);
    EXPECT_EQ(l.name, "Nia");
    EXPECT_EQ(l.discriminator, 4321);
    EXPECT_EQ(l.character_class, common::CharacterClass::Paladin);
    EXPECT_EQ(l.gender, common::Gender::Female);
    EXPECT_EQ(l.color, c.color);
    EXPECT_EQ(l.ability_talents, c.ability_talents);
    EXPECT_EQ(l.stats, c.stats);
    EXPECT_EQ(l.level, 9U);
    EXPECT_EQ(l.xp, 12345U);
    // The position in the created character is ignored; the one that counts arrives with the inn
    // snapshot.
    EXPECT_EQ(l.x, 11.0F);
    EXPECT_EQ(l.y, 22.0F);
    EXPECT_EQ(engine::current_state<GameState>(world()), GameState::CharacterSelect);
    // The new character is not added to the list, which still holds only "Old" until the server
    // sends another.
    EXPECT_EQ(world().resource<CharListData>().characters.size(), 1U);
    EXPECT_EQ(rows().size(), 1U);
}

// What the inn's enter systems find.
struct InnEntry {
    bool had_layout = false;
    common::InnLayout layout;
    float x = 0.0F;
    float y = 0.0F;
    std::vector<common::PlayerSnapshot> roster;
};

// Copies what is present at the moment of entry, since later frames may change these resources.
// The layout is taken as an Option so that a missing one is recorded as had_layout = false and can
// be reported by the test.
void probe_inn_entry(engine::Option<engine::Res<client::CurrentInnLayout>> layout,
                     engine::Res<client::LocalCharacter> local,
                     engine::Res<client::PendingInnRoster> roster, engine::ResMut<InnEntry> entry) {
    entry->had_layout = layout.has_value();
    if (layout) {
        // The star opens the Option and the arrow goes through the Res to the resource itself.
        entry->layout = (*layout)->layout;
    }
    entry->x = local->x;
    entry->y = local->y;
    entry->roster = roster->players;
}

TEST_F(CharacterListTest, RosterCreatedAndInnSnapshotLeadIntoTheInnWithLayoutAndPosition) {
    // Both the resource and the system have to be in place before the state changes, because
    // OnEnter systems run at the transition and the probe writes into InnEntry.
    app.init_resource<InnEntry>();
    app.add_systems(engine::OnEnter(GameState::InInn), probe_inn_entry);
    enter(GameState::CharacterSelect);

    common::InnLayout layout;
    layout.seed = 99;
    layout.width = 2;
    layout.height = 1;
    layout.tiles = {common::tile::Floor{}, common::tile::Wall{}};
    common::PlayerSnapshot other;
    other.id = 3;
    other.name = "Bex";
    // All three messages arrive in one delivery. The roster comes while the list is still open, so
    // it has to be held until the inn is entered, and the snapshot comes after the created
    // character, so its position is the one that stands.
    deliver({sm::InnRoster{{other}},
             sm::CharacterCreated{character(77, "Nia", 1, common::CharacterClass::Mage, 2)},
             sm::InnSnapshot{layout, 900.0F, 600.0F}});
    frame();

    EXPECT_EQ(engine::current_state<GameState>(world()), GameState::InInn);
    const auto& entry = world().resource<InnEntry>();
    ASSERT_TRUE(entry.had_layout);
    EXPECT_EQ(entry.layout, layout);
    EXPECT_EQ(entry.x, 900.0F);
    EXPECT_EQ(entry.y, 600.0F);
    ASSERT_EQ(entry.roster.size(), 1U);
    EXPECT_EQ(entry.roster[0].name, "Bex");
    EXPECT_EQ(world().resource<client::LocalCharacter>().id, 77U);
    EXPECT_TRUE(all_with<CharSelectRoot>().empty());
}

TEST_F(CharacterListTest, AnInnSnapshotWithANonFinitePositionKeepsTheOldOne) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // A position is accepted or refused as a pair: with {NaN, 5} the y stays 22 and does not
    // become 5. The last case shows that negative and zero coordinates are accepted, so being
    // finite is the only condition tested here.
    const struct {
        float x;
        float y;
        float want_x;
        float want_y;
    } cases[] = {
        {kNaN, 5.0F, 11.0F, 22.0F},
        {5.0F, kInf, 11.0F, 22.0F},
        {-kInf, -kInf, 11.0F, 22.0F},
        {-3.5F, 0.0F, -3.5F, 0.0F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        enter(GameState::CharacterSelect);
        // The world is shared by all cases, so the old position is restored before each snapshot.
        auto& local = world().resource_mut<client::LocalCharacter>();
        local.x = 11.0F;
        local.y = 22.0F;
        common::InnLayout layout;
        layout.seed = 7;
        deliver(sm::InnSnapshot{layout, c.x, c.y});
        frame();

        // Only the position is refused. The state change and the layout from the same message
        // still take effect.
        EXPECT_EQ(engine::current_state<GameState>(world()), GameState::InInn);
        ASSERT_TRUE(world().contains_resource<client::CurrentInnLayout>());
        EXPECT_EQ(world().resource<client::CurrentInnLayout>().layout.seed, 7U);
        EXPECT_EQ(world().resource<client::LocalCharacter>().x, c.want_x);
        EXPECT_EQ(world().resource<client::LocalCharacter>().y, c.want_y);
        // Each case uses seed 7, so a layout left over from the previous case would satisfy the
        // checks above even if the next snapshot stored none.
        world().remove_resource<client::CurrentInnLayout>();
    }
}

TEST_F(CharacterListTest, ALaterVisitShowsNoRowsUntilTheNextListEvenAnEqualOne) {
    enter(GameState::CharacterSelect);
    const sm::CharacterList list{{character(1, "Arin", 7, common::CharacterClass::Warrior, 3)}};
    deliver(list);
    ASSERT_EQ(rows().size(), 1U);

    enter(GameState::Title);
    EXPECT_TRUE(all_with<CharSelectRoot>().empty());
    enter(GameState::CharacterSelect);
    // Several frames give the stored list every chance to be drawn again by mistake.
    for (int i = 0; i < 5; ++i) {
        frame();
    }
    // Not even the empty text is there, unlike on the first entry, where one child was expected.
    // The old characters remain in CharListData but are not shown.
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(world().resource<CharListData>().characters.size(), 1U);

    // The list equals the stored one, so rebuilding only when the contents differ would leave the
    // screen blank.
    deliver(list);
    const auto again = rows();
    ASSERT_EQ(again.size(), 1U);
    EXPECT_EQ(text_of(children(again[0])[1]), "Arin#0007    Warrior    Lv.3");
    // The second entry asked for the list again.
    const auto sent = wait_sent(2);
    EXPECT_TRUE(std::holds_alternative<cm::RequestCharacterList>(sent[1]));
}

TEST_F(CharacterListTest, AnEmptyListReplacesTheRows) {
    enter(GameState::CharacterSelect);
    deliver(sm::CharacterList{{character(1, "Arin", 7, common::CharacterClass::Warrior, 3),
                               character(2, "Bex", 8, common::CharacterClass::Mage, 1)}});
    ASSERT_EQ(rows().size(), 2U);
    deliver(sm::CharacterList{});
    const auto content = rows();
    ASSERT_EQ(content.size(), 1U);
    EXPECT_EQ(text_of(content[0]), client::plugins::kEmptyListText);
    // One child could also be a leftover row, so the absence of select buttons confirms that both
    // rows are gone.
    EXPECT_TRUE(all_with<SelectCharBtn>().empty());
}

}  // namespace

namespace {

using client::plugins::CreateNewBtn;
using client::plugins::ListPanel;

// Ids start at 100, so they never match a row index: the twentieth character has id 119. The
// discriminator is the index cut to 16 bits, which would wrap from 65536 characters on.
std::vector<common::Character> many_characters(std::uint64_t count) {
    std::vector<common::Character> list;
    for (std::uint64_t i = 0; i < count; ++i) {
        list.push_back(character(100 + i, "Hero" + std::to_string(i), static_cast<std::uint16_t>(i),
                                 common::CharacterClass::Archer, 1));
    }
    return list;
}

// More characters than the window holds, at the smallest, the usual and the largest zoom: the
// rows scroll between the heading and Create, and every row's Enter can be reached and pressed.
TEST_F(CharacterListTest, RowsBeyondTheWindowScrollAndEveryButtonIsReachable) {
    enter(GameState::CharacterSelect);
    deliver(sm::CharacterList{many_characters(20)});
    for (const float zoom : {0.6F, 1.0F, 1.8F}) {
        SCOPED_TRACE(zoom);
        world().resource_mut<engine::UiScale>().value = zoom;
        frame();
        frame();
        const auto panel = box(only<ListPanel>());
        // The panel may not grow with its 20 rows beyond a height of 720; the extra half allows
        // for rounding in the layout.
        EXPECT_LE(panel.size.y, 720.5F);
        const engine::Entity heading = children(only<ListPanel>()).front();
        EXPECT_EQ(text_of(heading), "Choose Your Character");
        for (const engine::Entity row : rows()) {
            // reach() gives an empty string on success, so a failure prints its text together with
            // the row's label. The button is the last child of the row.
            EXPECT_EQ(support::reach(app, children(row).back()), "") << text_of(children(row)[1]);
            // The heading and Create stay in view whatever the rows are scrolled to.
            EXPECT_EQ(support::reach(app, heading), "");
            EXPECT_EQ(support::reach(app, only<CreateNewBtn>()), "");
        }
    }
    // The last row's Enter, scrolled into view, selects that character.
    world().resource_mut<engine::UiScale>().value = 1.0F;
    frame();
    const engine::Entity last = children(rows().back()).back();
    ASSERT_EQ(support::reach(app, last), "");
    click(last);
    // The first message is the list request from the entry, the second the selection.
    const auto sent = wait_sent(2);
    ASSERT_EQ(sent.size(), 2U);
    // The last of the 20 characters has id 100 + 19 = 119.
    EXPECT_EQ(sent[1], (ClientMsg{cm::SelectCharacter{119}}));
}

// A name too long for its row is cut with an ellipsis: the colour square keeps its 24 × 24 and
// Enter its place at the row's right end.
TEST_F(CharacterListTest, ALongNameIsCutWithAnEllipsisAndMovesNothing) {
    enter(GameState::CharacterSelect);
    const std::string name(20, 'W');
    // The name is only 20 bytes, far below the 256-byte cut, so any shortening here comes from the
    // row's width. The short second row serves as the measure for button width and row height.
    deliver(sm::CharacterList{{character(5, name, 65535, common::CharacterClass::Paladin, 100),
                               character(6, "Kel", 1, common::CharacterClass::Mage, 1)}});
    frame();
    const auto found = rows();
    ASSERT_EQ(found.size(), 2U);
    const auto cells = children(found[0]);
    ASSERT_EQ(cells.size(), 4U);
    EXPECT_EQ(box(cells[0]).size, (engine::Vec2{24.0F, 24.0F}));
    const auto& row_box = box(found[0]);
    const auto& button_box = box(cells[3]);
    EXPECT_NEAR(button_box.top_left().x + button_box.size.x,
                row_box.top_left().x + row_box.size.x - 8.0F, 0.5F);
    EXPECT_FLOAT_EQ(button_box.size.x, box(children(found[1])[3]).size.x);
    // One line, as high as the short row's, ending in the ellipsis.
    EXPECT_FLOAT_EQ(row_box.size.y, box(found[1]).size.y);
    // The text component keeps the whole string; only what is drawn is shortened.
    EXPECT_EQ(text_of(cells[1]), name + "#65535    Paladin    Lv.100");
    const std::string shown = support::shown_text(world(), cells[1]);
    // Stops the test before the subtraction below, which is unsigned and would wrap to a huge
    // offset for a shorter string, making substr throw.
    ASSERT_GE(shown.size(), 3U);
    // The ellipsis takes three bytes in UTF-8, hence the last three bytes of the string.
    EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
    // The start of the name survives, so the cut is taken from the end.
    EXPECT_EQ(shown.substr(0, 5), "WWWWW");
}

}  // namespace
