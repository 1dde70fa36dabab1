// The character screen of the real client in a real X11 window: "Enter" on a listed character,
// then a character made by clicks and typing through all three creation steps, checked on screen
// and in the bytes the server received. Where to click comes from the same screen laid out
// headless; the pictures (the list and each step) are kept in the build's test-output/screens.

#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "client/plugins/talent_rows.hpp"
#include "tests/client/character_screen_support.hpp"
#include "tests/support/client_app.hpp"
#include "tests/support/screen_harness.hpp"
#include "tests/support/ui_probe.hpp"

namespace {

using namespace std::chrono_literals;
using char_test::frames;
using char_test::put;
using char_test::put_text;
using support::drawn;
using support::pixel_is;
using support::Point;
using support::Rgb;
using support::Screenshot;
namespace cp = client::plugins;

constexpr std::uint64_t kArinId = 0x0102030405060708ULL;

common::Character arin() {
    return char_test::character(kArinId, "Arin", 7, common::CharacterClass::Warrior, 3);
}

// Where the things to click and to look at are.
struct Places {
    Point enter;          // the row's "Enter" button (a point off its text)
    Point create_new;     // "+ Create New Character"
    Point swatch;         // palette row 1, column 0
    Point preview;        // the colour preview
    Point colour_next;    // "Continue →" of the colour step
    Point name_box;       // inside the name box, right of the text
    Point mage;           // the Mage button
    Point mage_border;    // on its border
    Point female;         // the Female button
    Point female_border;  // on its border
    Point name_next;      // "Continue →" of the name step
    Point talent;         // the second option of the [1] row
    Point talent_border;  // on its border
    Point create;         // "⚔ Create Character!"
    Point both;           // inside the name step's "Continue →" and the talent step's Create
};

// The same screen laid out headless at the window's size, step by step.
Places measure_places() {
    engine::App app = support::measuring_app();
    support::OfflineNet net = support::install_offline_net(app);
    app.add_plugins(cp::CharacterPlugin{});
    // The inn's roster, which the character screen fills; the inn itself is not part of these
    // tests.
    app.init_resource<client::PendingInnRoster>();
    engine::request_state(app.world(), client::GameState::CharacterSelect);
    app.update();
    (void)net.from_server.try_send(common::server_msg::CharacterList{{arin()}});
    app.update();
    app.update();

    engine::World& w = app.world();
    const auto box = [&](engine::Entity e) { return *w.get<engine::ComputedNode>(e); };
    const auto centre = [&](engine::Entity e) { return support::pixel_at(box(e).centre); };
    // Inside the padding, off the button's text.
    const auto corner = [&](engine::Entity e) {
        return support::pixel_at(box(e).top_left() + engine::Vec2{4, 4});
    };
    const auto border = [&](engine::Entity e) {
        return support::pixel_at(box(e).top_left() + engine::Vec2{1, 1});
    };
    const auto any = [](const auto&) { return true; };
    const auto set_step = [&](std::uint8_t step) {
        w.resource_mut<cp::CharCreateState>().step = step;
        app.update();
        app.update();
    };

    Places p;
    p.enter = corner(support::first_shown<cp::SelectCharBtn>(w, any));
    p.create_new = corner(support::first_shown<cp::CreateNewBtn>(w, any));
    set_step(1);
    p.swatch = centre(support::first_shown<cp::ColorSwatch>(
        w, [](const cp::ColorSwatch& s) { return s.r == 224 && s.g == 33 && s.b == 33; }));
    p.preview = centre(support::first_shown<cp::ColorPreview>(w, any));
    p.colour_next = corner(support::first_shown<cp::ConfirmNameClassBtn>(w, any));
    set_step(2);
    const engine::Entity name_box = support::first_shown<cp::NameInputBox>(w, any);
    p.name_box = support::pixel_at(box(name_box).top_left() +
                                   engine::Vec2{box(name_box).size.x - 20.0F, 20.0F});
    const engine::Entity mage =
        support::first_shown<cp::ClassBtn>(w, [](const cp::ClassBtn& b) { return b.value == 2; });
    p.mage = centre(mage);
    p.mage_border = border(mage);
    const engine::Entity female =
        support::first_shown<cp::GenderBtn>(w, [](const cp::GenderBtn& b) { return b.value == 1; });
    p.female = corner(female);
    p.female_border = border(female);
    const engine::ComputedNode next = box(support::first_shown<cp::ConfirmNameClassBtn>(w, any));
    p.name_next = corner(support::first_shown<cp::ConfirmNameClassBtn>(w, any));
    w.resource_mut<cp::CharCreateState>().character_class = 2;
    set_step(3);
    const engine::Entity option =
        support::first_shown<cp::TalentOptionBtn>(w, [](const cp::TalentOptionBtn& b) {
            return b.slot == common::AbilitySlot::Active1 && b.talent_id == 1;
        });
    p.talent = corner(option);
    p.talent_border = border(option);
    const engine::ComputedNode create = box(support::first_shown<cp::ConfirmTalentBtn>(w, any));
    p.create = corner(support::first_shown<cp::ConfirmTalentBtn>(w, any));
    const engine::Vec2 lo = engine::Vec2{std::max(next.top_left().x, create.top_left().x),
                                         std::max(next.top_left().y, create.top_left().y)};
    const engine::Vec2 hi = engine::Vec2{
        std::min(next.top_left().x + next.size.x, create.top_left().x + create.size.x),
        std::min(next.top_left().y + next.size.y, create.top_left().y + create.size.y)};
    EXPECT_TRUE(lo.x + 4.0F < hi.x && lo.y + 4.0F < hi.y) << "Create lies under Continue";
    p.both = support::pixel_at((lo + hi) * 0.5F);
    return p;
}

Rgb bytes_of(common::PlayerColor c) { return Rgb{c.r, c.g, c.b}; }

const Rgb kIdle = drawn(cp::screen_colors::kIdleButton);
const Rgb kAccent = drawn(cp::screen_colors::kAccent);
const Rgb kNameBox = drawn(engine::Color::rgb(0.0F, 0.10F, 0.08F));

// Logged in at once, with Arin listed when the client asks for the characters: the title screen
// goes straight on to the character screen.
support::Script arin_listed() {
    support::Script script;
    script.handshake_reply = std::vector<common::ServerMsg>{
        common::server_msg::HandshakeOk{14}, common::server_msg::LoginOk{"tok", 7, "ann"}};
    script.on_message = [](support::ServerConnection& c, const common::ClientMsg& m) {
        if (std::holds_alternative<common::client_msg::RequestCharacterList>(m)) {
            c.send(common::server_msg::CharacterList{{arin()}});
        }
    };
    return script;
}

// Every payload the server received that starts with the message tag.
std::vector<common::Bytes> payloads_with_tag(support::ServerConnection& conn, std::uint8_t tag) {
    std::vector<common::Bytes> out;
    for (auto& f : frames(conn.received_bytes())) {
        if (f.size() >= 4 && f[0] == tag && f[1] == 0 && f[2] == 0 && f[3] == 0) {
            out.push_back(std::move(f));
        }
    }
    return out;
}

TEST(CharacterScreenOnScreen, EnterAListedCharacterThenCreateOneThroughAllThreeSteps) {
    const Places at = measure_places();
    ASSERT_FALSE(testing::Test::HasFailure());

    support::ScreenHarness screen(arin_listed());
    if (!screen.skip_reason().empty()) {
        GTEST_SKIP() << screen.skip_reason();
    }
    ASSERT_TRUE(screen.start_client()) << screen.client_output();

    // The list with its one row.
    ASSERT_TRUE(screen.wait_for(pixel_is(at.enter, kIdle))) << screen.client_output();
    ASSERT_TRUE(screen.screenshot("character_list"));
    ASSERT_TRUE(screen.click(at.enter.x, at.enter.y));
    auto conn = screen.server().connection(0, 1s);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(support::wait_for_message<common::client_msg::SelectCharacter>(*conn));
    const auto selects = payloads_with_tag(*conn, 7);
    ASSERT_EQ(selects.size(), 1U);
    EXPECT_EQ(selects[0], (common::Bytes{0x07, 0x00, 0x00, 0x00, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03,
                                         0x02, 0x01}));

    // Step 1: a swatch colours the preview.
    ASSERT_TRUE(screen.click(at.create_new.x, at.create_new.y));
    const Rgb chosen = bytes_of(cp::palette_color(1, 0));
    ASSERT_TRUE(screen.wait_for(pixel_is(at.swatch, chosen))) << screen.client_output();
    ASSERT_TRUE(screen.click(at.swatch.x, at.swatch.y));
    ASSERT_TRUE(screen.wait_for(pixel_is(at.preview, chosen))) << screen.client_output();
    ASSERT_TRUE(screen.screenshot("character_step1_colour"));

    // Step 2: the name typed, Mage and Female chosen.
    ASSERT_TRUE(screen.click(at.colour_next.x, at.colour_next.y));
    ASSERT_TRUE(screen.wait_for(pixel_is(at.name_box, kNameBox))) << screen.client_output();
    ASSERT_TRUE(screen.type("Arin_9"));
    ASSERT_TRUE(screen.click(at.mage.x, at.mage.y));
    ASSERT_TRUE(screen.wait_for(pixel_is(at.mage_border, kAccent))) << screen.client_output();
    ASSERT_TRUE(screen.click(at.female.x, at.female.y));
    ASSERT_TRUE(screen.wait_for(pixel_is(at.female_border, kAccent))) << screen.client_output();
    ASSERT_TRUE(screen.move_mouse(5, 5));
    ASSERT_TRUE(screen.screenshot("character_step2_name_class"));

    // Step 3: the second option of [1], then Create.
    ASSERT_TRUE(screen.click(at.name_next.x, at.name_next.y));
    // A button takes a press where the cursor is at the end of the frame: leave the mouse on it
    // until the name step has gone, or a loaded machine puts the click and the move in one frame.
    ASSERT_TRUE(screen.wait_for([&](const Screenshot& s) {
        return !support::near(s.at(at.name_box.x, at.name_box.y), kNameBox);
    })) << screen.client_output();
    ASSERT_TRUE(screen.move_mouse(5, 5));
    ASSERT_TRUE(screen.wait_for(pixel_is(at.create, kIdle))) << screen.client_output();
    ASSERT_TRUE(screen.click(at.talent.x, at.talent.y));
    ASSERT_TRUE(screen.wait_for(pixel_is(at.talent_border, kAccent))) << screen.client_output();
    ASSERT_TRUE(screen.move_mouse(5, 5));
    ASSERT_TRUE(screen.screenshot("character_step3_talents"));
    ASSERT_TRUE(screen.click(at.create.x, at.create.y));
    ASSERT_TRUE(support::wait_for_message<common::client_msg::CreateCharacter>(*conn));

    common::Bytes expected = {0x06, 0x00, 0x00, 0x00};
    put_text(expected, "Arin_9");
    put<std::uint32_t>(expected, 2);  // Mage
    put<std::uint32_t>(expected, 1);  // Female
    expected.insert(expected.end(), {224, 33, 33});
    put<std::uint64_t>(expected, 3);
    for (const auto& [slot, id] :
         std::vector<std::pair<std::uint32_t, std::uint8_t>>{{0, 0}, {1, 1}, {2, 0}}) {
        put<std::uint32_t>(expected, slot);
        expected.push_back(id);
    }
    const auto creates = payloads_with_tag(*conn, 6);
    ASSERT_EQ(creates.size(), 1U);
    EXPECT_EQ(creates[0], expected);
    EXPECT_TRUE(screen.client_running());
}

// A double click (100 ms apart) on the name step's "Continue →" goes on to the talent step and
// creates nothing: "⚔ Create Character!", which takes Continue's place, is not what the double
// click began on.
TEST(CharacterScreenOnScreen, ADoubleClickOnContinueStopsAtTheTalentStep) {
    const Places at = measure_places();
    ASSERT_FALSE(testing::Test::HasFailure());
    support::ScreenHarness screen(arin_listed());
    if (!screen.skip_reason().empty()) {
        GTEST_SKIP() << screen.skip_reason();
    }
    ASSERT_TRUE(screen.start_client()) << screen.client_output();
    ASSERT_TRUE(screen.wait_for(pixel_is(at.create_new, kIdle))) << screen.client_output();
    ASSERT_TRUE(screen.click(at.create_new.x, at.create_new.y));
    ASSERT_TRUE(screen.wait_for(pixel_is(at.colour_next, kIdle))) << screen.client_output();
    ASSERT_TRUE(screen.click(at.colour_next.x, at.colour_next.y));
    ASSERT_TRUE(screen.wait_for(pixel_is(at.name_box, kNameBox))) << screen.client_output();
    ASSERT_TRUE(screen.type("Arin_9"));
    ASSERT_TRUE(screen.click(at.mage.x, at.mage.y));
    ASSERT_TRUE(screen.wait_for(pixel_is(at.mage_border, kAccent))) << screen.client_output();

    ASSERT_TRUE(screen.move_mouse(at.both.x, at.both.y));
    ASSERT_TRUE(screen.run_tool({"xdotool", "click", "--repeat", "2", "--delay", "100", "1"}));
    ASSERT_TRUE(screen.wait_for([&](const Screenshot& s) {
        return !support::near(s.at(at.name_box.x, at.name_box.y), kNameBox);
    })) << screen.client_output();
    ASSERT_TRUE(screen.move_mouse(5, 5));
    ASSERT_TRUE(screen.wait_for(pixel_is(at.create, kIdle))) << screen.client_output();
    ASSERT_TRUE(screen.screenshot("character_double_click"));
    auto conn = screen.server().connection(0, 1s);
    ASSERT_TRUE(conn);
    EXPECT_TRUE(payloads_with_tag(*conn, 6).empty()) << "the double click created";

    // A press made on Create creates; it is the only create to arrive. (A click far off first, so
    // that the system does not count the press as a further click of the double click.)
    ASSERT_TRUE(screen.click(15, 15));
    ASSERT_TRUE(screen.click(at.create.x, at.create.y));
    ASSERT_TRUE(support::wait_for_message<common::client_msg::CreateCharacter>(*conn));
    EXPECT_EQ(payloads_with_tag(*conn, 6).size(), 1U);
}

}  // namespace

int main(int argc, char** argv) { return support::screen_test_main(argc, argv); }
