// Log-in, registration and the automatic resume, with the real connection worker talking to a
// scripted game server: the bytes the server reads, the state after each answer, the form's
// input rules.

#include <string>
#include <variant>
#include <vector>

#include "tests/client/title_fixture.hpp"

namespace title_test {
namespace {

using engine::KeyCode;

// The status line that an OtpSent for "abc" leaves behind. The loss test compares against it to
// show that the text was not replaced by the lost-connection message.
const std::string kCodeSent = "Code sent to abc. Check your inbox.";

// Answers the way a game server does: a code request with OtpSent, a code or a token with LoginOk.
std::vector<ServerMsg> friendly_server(const ClientMsg& m) {
    if (const auto* r = std::get_if<cm::RequestLoginOtp>(&m)) {
        // The address comes back unchanged, so the pending address equals the typed one in the
        // tests that use this server.
        return {sm::OtpSent{r->email}};
    }
    if (const auto* r = std::get_if<cm::RequestRegisterOtp>(&m)) {
        return {sm::OtpSent{r->email}};
    }
    if (std::holds_alternative<cm::SubmitOtp>(m) || std::holds_alternative<cm::Resume>(m)) {
        return {sm::LoginOk{"tok-9", 41, "ann"}};
    }
    // An empty list means no reply is sent.
    return {};
}

using TitleFlow = TitleApp;

// No answer function is set here: the test sends each server message by hand, so it can look at
// the client between a request and its answer.
TEST_F(TitleFlow, LoginByCodeFromRequestToCharacterSelect) {
    connect();
    click(field_box(0));
    EXPECT_EQ(focus(), 0);
    type("abc");
    key(KeyCode::Enter);
    // A login request has tag 1 and one text: 4 length bytes, 4 tag bytes, 8 for the text's length
    // and 3 for "abc", 19 bytes in all.
    const auto request = text_frame(1, {"abc"});
    ASSERT_TRUE(await_bytes(request.size()));
    EXPECT_EQ(bytes_after_handshake(), request);
    // Asking for a code changes nothing on this side.
    EXPECT_EQ(state(), GameState::Title);
    EXPECT_EQ(form().status, "");

    // The confirmed address differs from the typed "abc" on purpose: the checks below can then
    // tell whether the status and the code submission use the server's address or the e-mail box.
    conn->send(sm::OtpSent{"abc@example.org"});
    ASSERT_TRUE(support::step_until(app, [&] { return state() == GameState::AwaitingOtp; }));
    EXPECT_EQ(form().status, "Code sent to abc@example.org. Check your inbox.");
    EXPECT_FALSE(form().status_is_error);
    EXPECT_EQ(form().pending_email, "abc@example.org");
    // Box 2 is the code box, so the digits typed next need no click first.
    EXPECT_EQ(focus(), 2);

    // The sixth digit sends at once, with the address the server confirmed.
    type("12345");
    // Five digits must leave the stream at the handshake's 9 bytes plus the request's 19. The
    // check works by sending a 12-byte Rotate frame of its own.
    expect_nothing_sent_since(kHandshakeFrame.size() + request.size());
    // Read after the sentinel has arrived, because its bytes are now part of the stream; counted
    // from an earlier point, the comparison with the submit frame would fail.
    const std::size_t before_code = conn->received_bytes().size();
    type("6");
    const auto submit = text_frame(3, {"abc@example.org", "123456"});
    ASSERT_TRUE(support::step_until(
        app, [&] { return conn->received_bytes().size() >= before_code + submit.size(); }));
    const auto all = conn->received_bytes();
    EXPECT_EQ(common::Bytes(all.begin() + static_cast<std::ptrdiff_t>(before_code), all.end()),
              submit);

    conn->send(sm::LoginOk{"tok-1", 5, "ann"});
    ASSERT_TRUE(support::step_until(app, [&] { return state() == GameState::CharacterSelect; }));
    EXPECT_EQ(token(), "tok-1");
    EXPECT_EQ(form().status, "Welcome, ann!");
    EXPECT_FALSE(form().status_is_error);
    // Logging in does not wipe the code. It is emptied by the return to Title, which a later test
    // checks.
    EXPECT_EQ(form().code, "123456");
    EXPECT_EQ(title_trees(), 0U);
}

// Key repeat of a held key: Enter and NumpadEnter send one request per press, in both states;
// Backspace deletes once per press and per repeat.
TEST_F(TitleFlow, AHeldEnterSendsOnceAndAHeldBackspaceKeepsDeleting) {
    const auto hold = [&](KeyCode k, int repeats) {
        push(engine::raw::KeyDown{k});
        frame();
        for (int i = 0; i < repeats; ++i) {
            push(engine::raw::KeyDown{k, true});
        }
        frame();
        push(engine::raw::KeyUp{k});
        frame();
    };
    connect();
    click(field_box(0));
    type("abc");
    hold(KeyCode::Enter, 4);
    hold(KeyCode::NumpadEnter, 0);
    const auto request = text_frame(1, {"abc"});
    ASSERT_TRUE(await_bytes(2 * request.size()));
    expect_nothing_sent_since(kHandshakeFrame.size() + 2 * request.size());

    conn->send(sm::OtpSent{"abc"});
    ASSERT_TRUE(support::step_until(app, [&] { return state() == GameState::AwaitingOtp; }));
    const auto submit = text_frame(3, {"abc", "123456"});
    const std::size_t typed = conn->received_bytes().size();
    type("123456");
    ASSERT_TRUE(support::step_until(
        app, [&] { return conn->received_bytes().size() >= typed + submit.size(); }));
    const std::size_t before = typed + submit.size();
    hold(KeyCode::NumpadEnter, 5);
    hold(KeyCode::Enter, 3);
    ASSERT_TRUE(support::step_until(
        app, [&] { return conn->received_bytes().size() >= before + 2 * submit.size(); }));
    expect_nothing_sent_since(before + 2 * submit.size());

    hold(KeyCode::Backspace, 2);
    EXPECT_EQ(form().code, "123");
    EXPECT_EQ(state(), GameState::AwaitingOtp);
}

// Both texts are three bytes long, so a swapped order would give a frame of the same size; only
// the comparison of the bytes themselves proves that the user name goes first.
TEST_F(TitleFlow, RegistrationSendsUserNameThenAddress) {
    connect();
    // Tab 1 is register mode, and choosing it also moves the focus to box 1, the user name, so
    // "ann" can be typed without clicking the box.
    click(tab(1));
    EXPECT_TRUE(form().register_mode);
    EXPECT_EQ(focus(), 1);
    type("ann");
    click(field_box(0));
    type("abc");
    click(only<tp::ActionBtn>());
    const auto request = text_frame(2, {"ann", "abc"});
    ASSERT_TRUE(await_bytes(request.size()));
    EXPECT_EQ(bytes_after_handshake(), request);

    // NumpadEnter asks again; every press repeats the request.
    key(KeyCode::NumpadEnter);
    // Each request is 30 bytes, so 60 must arrive. Waiting for the total and then comparing the
    // whole stream also shows that nothing else was sent in between.
    ASSERT_TRUE(await_bytes(2 * request.size()));
    auto twice = request;
    twice.insert(twice.end(), request.begin(), request.end());
    EXPECT_EQ(bytes_after_handshake(), twice);
}

TEST_F(TitleFlow, RequestsWithoutTheModesTextsSendNothing) {
    connect();
    struct Case {
        bool register_mode;
        const char* email;
        const char* username;
    };
    // Each case fills only texts that are not enough for its mode: login needs the e-mail and
    // takes no account of the user name, register needs both.
    const Case cases[] = {
        {false, "", "ann"},
        {true, "abc", ""},
        {true, "", "ann"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.register_mode ? "register" : "login") + " email=" + c.email +
                     " username=" + c.username);
        form().register_mode = c.register_mode;
        form().email = c.email;
        form().username = c.username;
        // Taken anew in each round, since the sentinel of the round before has added its 12 bytes
        // to the same connection.
        const std::size_t before = conn->received_bytes().size();
        key(KeyCode::Enter);
        click(only<tp::ActionBtn>());
        expect_nothing_sent_since(before);
    }
}

TEST_F(TitleBeforeHandshake, NoRequestLeavesBeforeTheTitleScreenSeesTheHandshake) {
    // The connection is fetched directly because connect() waits for the form's connected flag,
    // which cannot be set while the handshake is unanswered.
    conn = server.connection(0);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->wait_for_bytes(kHandshakeFrame.size()));
    EXPECT_EQ(section0<tp::ConnectingHint>().value, "connecting to server...");
    EXPECT_EQ(section0<tp::ConnectingHint>().color, tp::title_colors::kHint);
    // With the e-mail filled in, login mode has all the text it needs, so the missing handshake is
    // the one thing holding the request back.
    form().email = "abc";
    key(KeyCode::Enter);
    click(only<tp::ActionBtn>());
    frame(5);
    EXPECT_FALSE(form().connected);

    // Had a request been queued, it would go out right after the handshake's answer.
    conn->send(sm::HandshakeOk{14});
    ASSERT_TRUE(support::step_until(app, [&] { return form().connected; }));
    EXPECT_EQ(section0<tp::ConnectingHint>().value, "");
    // The count starts right behind the 9 handshake bytes, so a request held back from the Enter
    // or the click would stand before the sentinel and break the comparison.
    expect_nothing_sent_since(kHandshakeFrame.size());
}

TEST_F(TitleFlow, AuthErrorKeepsTheCodeAndTheStateUntilADigitIsDeleted) {
    connect();
    // The client takes an OtpSent it never asked for, which brings the test to the code entry
    // without a request in the byte stream. From here on "abc" is the pending address.
    conn->send(sm::OtpSent{"abc"});
    ASSERT_TRUE(support::step_until(app, [&] { return state() == GameState::AwaitingOtp; }));
    type("123456");
    const auto first = text_frame(3, {"abc", "123456"});
    // The sixth digit has already sent the code; this frame is 33 bytes long.
    ASSERT_TRUE(await_bytes(first.size()));

    conn->send(sm::AuthError{"Invalid or expired code"});
    ASSERT_TRUE(support::step_until(app, [&] { return form().status_is_error; }));
    EXPECT_EQ(form().status, "Invalid or expired code");
    EXPECT_EQ(state(), GameState::AwaitingOtp);
    EXPECT_EQ(form().code, "123456");
    EXPECT_EQ(focus(), 2);

    // A seventh digit is refused; Enter sends the same code again.
    type("7");
    EXPECT_EQ(form().code, "123456");
    key(KeyCode::Enter);
    ASSERT_TRUE(await_bytes(2 * first.size()));
    key(KeyCode::Backspace);
    EXPECT_EQ(form().code, "12345");
    key(KeyCode::Enter);  // five digits: nothing
    // After the Backspace the code is "12345", so the 9 makes it six digits again and sends
    // "123459" without Enter.
    type("9");
    const auto fixed = text_frame(3, {"abc", "123459"});
    ASSERT_TRUE(await_bytes(2 * first.size() + fixed.size()));
    common::Bytes expected = first;
    expected.insert(expected.end(), first.begin(), first.end());
    expected.insert(expected.end(), fixed.begin(), fixed.end());
    // The whole stream is three frames of 33 bytes: the first code, its repeat by Enter, and the
    // corrected one. The equality also proves that the refused 7 and the Enter on five digits sent
    // nothing, so no sentinel is needed.
    EXPECT_EQ(bytes_after_handshake(), expected);
}

TEST_F(TitleFlow, LostConnectionLeadsBackToTitleAndTheTokenLogsInAgain) {
    // Set before connecting, so that the Resume on the second connection is answered too, without
    // the test having to act in time.
    answer_with(friendly_server);
    connect();
    form().email = "abc";
    key(KeyCode::Enter);
    ASSERT_TRUE(support::step_until(app, [&] { return state() == GameState::AwaitingOtp; }));
    type("123456");
    ASSERT_TRUE(support::step_until(app, [&] { return state() == GameState::CharacterSelect; }));
    EXPECT_EQ(token(), "tok-9");

    conn->close();
    // The loss is noticed here because the client has left the title screen; the next test shows
    // the other case, a loss while it is still up.
    ASSERT_TRUE(support::step_until(app, [&] { return state() == GameState::Title; }));
    EXPECT_EQ(form().status, "Lost connection to server.");
    EXPECT_TRUE(form().status_is_error);
    EXPECT_FALSE(form().connected);
    EXPECT_EQ(title_trees(), 1U);
    EXPECT_EQ(section0<tp::StatusText>().value, "Lost connection to server.");
    EXPECT_EQ(section0<tp::StatusText>().color, tp::title_colors::kError);
    EXPECT_EQ(section0<tp::ConnectingHint>().value, "connecting to server...");

    // The next connection's handshake sends the token, and its LoginOk leads on without a code.
    ASSERT_TRUE(support::step_until(app, [&] { return state() == GameState::CharacterSelect; }));
    EXPECT_EQ(form().status, "Welcome, ann!");
    ASSERT_EQ(server.connection_count(), 2U);
    // conn still points to the closed connection, and bytes_after_handshake reads whatever conn
    // points to, so it has to be switched first.
    conn = server.connection(1);
    // The token frame is all the second connection carries after its handshake: no new code was
    // requested.
    EXPECT_EQ(bytes_after_handshake(), text_frame(4, {"tok-9"}));
}

TEST_F(TitleFlow, LossWhileTheTitleScreenIsUpChangesNothing) {
    // Collecting starts before the connection is made, so the loss cannot slip by unseen.
    auto& lost = support::collect_events<tp::DisconnectedEvent>(app);
    connect();
    conn->send(sm::OtpSent{"abc"});
    ASSERT_TRUE(support::step_until(app, [&] { return state() == GameState::AwaitingOtp; }));
    type("12");
    // No new connection follows, so only ignoring the loss keeps the flag set.
    server.shutdown();
    // The event is the only sign to wait for, as neither the state nor the form is expected to
    // change. The frames after it give a late reaction time to show.
    ASSERT_TRUE(support::step_until(app, [&] { return !lost.items.empty(); }));
    frame(3);
    EXPECT_EQ(state(), GameState::AwaitingOtp);
    EXPECT_TRUE(form().connected);
    EXPECT_EQ(form().status, kCodeSent);
    EXPECT_FALSE(form().status_is_error);
    EXPECT_EQ(form().code, "12");
    EXPECT_TRUE(shown<tp::OtpPanel>());
}

TEST_F(TitleFlow, ReturningToTitleKeepsTheFormButNotTheCodeAndTheFocusStays) {
    // Resume is refused here. With friendly_server alone, the stored token would log the client in
    // again at once and the title screen could not be examined.
    answer_with([](const ClientMsg& m) -> std::vector<ServerMsg> {
        if (std::holds_alternative<cm::Resume>(m)) {
            return {sm::AuthError{"Session expired"}};
        }
        return friendly_server(m);
    });
    connect();
    click(tab(1));
    type("ann");
    click(field_box(0));
    type("abc");
    key(KeyCode::Enter);
    ASSERT_TRUE(support::step_until(app, [&] { return state() == GameState::AwaitingOtp; }));
    type("123456");
    ASSERT_TRUE(support::step_until(app, [&] { return state() == GameState::CharacterSelect; }));

    conn->close();
    ASSERT_TRUE(support::step_until(app, [&] { return state() == GameState::Title; }));
    EXPECT_EQ(form().email, "abc");
    EXPECT_EQ(form().username, "ann");
    EXPECT_TRUE(form().register_mode);
    EXPECT_EQ(form().code, "");
    EXPECT_EQ(form().pending_email, "");
    // The focus was moved to the code box by OtpSent and is not reset, even though that box is
    // hidden in the Title state.
    EXPECT_EQ(focus(), 2);
    frame();
    EXPECT_EQ(label(0).first, "abc");
    EXPECT_EQ(label(1).first, "ann");
    // The first section is the emptied code, the second the cursor, which stands in the focused
    // box.
    EXPECT_EQ(label(2), (std::pair<std::string, std::string>{"", "|"}));
    EXPECT_TRUE(shown<tp::UsernameRow>());
    EXPECT_FALSE(shown<tp::OtpPanel>());

    // The refused token stays stored; the server's refusal shows in red and the client stays.
    ASSERT_TRUE(support::step_until(app, [&] { return form().status == "Session expired"; }));
    EXPECT_TRUE(form().status_is_error);
    EXPECT_EQ(token(), "tok-9");
    EXPECT_EQ(state(), GameState::Title);

    // Digits still go to the hidden code box, and the sixth sends it with the emptied address.
    conn = server.connection(1);
    type("654321");
    const auto resume = text_frame(4, {"tok-9"});
    // The address sent with a code is the pending one, now empty, and not the "abc" still in the
    // e-mail box. An empty text is just its 8-byte length of zero.
    const auto submit = text_frame(3, {"", "654321"});
    ASSERT_TRUE(await_bytes(resume.size() + submit.size()));
    common::Bytes expected = resume;
    expected.insert(expected.end(), submit.begin(), submit.end());
    EXPECT_EQ(bytes_after_handshake(), expected);
}

// The pause menu's or death screen's "Character Select" requests Title from the game; the
// connection stays, so only the server's LoginOk moves on.
TEST_F(TitleFlow, BackFromTheGameTheScreenWaitsForTheServersLoginOk) {
    connect();
    // The state is requested directly, skipping log-in and character choice; one frame is enough
    // for the change to take effect and the title tree to go.
    engine::request_state(app.world(), GameState::InWorld);
    frame();
    EXPECT_EQ(title_trees(), 0U);
    engine::request_state(app.world(), GameState::Title);
    frame();
    ASSERT_EQ(title_trees(), 1U);
    // Entering the title screen clears the flag although the connection is still open. No new
    // handshake follows on it, so the flag stays down and requests are held back.
    EXPECT_FALSE(form().connected);
    EXPECT_EQ(section0<tp::ConnectingHint>().value, "connecting to server...");

    form().email = "abc";
    const std::size_t before = conn->received_bytes().size();
    key(KeyCode::Enter);
    expect_nothing_sent_since(before);

    conn->send(sm::LoginOk{"tok-2", 1, "ann"});
    ASSERT_TRUE(support::step_until(app, [&] { return state() == GameState::CharacterSelect; }));
    EXPECT_EQ(form().status, "Welcome, ann!");
    EXPECT_EQ(token(), "tok-2");
}

TEST_F(TitleFlow, TabClickWhileAwaitingACodeClearsItButStays) {
    connect();
    conn->send(sm::OtpSent{"abc"});
    ASSERT_TRUE(support::step_until(app, [&] { return state() == GameState::AwaitingOtp; }));
    type("12");
    // Tab 0 is already the chosen one, yet clicking it still clears the code and the status and
    // moves the focus to the e-mail box.
    click(tab(0));
    EXPECT_EQ(state(), GameState::AwaitingOtp);
    EXPECT_EQ(form().code, "");
    EXPECT_EQ(form().status, "");
    EXPECT_FALSE(form().register_mode);
    EXPECT_EQ(focus(), 0);
    // The pending address survives the tab click, and the code box stays visible in either mode
    // because the state is still AwaitingOtp.
    EXPECT_EQ(form().pending_email, "abc");
    EXPECT_TRUE(shown<tp::OtpPanel>());
    click(tab(1));
    EXPECT_TRUE(form().register_mode);
    EXPECT_EQ(focus(), 1);
    EXPECT_TRUE(shown<tp::OtpPanel>());
}

TEST_F(TitleFlow, ServerTextsAreShownCutAtACharacterButKeptWhole) {
    connect();
    // "é" takes bytes 255 and 256, so the cut at 256 bytes falls inside it.
    const std::string address = std::string(255, 'a') + "\xC3\xA9" + std::string(43, 'b');
    conn->send(sm::OtpSent{address});
    ASSERT_TRUE(support::step_until(app, [&] { return state() == GameState::AwaitingOtp; }));
    EXPECT_EQ(form().status, "Code sent to " + std::string(255, 'a') + ". Check your inbox.");
    EXPECT_EQ(form().pending_email, address);
    type("123456");
    // The submission carries all 300 bytes of the address, so the cut affects the display only.
    const auto submit = text_frame(3, {address, "123456"});
    ASSERT_TRUE(await_bytes(submit.size()));
    EXPECT_EQ(bytes_after_handshake(), submit);

    // 260 bytes of one-byte characters: here the cut at 256 falls between two characters and the
    // full 256 are shown.
    const std::string reason = std::string(256, 'r') + "tail";
    conn->send(sm::AuthError{reason});
    ASSERT_TRUE(support::step_until(app, [&] { return form().status_is_error; }));
    EXPECT_EQ(form().status, std::string(256, 'r'));

    // The three-byte euro sign takes bytes 255 to 257, so two of its bytes would fit within 256;
    // the whole character is dropped and 254 remain.
    conn->send(sm::LoginOk{"t", 1, std::string(254, 'n') + "\xE2\x82\xAC"});
    ASSERT_TRUE(support::step_until(app, [&] { return state() == GameState::CharacterSelect; }));
    EXPECT_EQ(form().status, "Welcome, " + std::string(254, 'n') + "!");
}

// Typing into each box: the limits are tested before the append, Backspace removes whole
// characters, control characters and refused input change nothing.
TEST_F(TitleFlow, InputLimits) {
    using Step = std::variant<std::string, KeyCode>;
    struct Case {
        const char* name;
        std::uint8_t focus;
        std::string start;
        std::vector<Step> steps;
        std::string expected;
    };
    const std::string e_acute = "\xC3\xA9";
    // The limits count bytes, 80 for the e-mail and 20 for the user name, and only the length
    // before the append is tested. At 79 bytes a two-byte character still fits the rule and makes
    // 81; at 80 even one byte is refused. In the control-character case, U+0080 to U+009F are
    // refused and U+00A0 is the first one taken.
    const Case cases[] = {
        {"79-byte e-mail takes a 2-byte character, then nothing",
         0,
         std::string(79, 'a'),
         {e_acute, std::string("b")},
         std::string(79, 'a') + e_acute},
        {"80-byte e-mail takes nothing",
         0,
         std::string(80, 'a'),
         {std::string("b"), e_acute},
         std::string(80, 'a')},
        {"20-byte user name refuses, one Backspace makes room for one",
         1,
         std::string(20, 'u'),
         {std::string("x"), KeyCode::Backspace, e_acute, std::string("y")},
         std::string(19, 'u') + e_acute},
        {"Backspace removes whole characters and stops at empty",
         0,
         "ab" + e_acute,
         {KeyCode::Backspace},
         "ab"},
        {"Backspace to empty and beyond",
         0,
         "ab" + e_acute,
         {KeyCode::Backspace, KeyCode::Backspace, KeyCode::Backspace, KeyCode::Backspace},
         ""},
        {"control characters are ignored, the first one after them is taken",
         0,
         "",
         {std::string("\x01"), std::string("\x1F"), std::string("\x7F"), std::string("\xC2\x80"),
          std::string("\xC2\x9F"), std::string("\xC2\xA0")},
         "\xC2\xA0"},
        {"the code box takes digits only", 2, "", {std::string("1a2 b3")}, "123"},
        {"a seventh digit is refused", 2, "12345", {std::string("67")}, "123456"},
        {"no box focused: nothing", 255, "", {std::string("abc"), KeyCode::Backspace}, ""},
        {"an unknown box number is no box", 7, "", {std::string("abc")}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh form for each case keeps text from the case before out of the boxes, which the
        // check for unfocused input relies on.
        form() = FormState{};
        app.world().resource_mut<FocusedField>().value = c.focus;
        // Box numbers other than 1 and 2 fall to the e-mail, including 255 and 7, which name no
        // box; for those the start text is empty.
        std::string* text = c.focus == 1   ? &form().username
                            : c.focus == 2 ? &form().code
                                           : &form().email;
        *text = c.start;
        for (const auto& step : c.steps) {
            if (const auto* s = std::get_if<std::string>(&step)) {
                type(*s);
            } else {
                key(std::get<KeyCode>(step));
            }
        }
        EXPECT_EQ(*text, c.expected);
        // With no valid box focused, the comparison above has looked at the e-mail only, so all
        // three texts are checked to show that the input went nowhere.
        if (c.focus > 2) {
            EXPECT_EQ(form().email, "");
            EXPECT_EQ(form().username, "");
            EXPECT_EQ(form().code, "");
        }
    }
}

}  // namespace
}  // namespace title_test
