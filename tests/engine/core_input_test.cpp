/*
 * Drives the engine's input layer from raw backend events to what game systems see. Most tests
 * push events into the InputQueue resource, step the App by one frame, and then compare what an
 * Update system recorded or what a resource holds afterwards. Events pushed before a step belong
 * to that step, so the split of events over frames decides the just-pressed and just-released
 * results. Two tests need no App and check KeyCode's numbering, names, equality and hashing. The
 * last one lets the App's own runner loop until a close request stops it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/input/input.hpp"
#include "engine/input/keycode.hpp"

namespace {

using engine::App;
using engine::ButtonInput;
using engine::EventReader;
using engine::InputQueue;
using engine::KeyCode;
using engine::MouseButton;
using engine::NativeKeyCode;
using engine::NativeKeyOrigin;
using engine::RawInput;
using engine::Res;
using engine::Window;
namespace raw = engine::raw;

// Pushes raw events as a backend would before the frame, then steps it.
void frame(App& app, std::vector<RawInput> events = {}) {
    // Events go in one by one in list order, because a down and an up of the same key in one frame
    // give a different result when swapped. An empty list still steps a frame, which is how idle
    // frames are made.
    for (auto& e : events) {
        app.world().resource_mut<InputQueue>().push(std::move(e));
    }
    app.update();
}

// The defaulted comparison lets whole histories be checked with a single EXPECT_EQ on vectors.
struct KeyState {
    bool pressed;
    bool just_pressed;
    bool just_released;
    friend bool operator==(const KeyState&, const KeyState&) = default;
};

// What an Update system sees of one key, frame by frame.
std::vector<KeyState> key_states(std::vector<std::vector<RawInput>> frames, KeyCode key) {
    // A new App per call keeps held keys of one case from leaking into the next. The system runs
    // once per frame, so the result has exactly one entry for each element of frames.
    App app;
    std::vector<KeyState> out;
    app.add_systems(engine::Update, [&](Res<ButtonInput<KeyCode>> k) {
        out.push_back({k->pressed(key), k->just_pressed(key), k->just_released(key)});
    });
    for (auto& f : frames) {
        frame(app, std::move(f));
    }
    return out;
}

// Each case lists the events of each frame and the state wanted in that same frame. With down and
// up in one frame the key ends up not pressed, yet both just flags are set, so a system polling
// once per frame still notices a quick tap.
TEST(CoreInput, KeyTransitionsFrameByFrame) {
    const KeyCode w = KeyCode::KeyW;
    struct Case {
        const char* what;
        std::vector<std::vector<RawInput>> frames;
        std::vector<KeyState> want;
    };
    const std::vector<Case> cases = {
        {"press, hold, release",
         {{raw::KeyDown{w}}, {}, {raw::KeyUp{w}}, {}},
         {{true, true, false}, {true, false, false}, {false, false, true}, {false, false, false}}},
        {"press and release within one frame",
         {{raw::KeyDown{w}, raw::KeyUp{w}}, {}},
         {{false, true, true}, {false, false, false}}},
        {"key repeat never sets just pressed",
         {{raw::KeyDown{w}},
          {raw::KeyDown{w, true}},
          {raw::KeyDown{w, true}, raw::KeyDown{w, true}}},
         {{true, true, false}, {true, false, false}, {true, false, false}}},
        {"a second down without up is not a new press",
         {{raw::KeyDown{w}}, {raw::KeyDown{w}}},
         {{true, true, false}, {true, false, false}}},
        {"release of a key never pressed", {{raw::KeyUp{w}}}, {{false, false, false}}},
        {"focus loss releases held keys",
         {{raw::KeyDown{w}}, {raw::FocusLost{}}},
         {{true, true, false}, {false, false, true}}},
    };
    for (const Case& c : cases) {
        // Comparing whole vectors also catches a frame in which the system ran twice or not at
        // all.
        EXPECT_EQ(key_states(c.frames, w), c.want) << c.what;
    }
}

TEST(CoreInput, JustPressedKeysAreEnumerable) {
    App app;
    std::set<std::uint32_t> seen;
    app.add_systems(engine::Update, [&](Res<ButtonInput<KeyCode>> k) {
        for (const KeyCode& key : k->get_just_pressed()) {
            seen.insert(key.index());
        }
    });
    // KeyA arrives flagged as a repeat with no earlier down, and must still be left out of the
    // just-pressed keys.
    frame(app, {raw::KeyDown{KeyCode::KeyW}, raw::KeyDown{KeyCode::KeyF},
                raw::KeyDown{KeyCode::KeyA, true}});
    EXPECT_EQ(seen, (std::set<std::uint32_t>{KeyCode(KeyCode::KeyW).index(),
                                             KeyCode(KeyCode::KeyF).index()}));
}

TEST(CoreInput, MouseButtonsLikeKeys) {
    App app;
    std::vector<KeyState> out;
    app.add_systems(engine::Update, [&](Res<ButtonInput<MouseButton>> m) {
        out.push_back({m->pressed(MouseButton::Right), m->just_pressed(MouseButton::Right),
                       m->just_released(MouseButton::Right)});
    });
    // Frame one is a full click: not held, both flags set. Frame two presses and holds Right.
    // Frame three touches only another button, so Right stays held and its just-pressed flag is
    // gone.
    frame(app, {raw::MouseDown{MouseButton::Right}, raw::MouseUp{MouseButton::Right}});
    frame(app, {raw::MouseDown{MouseButton::Right}});
    frame(app, {raw::MouseDown{MouseButton::other(7)}});
    EXPECT_EQ(out, (std::vector<KeyState>{
                       {false, true, true}, {true, true, false}, {true, false, false}}));
    // Buttons made with other() are told apart by their number: 7 is down, 8 is not.
    EXPECT_TRUE(app.world().resource<ButtonInput<MouseButton>>().pressed(MouseButton::other(7)));
    EXPECT_FALSE(app.world().resource<ButtonInput<MouseButton>>().pressed(MouseButton::other(8)));
}

TEST(CoreInput, EventStreams) {
    App app;
    std::vector<std::string> chars;
    std::vector<std::pair<std::uint32_t, bool>> keys;  // index, repeat
    float motion_x = 0;
    float wheel_y = 0;
    app.add_systems(
        engine::Update,
        [&](EventReader<engine::ReceivedCharacter> c, EventReader<engine::KeyboardInput> k,
            EventReader<engine::MouseMotion> m, EventReader<engine::MouseWheel> w) {
            for (const auto& e : c.read()) {
                chars.push_back(e.text);
            }
            for (const auto& e : k.read()) {
                if (e.state == engine::ButtonState::Pressed) {
                    keys.emplace_back(e.key.index(), e.repeat);
                }
            }
            for (const auto& e : m.read()) {
                motion_x += e.delta.x;
            }
            for (const auto& e : w.read()) {
                wheel_y += e.y;
            }
        });
    // The first text holds characters of one, two, three and four UTF-8 bytes, so splitting by
    // byte would show at once. The two motions arrive as separate events and add up to 30 - 5 =
    // 25.
    frame(app, {raw::Text{"hé€😀"}, raw::KeyDown{KeyCode::Backspace},
                raw::KeyDown{KeyCode::Backspace, true}, raw::Motion{{30.0F, 1.0F}},
                raw::Motion{{-5.0F, 0.0F}}, raw::Wheel{engine::MouseScrollUnit::Line, 0.0F, -1.0F},
                raw::Text{std::string("a\xff")}});
    EXPECT_EQ(chars, (std::vector<std::string>{"h", "é", "€", "😀", "a", "\xEF\xBF\xBD"}))
        << "one event per character; a malformed byte becomes U+FFFD";
    const std::uint32_t bs = KeyCode(KeyCode::Backspace).index();
    EXPECT_EQ(keys, (std::vector<std::pair<std::uint32_t, bool>>{{bs, false}, {bs, true}}))
        << "repeats stay in the key stream, flagged";
    // Exact float comparison is fine here, since 30, -5, 25 and -1 are all exactly representable.
    EXPECT_EQ(motion_x, 25.0F);
    EXPECT_EQ(wheel_y, -1.0F);
}

TEST(CoreInput, CursorPositionIsLogicalAndNoneOutside) {
    App app;
    // With a scale factor of 2, raw positions are halved: (200, 100) becomes (100, 50).
    app.world().resource_mut<Window>().scale_factor = 2.0F;
    auto cursor = [&] { return app.world().resource<Window>().cursor_position; };
    frame(app, {raw::CursorMoved{{200.0F, 100.0F}}});
    // A failed ASSERT leaves the test here, before the next line dereferences an empty optional.
    ASSERT_TRUE(cursor().has_value());
    EXPECT_EQ(*cursor(), (engine::Vec2{100.0F, 50.0F}));
    frame(app);
    EXPECT_TRUE(cursor().has_value()) << "the position stays while the cursor rests";
    // 2560 / 2 = 1280, which is the window's logical width. The far edge is excluded while (0, 0)
    // below is inside, so the valid range is half-open.
    frame(app, {raw::CursorMoved{{2560.0F, 10.0F}}});
    EXPECT_FALSE(cursor().has_value()) << "x = width is outside";
    frame(app, {raw::CursorMoved{{0.0F, 0.0F}}});
    EXPECT_TRUE(cursor().has_value());
    frame(app, {raw::CursorLeft{}});
    EXPECT_FALSE(cursor().has_value());
}

// An idle frame writes none of the input resources, so their watchers stay quiet.
TEST(CoreInput, IdleFramesDoNotMarkInputResources) {
    App app;
    std::vector<bool> changed;
    app.add_systems(engine::Update, [&](Res<ButtonInput<KeyCode>> k, Res<Window> w) {
        changed.push_back(k.is_changed() || w.is_changed());
    });
    // The first frame is expected to report a change even though no event has arrived.
    frame(app);
    // The press writes in this frame and clearing the flag writes in the next. Q stays held
    // afterwards, and holding alone must not count as a change.
    frame(app, {raw::KeyDown{KeyCode::KeyQ}});
    frame(app);  // clears just_pressed: a write
    frame(app);
    frame(app);
    EXPECT_EQ(changed, (std::vector<bool>{true, true, true, false, false}));
}

TEST(CoreInput, KeyCodeNumberingAndNames) {
    struct Case {
        std::uint32_t index;
        const char* name;
    };
    // Entries at both ends of each run pin the numbering: Digit0 at 6 puts Digit9 at 15, KeyA at
    // 20 puts KeyZ at 45, and F1 at 160 puts F35 at 194, the last valid index. An entry inserted
    // or moved in between shifts one of them.
    const Case cases[] = {
        {0, "Unidentified"}, {1, "Backquote"},  {6, "Digit0"},        {15, "Digit9"},
        {20, "KeyA"},        {45, "KeyZ"},      {50, "Slash"},        {51, "AltLeft"},
        {54, "CapsLock"},    {63, "Space"},     {72, "NonConvert"},   {73, "Delete"},
        {83, "ArrowUp"},     {84, "NumLock"},   {102, "NumpadEnter"}, {114, "NumpadSubtract"},
        {115, "Escape"},     {159, "Katakana"}, {160, "F1"},          {194, "F35"},
    };
    for (const Case& c : cases) {
        const auto k = KeyCode::from_index(c.index);
        ASSERT_TRUE(k.has_value()) << c.index;
        EXPECT_EQ(k->name(), c.name) << c.index;
        EXPECT_EQ(k->index(), c.index);
        EXPECT_EQ(KeyCode::from_name(c.name)->index(), c.index);
    }
    EXPECT_FALSE(KeyCode::from_index(195).has_value());
    EXPECT_EQ(KeyCode::kCount, 195U);
    // If two codes shared a name, from_name could return only one of them, and the round trip
    // would fail for the other index.
    for (std::uint32_t i = 0; i < KeyCode::kCount; ++i) {
        EXPECT_EQ(KeyCode::from_name(KeyCode::from_index(i)->name())->index(), i) << "unique names";
    }
    // W is the 23rd letter, so 20 + 22 = 42.
    EXPECT_EQ(KeyCode(KeyCode::KeyW).index(), 42U);
}

TEST(CoreInput, UnidentifiedKeysCompareByOriginAndNumber) {
    const KeyCode win86 = KeyCode::unidentified({NativeKeyOrigin::Windows, 86});
    const KeyCode win87 = KeyCode::unidentified({NativeKeyOrigin::Windows, 87});
    const KeyCode mac86 = KeyCode::unidentified({NativeKeyOrigin::MacOS, 86});
    EXPECT_EQ(win86, KeyCode::unidentified({NativeKeyOrigin::Windows, 86}));
    EXPECT_NE(win86, win87);
    EXPECT_NE(win86, mac86);
    EXPECT_NE(win86, KeyCode(KeyCode::Unidentified));
    // Unidentified keys share index 0 whatever their origin and number, so code that must tell
    // them apart has to compare the KeyCode itself.
    EXPECT_EQ(win86.index(), 0U);
    EXPECT_EQ(KeyCode::unidentified({NativeKeyOrigin::Unidentified, 5}),
              KeyCode(KeyCode::Unidentified))
        << "origin Unidentified has no number";
    // The set checks that hashing agrees with equality: four different keys stay four entries, and
    // a separately built equal key is found.
    std::unordered_set<KeyCode> set{win86, win87, mac86, KeyCode::KeyA};
    EXPECT_EQ(set.size(), 4U);
    EXPECT_TRUE(set.contains(KeyCode::unidentified({NativeKeyOrigin::Windows, 87})));
    EXPECT_EQ(engine::native_origin_name(NativeKeyOrigin::Xkb), "Xkb");
}

TEST(CoreInput, CloseRequestEndsTheDefaultRunner) {
    App app;
    int frames = 0;
    app.add_systems(engine::Update, [&](engine::ResMut<InputQueue> q) {
        // Testing for equality pushes the request just once, in frame 3. That frame's input update
        // has already run, so frame 4 picks it up, and its Update still executes before the runner
        // returns.
        if (++frames == 3) {
            q->push(raw::CloseRequested{});
        }
    });
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(frames, 4) << "the request is drained in the next frame's input update";
}

}  // namespace
