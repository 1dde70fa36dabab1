// The title tree: its layout, the views that follow the form, and when it exists.

#include <string>
#include <vector>

#include "tests/client/title_fixture.hpp"
#include "tests/support/ui_probe.hpp"

namespace title_test {
namespace {

namespace colors = tp::title_colors;
using engine::Entity;

using TitleScreen = TitleApp;

// The texts of a node's subtree, depth first.
void collect_texts(engine::World& w, Entity e, std::vector<engine::TextSection>& out) {
    // A node's own sections go in before those of its children, so a row made of a caption and an
    // input box gives the caption, then the value, then the cursor: {"Username", "", ""}. A node
    // without text adds nothing itself, but its children are still visited.
    if (const auto* t = w.get<engine::Text>(e)) {
        out.insert(out.end(), t->sections.begin(), t->sections.end());
    }
    if (const auto* children = w.get<engine::Children>(e)) {
        for (Entity c : *children) {
            collect_texts(w, c, out);
        }
    }
}

// Nothing here calls connect(), so the hint row still carries its connecting text; after the
// connection that text is empty.
TEST_F(TitleBeforeHandshake, PanelRowsInOrderWithTheirTextsAndColours) {
    auto& w = app.world();
    const Entity root = only<tp::TitleRoot>();
    EXPECT_EQ(w.get<engine::BackgroundColor>(root)->color, colors::kRootBackground);
    EXPECT_EQ(w.get<engine::ComputedNode>(root)->size, (engine::Vec2{1280.0F, 720.0F}));

    const auto& top = *w.get<engine::Children>(root);
    ASSERT_EQ(top.size(), 1U);
    const Entity panel = top[0];
    EXPECT_EQ(w.get<engine::BackgroundColor>(panel)->color, colors::kPanelBackground);
    const auto& panel_box = *w.get<engine::ComputedNode>(panel);
    EXPECT_EQ(panel_box.size.x, 400.0F);
    // Half of the root's 1280 by 720, so the panel is centred on both axes.
    EXPECT_EQ(panel_box.centre, (engine::Vec2{640.0F, 360.0F}));

    // The size and colour are those of the first section in the row only; the sections of the
    // input boxes are checked separately further down.
    struct Row {
        std::vector<std::string> texts;
        float size;
        engine::Color color;
    };
    // The order is that of the panel's children. Rows that are hidden at this point, such as the
    // user name and the code, are listed too, because collect_texts does not look at visibility.
    // The last row is the status line, which has a section even while it has nothing to say.
    const Row rows[] = {
        {{"kestrune"}, 36.0F, colors::kAccent},
        {{"connecting to server..."}, 13.0F, colors::kHint},
        {{"Login", "Register"}, 14.0F, colors::kButtonText},
        {{"Username", "", ""}, 12.0F, colors::kMuted},
        {{"Email", "", ""}, 12.0F, colors::kMuted},
        {{"6-digit code from your email", "", ""}, 12.0F, colors::kMuted},
        {{"Send Code"}, 15.0F, colors::kButtonText},
        {{""}, 13.0F, colors::kMuted},
    };
    const auto& children = *w.get<engine::Children>(panel);
    // The loop below indexes the children by table row, so a different count has to end the test
    // here.
    ASSERT_EQ(children.size(), std::size(rows));
    float last_y = 0.0F;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        std::vector<engine::TextSection> texts;
        collect_texts(w, children[i], texts);
        // Stopping on a mismatch also protects texts[0] below, since each table row names at least
        // one text.
        ASSERT_EQ(texts.size(), rows[i].texts.size());
        for (std::size_t t = 0; t < texts.size(); ++t) {
            EXPECT_EQ(texts[t].value, rows[i].texts[t]);
        }
        EXPECT_EQ(texts[0].font_size, rows[i].size);
        EXPECT_EQ(texts[0].color, rows[i].color);
        // Rows stack from the top, 32 in from the panel's edges.
        const auto& box = *w.get<engine::ComputedNode>(children[i]);
        EXPECT_EQ(box.size.x, 400.0F - 64.0F);
        // The comparison is strict, so two rows sharing a centre fail as well as two in the wrong
        // order.
        EXPECT_GT(box.centre.y, last_y);
        last_y = box.centre.y;
    }

    // The input boxes: their value and cursor sections, the code box larger and green.
    for (auto [t, l] : w.query<const engine::Text&, const tp::FieldLabel&>()) {
        // Field 0 is the email, 1 the user name and 2 the code. These numbers are not the order on
        // screen, where the user name stands above the email.
        const float size = l.field == 2 ? 22.0F : 15.0F;
        EXPECT_EQ(t.sections.at(0).font_size, size);
        EXPECT_EQ(t.sections.at(1).font_size, size);
        EXPECT_EQ(t.sections.at(0).color, l.field == 2 ? colors::kAccent : colors::kButtonText);
        EXPECT_EQ(t.sections.at(1).color, colors::kAccent);
    }
    for (auto [bg, f] : w.query<const engine::BackgroundColor&, const tp::Field&>()) {
        (void)f;
        EXPECT_EQ(bg.color, colors::kBox);
    }
    EXPECT_EQ(w.get<engine::BackgroundColor>(only<tp::ActionBtn>())->color, colors::kButton);
    EXPECT_EQ(w.get<engine::ComputedNode>(only<tp::ActionBtn>())->size.x, 400.0F - 64.0F);
}

TEST_F(TitleScreen, HiddenRowsKeepTheirPlaceAndTakeNoClicks) {
    connect();
    auto& w = app.world();
    const Entity panel = (*w.get<engine::Children>(only<tp::TitleRoot>()))[0];
    // This is a copy, not a reference: the component is updated in place as frames run, and a
    // reference would end up being compared with itself.
    const engine::ComputedNode login = *w.get<engine::ComputedNode>(panel);
    EXPECT_FALSE(shown<tp::UsernameRow>());
    EXPECT_FALSE(shown<tp::OtpPanel>());
    EXPECT_TRUE(shown<tp::ActionBtn>());

    // The hidden user-name box is where it would be, but a click there focuses nothing.
    click(field_box(1));
    EXPECT_EQ(focus(), FocusedField::kNone);

    click(tab(1));
    EXPECT_TRUE(shown<tp::UsernameRow>());
    EXPECT_EQ(*w.get<engine::ComputedNode>(panel), login);
    // The same click as before now takes the focus, so it was the row being hidden that stopped
    // the first one.
    click(field_box(1));
    EXPECT_EQ(focus(), 1);

    // The server's message alone brings up the code panel; no button was pressed to ask for a
    // code. The reply needs some frames to arrive, hence the stepping.
    conn->send(sm::OtpSent{"abc"});
    ASSERT_TRUE(support::step_until(app, [&] { return shown<tp::OtpPanel>(); }));
    EXPECT_EQ(*w.get<engine::ComputedNode>(panel), login);

    // Going back to the first tab hides the user name but leaves the code panel, so the two rows
    // depend on different things.
    click(tab(0));
    EXPECT_FALSE(shown<tp::UsernameRow>());
    EXPECT_TRUE(shown<tp::OtpPanel>());
    EXPECT_EQ(*w.get<engine::ComputedNode>(panel), login);

    // No button changes colour on hover or press.
    EXPECT_EQ(w.get<engine::BackgroundColor>(tab(0))->color, colors::kButton);
    EXPECT_EQ(w.get<engine::BackgroundColor>(field_box(1))->color, colors::kBox);
}

TEST_F(TitleScreen, BoxesShowTheirTextsTheCursorAndADotPerDigit) {
    // Setting the focus directly, without a click, lets the test type into fields whose rows are
    // hidden, which a click could not reach.
    app.world().resource_mut<FocusedField>().value = 0;
    type("abc");
    // The pair is the value section and the cursor section; the cursor mark is present only in the
    // focused box.
    EXPECT_EQ(label(0), (std::pair<std::string, std::string>{"abc", "|"}));
    app.world().resource_mut<FocusedField>().value = 1;
    type("ann");
    EXPECT_EQ(label(0), (std::pair<std::string, std::string>{"abc", ""}));
    EXPECT_EQ(label(1), (std::pair<std::string, std::string>{"ann", "|"}));
    app.world().resource_mut<FocusedField>().value = 2;
    type("123");
    // The form keeps the real digits, and only the box replaces them: three digits, three bullets.
    EXPECT_EQ(form().code, "123");
    EXPECT_EQ(label(2), (std::pair<std::string, std::string>{"\u2022\u2022\u2022", "|"}));
    app.world().resource_mut<FocusedField>().value = FocusedField::kNone;
    frame();
    for (std::uint8_t n = 0; n < 3; ++n) {
        EXPECT_EQ(label(n).second, "");
    }
}

TEST_F(TitleScreen, StatusColourFollowsTheErrorFlagAndTheHintGoesOnceConnected) {
    connect();
    frame();
    EXPECT_EQ(section0<tp::ConnectingHint>().value, "");
    // The hint's entity stays and only its text is emptied, which keeps the row's place in the
    // panel.
    EXPECT_EQ(count<tp::ConnectingHint>(), 1U);

    conn->send(sm::AuthError{"No such account"});
    ASSERT_TRUE(support::step_until(
        app, [&] { return section0<tp::StatusText>().value == "No such account"; }));
    // The wait ends as soon as the text matches and no frame runs in between, so the colour must
    // change no later than the text.
    EXPECT_EQ(section0<tp::StatusText>().color, colors::kError);

    // Sent after the error on purpose: the status must return from the error colour to the muted
    // one.
    conn->send(sm::OtpSent{"abc"});
    ASSERT_TRUE(support::step_until(app, [&] {
        return section0<tp::StatusText>().value == "Code sent to abc. Check your inbox.";
    }));
    EXPECT_EQ(section0<tp::StatusText>().color, colors::kMuted);
}

// Which state changes remove the tree, and that Title builds exactly one fresh tree.
TEST_F(TitleScreen, TreeLivesThroughTitleAndAwaitingOtpOnly) {
    struct Case {
        std::vector<GameState> path;
        std::size_t trees;
    };
    // Each path starts from Title. In the last case, leaving for InWorld removes the tree, coming
    // back builds one, and AwaitingOtp keeps that one, so the count is 1 and not 2.
    const Case cases[] = {
        {{GameState::AwaitingOtp}, 1},
        {{GameState::AwaitingOtp, GameState::CharacterSelect}, 0},
        {{GameState::InInn}, 0},
        {{GameState::AwaitingOtp, GameState::InWorld}, 0},
        {{GameState::CharacterSelect, GameState::Title}, 1},
        {{GameState::InWorld, GameState::Title}, 1},
        {{GameState::InInn, GameState::InWorld, GameState::Title}, 1},
        {{GameState::InWorld, GameState::Title, GameState::AwaitingOtp}, 1},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh title screen.
        engine::request_state(app.world(), GameState::CharacterSelect);
        // A case may end in Title or AwaitingOtp with its tree still alive. Passing through
        // CharacterSelect first removes it, so that entering Title builds a new one.
        frame();
        engine::request_state(app.world(), GameState::Title);
        frame();
        ASSERT_EQ(title_trees(), 1U);
        std::string trace;
        for (GameState s : c.path) {
            trace += std::string(client::to_string(s)) + " ";
            engine::request_state(app.world(), s);
            frame();
        }
        SCOPED_TRACE(trace);
        EXPECT_EQ(title_trees(), c.trees);
        // The status line is inside the tree, so its count shows that no child outlives a removed
        // root and none is doubled.
        EXPECT_EQ(count<tp::StatusText>(), c.trees);
    }
}

// A value wider than its box is cut at the box's edges, its end with the cursor in view; one that
// fits stays where it starts.
TEST_F(TitleScreen, ALongEmailKeepsItsEndWithTheCursorInViewInsideItsBox) {
    auto& w = app.world();
    w.resource_mut<FocusedField>().value = 0;
    type("ann@example.org");
    frame();
    const Entity box = field_box(0);
    const Entity line = support::children(w, box).at(0);
    // Gives the left and right edges of a node, for the box as well as for the line of text in it.
    const auto inner = [&](Entity e) {
        const auto& c = *w.get<engine::ComputedNode>(e);
        return std::pair{c.top_left().x, c.top_left().x + c.size.x};
    };
    // The box's edges are read once, before the long text, so the later checks also need the box
    // to keep its place and width.
    const auto [box_left, box_right] = inner(box);
    EXPECT_NEAR(inner(line).first, box_left + 10.0F, 0.5F);

    // Adds 45 + 12 = 57 characters to the 15 already there, 72 in all.
    type(std::string(45, 'x') + "@example.org");
    frame();
    EXPECT_EQ(label(0).first, "ann@example.org" + std::string(45, 'x') + "@example.org");
    const auto [left, right] = inner(line);
    EXPECT_GT(right - left, box_right - box_left);
    EXPECT_LT(left, box_left);
    // The end, cursor included, sits at the box's right padding.
    EXPECT_NEAR(right, box_right - 10.0F, 0.5F);
    // Nothing of it is drawn, hovered or pressed outside the box's content.
    for (const auto& item : w.resource<engine::UiContext>().stack) {
        if (item.entity == line) {
            // The padding of 10 less half a unit of tolerance.
            EXPECT_GE(item.clip.x0, box_left + 9.5F);
            EXPECT_LE(item.clip.x1, box_right - 9.5F);
        }
    }
    // Typing on keeps the end in view.
    type("z");
    frame();
    EXPECT_NEAR(inner(line).second, box_right - 10.0F, 0.5F);
}

// Zoomed to 180 %, the panel is taller than the window: it starts at its top, with the caption
// in view, and the wheel brings the status line below into view.
TEST_F(TitleScreen, AtTheLargestZoomTheCaptionAndEveryRowAreReachable) {
    auto& w = app.world();
    w.resource_mut<engine::UiScale>().value = 1.8F;
    connect();
    // The user-name box is among the nodes to reach below, and it is shown only on this tab.
    click(tab(1));
    frame(2);
    const Entity panel = support::children(w, only<tp::TitleRoot>()).at(0);
    const auto caption = support::children(w, panel).at(0);
    EXPECT_EQ(support::text_of(w, caption), "kestrune");
    // A panel centred in a window shorter than itself would have its top at a negative y, where
    // scrolling down could never show it.
    EXPECT_GE(w.get<engine::ComputedNode>(panel)->top_left().y, -0.5F);
    EXPECT_EQ(support::reach(app, caption), "");
    // The nodes run downwards, the user name before the email, and then the caption comes again,
    // so the view has to travel back up from the status line. The code box is left out because its
    // panel is still hidden.
    for (const Entity e : {tab(0), tab(1), field_box(1), field_box(0), only<tp::ActionBtn>(),
                           only<tp::StatusText>(), caption}) {
        EXPECT_EQ(support::reach(app, e), "") << support::label_of(w, e);
    }
}

}  // namespace
}  // namespace title_test
