// The title screen of the real client in a real X11 window: a log-in by e-mail code from a fresh
// start to the character screen, typed and clicked with real input events, checked on screen and
// in every frame the server received. Its pictures (both modes and the code entry) are kept in
// the build's test-output/screens folder.

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "client/plugins/title.hpp"
#include "tests/support/screen_harness.hpp"

namespace {

using namespace std::chrono_literals;
using common::ClientMsg;
using common::ServerMsg;
using support::drawn;
using support::Rgb;
using support::Screenshot;
namespace cm = common::client_msg;
namespace sm = common::server_msg;
namespace colors = client::plugins::title_colors;

const std::string kAddress = "ann@example.org";

const Rgb kRoot = drawn(colors::kRootBackground);
const Rgb kPanel = drawn(colors::kPanelBackground, colors::kRootBackground);
const Rgb kBox = drawn(colors::kBox);
const Rgb kButton = drawn(colors::kButton);
const Rgb kHint = drawn(colors::kHint);
const Rgb kAccent = drawn(colors::kAccent);

using support::column_runs;
int middle(std::pair<int, int> run) { return (run.first + run.second) / 2; }

// The panel's horizontal extent on row y.
std::pair<int, int> panel_columns(const Screenshot& s, int y) {
    int x0 = 0;
    while (x0 < s.width && !support::near(s.at(x0, y), kPanel)) {
        ++x0;
    }
    int x1 = s.width;
    while (x1 > x0 && !support::near(s.at(x1 - 1, y), kPanel)) {
        --x1;
    }
    return {x0, x1};
}

// Answers a code request with OtpSent and a code with LoginOk.
support::Script code_server() {
    support::Script script;
    script.on_message = [](support::ServerConnection& c, const ClientMsg& m) {
        if (const auto* r = std::get_if<cm::RequestLoginOtp>(&m)) {
            c.send(sm::OtpSent{r->email});
        } else if (std::holds_alternative<cm::SubmitOtp>(m)) {
            c.send(sm::LoginOk{"tok-e2e", 7, "ann"});
        }
    };
    return script;
}

// The panel is drawn and the connection is up once the hint has gone.
bool login_ready(const Screenshot& s) {
    return support::near(s.at(640, 360), kPanel) && s.count_near(0, 0, 1280, 720, kHint) == 0;
}

// A fresh client against the code server, its log-in form drawn and connected.
class TitleScreenOnScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!screen.skip_reason().empty()) {
            GTEST_SKIP() << screen.skip_reason();
        }
        ASSERT_TRUE(screen.start_client()) << screen.client_output();
        login = screen.wait_for(login_ready);
        ASSERT_TRUE(login) << screen.client_output();
    }

    support::ScreenHarness screen{code_server()};
    std::optional<Screenshot> login;
};

TEST_F(TitleScreenOnScreen, LoginByCodeFromAFreshStartToTheCharacterScreen) {
    ASSERT_TRUE(screen.screenshot("title_login_mode"));
    EXPECT_EQ(login->at(5, 5), kRoot);
    const auto panel = panel_columns(*login, 360);
    const int panel_x0 = panel.first;
    const int panel_x1 = panel.second;
    EXPECT_EQ(panel_x1 - panel_x0, 400);
    EXPECT_EQ(panel_x0, 440);
    // Login mode: one input box (the e-mail), two tabs and the action button.
    const auto login_boxes = column_runs(*login, 640, kBox);
    ASSERT_EQ(login_boxes.size(), 1U);
    const auto buttons = column_runs(*login, panel_x0 + 40, kButton);
    ASSERT_EQ(buttons.size(), 2U);
    const int tab_y = middle(buttons[0]);
    EXPECT_GT(login->count_near(panel_x0, 0, panel_x1, tab_y, kAccent), 100) << "caption";

    // Register mode shows the user-name box above the e-mail box, which stays where it was.
    ASSERT_TRUE(screen.click(panel_x0 + 160, tab_y));
    const auto reg =
        screen.wait_for([](const Screenshot& s) { return column_runs(s, 640, kBox).size() == 2U; });
    ASSERT_TRUE(reg) << screen.client_output();
    ASSERT_TRUE(screen.screenshot("title_register_mode"));
    const auto reg_boxes = column_runs(*reg, 640, kBox);
    EXPECT_LT(reg_boxes[0].second, login_boxes[0].first);
    EXPECT_EQ(reg_boxes[1], login_boxes[0]);
    EXPECT_EQ(column_runs(*reg, panel_x0 + 40, kButton), buttons);

    // Back to Login, the address into the e-mail box, Enter.
    ASSERT_TRUE(screen.click(panel_x0 + 40, tab_y));
    ASSERT_TRUE(screen.wait_for(
        [](const Screenshot& s) { return column_runs(s, 640, kBox).size() == 1U; }));
    ASSERT_TRUE(screen.click(640, middle(login_boxes[0])));
    ASSERT_TRUE(screen.type(kAddress));
    // Typed characters and keys of one frame are taken in no fixed order: let the whole address
    // reach the box before Enter.
    ASSERT_TRUE(screen.settle());
    ASSERT_TRUE(screen.key("Return"));

    // OtpSent shows the code box below the e-mail box; five digits, and the picture of them.
    const auto code =
        screen.wait_for([](const Screenshot& s) { return column_runs(s, 640, kBox).size() == 2U; });
    ASSERT_TRUE(code) << screen.client_output();
    const auto code_boxes = column_runs(*code, 640, kBox);
    EXPECT_EQ(code_boxes[0], login_boxes[0]);
    EXPECT_GT(code_boxes[1].first, login_boxes[0].second);
    EXPECT_LT(code_boxes[1].second, buttons[1].first);
    const auto code_box = code_boxes[1];
    ASSERT_TRUE(screen.type("12345"));
    // Five dots in green inside the code box (the digits themselves are not shown).
    const auto dots = screen.wait_for([&](const Screenshot& s) {
        return s.count_near(panel_x0 + 40, code_box.first, panel_x0 + 140, code_box.second,
                            kAccent) > 20;
    });
    ASSERT_TRUE(dots) << screen.client_output();
    ASSERT_TRUE(screen.screenshot("title_code_entry"));

    // The sixth digit sends the code; LoginOk leaves the title screen.
    ASSERT_TRUE(screen.type("6"));
    const auto gone =
        screen.wait_for([](const Screenshot& s) { return !support::near(s.at(5, 5), kRoot); });
    ASSERT_TRUE(gone) << screen.client_output();
    ASSERT_TRUE(screen.screenshot("title_after_login"));

    auto conn = screen.server().connection(0, 1s);
    ASSERT_TRUE(conn);
    // The character screen asks for the list as it is entered.
    const auto asked_for_list = [&] {
        for (const auto& m : conn->messages()) {
            if (std::holds_alternative<cm::RequestCharacterList>(m)) {
                return true;
            }
        }
        return false;
    };
    while (!asked_for_list() && conn->wait_for_messages(conn->messages().size() + 1, 2s)) {
    }
    const std::vector<ClientMsg> expected = {
        cm::Handshake{14},
        cm::RequestLoginOtp{kAddress},
        cm::SubmitOtp{kAddress, "123456"},
        cm::RequestCharacterList{},
    };
    EXPECT_EQ(support::game_messages(*conn), expected);
    EXPECT_EQ(screen.server().connection_count(), 1U);
    EXPECT_TRUE(screen.client_running());
}

// Enter held down from the request until the code box shows sends one request; a held Backspace
// keeps deleting, through the key repeat of the real X server.
TEST_F(TitleScreenOnScreen, AHeldEnterAsksOnceAndAHeldBackspaceKeepsDeleting) {
    ASSERT_TRUE(screen.click(640, middle(column_runs(*login, 640, kBox).at(0))));
    ASSERT_TRUE(screen.type(kAddress));
    ASSERT_TRUE(screen.settle());

    ASSERT_TRUE(screen.key_down("Return"));
    const auto code =
        screen.wait_for([](const Screenshot& s) { return column_runs(s, 640, kBox).size() == 2U; });
    ASSERT_TRUE(screen.key_up("Return"));
    ASSERT_TRUE(code) << screen.client_output();
    const auto code_box = column_runs(*code, 640, kBox).at(1);
    const auto dots = [&](const Screenshot& s) {
        return s.count_near(440, code_box.first, 840, code_box.second, kAccent);
    };
    const int caret_only = dots(*code);
    ASSERT_TRUE(screen.type("12345"));
    ASSERT_TRUE(screen.wait_for([&](const Screenshot& s) { return dots(s) > caret_only; }));
    ASSERT_TRUE(screen.settle());
    ASSERT_TRUE(screen.key_down("BackSpace"));
    const auto erased = screen.wait_for([&](const Screenshot& s) { return dots(s) == caret_only; });
    ASSERT_TRUE(screen.key_up("BackSpace"));
    ASSERT_TRUE(erased) << "a held Backspace deletes digit after digit";
    ASSERT_TRUE(screen.screenshot("title_held_backspace"));

    auto conn = screen.server().connection(0, 1s);
    ASSERT_TRUE(conn);
    const std::vector<ClientMsg> expected = {cm::Handshake{14}, cm::RequestLoginOtp{kAddress}};
    EXPECT_EQ(support::game_messages(*conn), expected);
}

}  // namespace

int main(int argc, char** argv) { return support::screen_test_main(argc, argv); }
