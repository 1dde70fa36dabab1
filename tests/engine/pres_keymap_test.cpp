// SDL scancodes onto the key list, and SDL events into raw input.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <unordered_map>
#include <variant>

#include "engine/sdl/backend.hpp"
#include "engine/sdl/keymap.hpp"

namespace {

using engine::KeyCode;
using engine::sdl::keycode_from_scancode;

// Checks two translations and one loop: SDL scancodes into key codes, SDL events into the entries
// of an input queue, and the application's run until it ends. A fixed table and a sweep over the
// scancode range test the key mapping. Hand-built events then go through one shared queue, whose
// order is checked afterwards. The last tests run an app with the default plugins and end it from
// inside a system, once through SDL's event queue and once through an exit event.
struct KeyCase {
    SDL_Scancode scancode;
    KeyCode::Code code;
    std::uint32_t index;  // what the settings file stores
};

// A sample in which a plain offset between the two numberings would fail: SDL puts 0 after 9,
// while here Digit0 is 6 and Digit1 is 7. The letters do run on: A is 20, so Z is 20 + 25 = 45.
constexpr KeyCase kKeys[] = {
    {SDL_SCANCODE_W, KeyCode::KeyW, 42},
    {SDL_SCANCODE_A, KeyCode::KeyA, 20},
    {SDL_SCANCODE_Z, KeyCode::KeyZ, 45},
    {SDL_SCANCODE_0, KeyCode::Digit0, 6},
    {SDL_SCANCODE_1, KeyCode::Digit1, 7},
    {SDL_SCANCODE_9, KeyCode::Digit9, 15},
    {SDL_SCANCODE_GRAVE, KeyCode::Backquote, 1},
    {SDL_SCANCODE_APOSTROPHE, KeyCode::Quote, 48},
    {SDL_SCANCODE_NONUSBACKSLASH, KeyCode::IntlBackslash, 17},
    {SDL_SCANCODE_SPACE, KeyCode::Space, 63},
    {SDL_SCANCODE_TAB, KeyCode::Tab, 64},
    {SDL_SCANCODE_CAPSLOCK, KeyCode::CapsLock, 54},
    {SDL_SCANCODE_RETURN, KeyCode::Enter, 58},
    {SDL_SCANCODE_BACKSPACE, KeyCode::Backspace, 53},
    {SDL_SCANCODE_LSHIFT, KeyCode::ShiftLeft, 61},
    {SDL_SCANCODE_RCTRL, KeyCode::ControlRight, 57},
    {SDL_SCANCODE_LGUI, KeyCode::SuperLeft, 59},
    {SDL_SCANCODE_DOWN, KeyCode::ArrowDown, 80},
    {SDL_SCANCODE_LEFT, KeyCode::ArrowLeft, 81},
    {SDL_SCANCODE_RIGHT, KeyCode::ArrowRight, 82},
    {SDL_SCANCODE_UP, KeyCode::ArrowUp, 83},
    {SDL_SCANCODE_NUMLOCKCLEAR, KeyCode::NumLock, 84},
    {SDL_SCANCODE_KP_0, KeyCode::Numpad0, 85},
    {SDL_SCANCODE_KP_ENTER, KeyCode::NumpadEnter, 102},
    {SDL_SCANCODE_KP_MINUS, KeyCode::NumpadSubtract, 114},
    {SDL_SCANCODE_ESCAPE, KeyCode::Escape, 115},
    {SDL_SCANCODE_PRINTSCREEN, KeyCode::PrintScreen, 118},
    {SDL_SCANCODE_F1, KeyCode::F1, 160},
    {SDL_SCANCODE_F12, KeyCode::F12, 171},
    {SDL_SCANCODE_F24, KeyCode::F24, 183},
};

TEST(PresKeyMap, ScancodesMapToTheListedCodes) {
    for (const KeyCase& k : kKeys) {
        const KeyCode got = keycode_from_scancode(k.scancode);
        EXPECT_EQ(got, KeyCode(k.code)) << SDL_GetScancodeName(k.scancode);
        // Comparing codes alone would still pass if the list were renumbered, as both sides would
        // move together. The literal index catches that.
        EXPECT_EQ(got.index(), k.index) << SDL_GetScancodeName(k.scancode);
    }
}

TEST(PresKeyMap, NoTwoScancodesShareACodeExceptTheIsoHashKey) {
    std::unordered_map<std::uint32_t, int> first;
    // Starts at 1 because 0 is SDL_SCANCODE_UNKNOWN.
    for (int sc = 1; sc < SDL_NUM_SCANCODES; ++sc) {
        const KeyCode k = keycode_from_scancode(sc);
        // Unlisted scancodes share this code by design, so they are no collision.
        if (k.code() == KeyCode::Unidentified) {
            continue;
        }
        // emplace leaves an existing entry alone, so the map keeps the lowest scancode for each
        // index. The allowed pairs below rely on that order: lower scancode in it->second, higher
        // in sc.
        auto [it, fresh] = first.emplace(k.index(), sc);
        if (!fresh) {
            const bool allowed =
                (it->second == SDL_SCANCODE_BACKSLASH && sc == SDL_SCANCODE_NONUSHASH) ||
                (it->second == SDL_SCANCODE_MUTE && sc == SDL_SCANCODE_AUDIOMUTE);
            EXPECT_TRUE(allowed) << SDL_GetScancodeName(static_cast<SDL_Scancode>(sc));
        }
    }
}

TEST(PresKeyMap, UnlistedKeysAreUnidentifiedWithTheirOwnNumber) {
    const KeyCode a = keycode_from_scancode(SDL_SCANCODE_EXECUTE);
    const KeyCode b = keycode_from_scancode(SDL_SCANCODE_KP_000);
    EXPECT_EQ(a.code(), KeyCode::Unidentified);
    // The scancode survives in the native part, which is what keeps two unlisted keys apart below
    // while the same key still equals itself.
    EXPECT_EQ(a.native().number, static_cast<std::uint32_t>(SDL_SCANCODE_EXECUTE));
    EXPECT_NE(a.native().origin, engine::NativeKeyOrigin::Unidentified);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, keycode_from_scancode(SDL_SCANCODE_EXECUTE));
    EXPECT_EQ(keycode_from_scancode(SDL_SCANCODE_UNKNOWN).native().origin,
              engine::NativeKeyOrigin::Unidentified);
    // Numbers on either side of SDL's range must give an ordinary Unidentified result.
    EXPECT_EQ(keycode_from_scancode(-5).code(), KeyCode::Unidentified);
    EXPECT_EQ(keycode_from_scancode(100000).code(), KeyCode::Unidentified);
}

TEST(PresSdlEvents, BecomeRawInput) {
    engine::InputQueue q;
    // SDL_Event is a union, so it is cleared before each new event; otherwise bytes of the
    // previous one would show through.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_Q;
    e.key.repeat = 1;
    EXPECT_FALSE(engine::sdl::translate_event(e, 1.0F, q));
    e = SDL_Event{};
    e.type = SDL_TEXTINPUT;
    // Three bytes and a terminator: the accented letter takes two bytes in UTF-8.
    std::strcpy(e.text.text, "h\xc3\xa9");
    engine::sdl::translate_event(e, 1.0F, q);
    e = SDL_Event{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 10;
    e.motion.y = 20;
    e.motion.xrel = -3;
    e.motion.yrel = 4;
    // The scale of 2 applies to the position, (10, 20) to (20, 40), but not to the relative
    // motion, which stays (-3, 4).
    engine::sdl::translate_event(e, 2.0F, q);
    e = SDL_Event{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.preciseY = 1.5F;
    // A flipped wheel reverses the sign, so 1.5 is expected as -1.5.
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    engine::sdl::translate_event(e, 1.0F, q);
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_X1;
    engine::sdl::translate_event(e, 1.0F, q);
    e = SDL_Event{};
    e.type = SDL_QUIT;
    EXPECT_TRUE(engine::sdl::translate_event(e, 1.0F, q));

    // Six entries from six SDL events: the mouse motion gives two, and the quit gives none but
    // makes the call return true. The check must stop the test here, since the lines below index
    // the queue.
    ASSERT_EQ(q.events.size(), 6U);
    const auto& key = std::get<engine::raw::KeyDown>(q.events[0]);
    EXPECT_EQ(key.key, KeyCode(KeyCode::KeyQ));
    EXPECT_TRUE(key.repeat);
    EXPECT_EQ(std::get<engine::raw::Text>(q.events[1]).utf8, "h\xc3\xa9");
    EXPECT_EQ(std::get<engine::raw::Motion>(q.events[2]).delta, (engine::Vec2{-3, 4}));
    EXPECT_EQ(std::get<engine::raw::CursorMoved>(q.events[3]).physical, (engine::Vec2{20, 40}));
    EXPECT_FLOAT_EQ(std::get<engine::raw::Wheel>(q.events[4]).y, -1.5F);
    EXPECT_EQ(std::get<engine::raw::MouseDown>(q.events[5]).button,
              engine::MouseButton(engine::MouseButton::Back));
}

}  // namespace

// The real runner under SDL's dummy video driver.
#include "engine/app/app.hpp"
#include "engine/presentation.hpp"

namespace {

struct FrameCount {
    int frames = 0;
    // Empty until the system has run, so a system that never ran can't pass for one that saw a
    // width.
    std::optional<float> width;
};

void close_after_three(engine::ResMut<FrameCount> count, engine::Res<engine::Window> window) {
    count->width = window->width;
    // Equality rather than "at least" pushes the quit once. It goes through SDL's own queue, as a
    // closed window's would.
    if (++count->frames == 3) {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
}

void exit_at_once(engine::EventWriter<engine::AppExit> exit) { exit.send(engine::AppExit{7}); }

TEST(PresSdlRunner, ClosingTheWindowEndsWithZero) {
    engine::App app;
    app.add_plugins(engine::DefaultPlugins{{"kestrune-test", 320, 200}});
    app.init_resource<FrameCount>();
    app.add_systems(engine::Update, close_after_three);
    EXPECT_EQ(app.run(), 0);
    // A fourth update after the quit was pushed would make this 4.
    EXPECT_EQ(app.world().resource<FrameCount>().frames, 3);
    EXPECT_EQ(app.world().resource<FrameCount>().width, 320.0F);
    EXPECT_FALSE(app.world().contains_resource<engine::RendererSlot>());
}

TEST(PresSdlRunner, AnExitEventEndsWithItsCode) {
    engine::App app;
    app.add_plugins(engine::DefaultPlugins{{"kestrune-test", 320, 200}});
    app.add_systems(engine::Update, exit_at_once);
    // 7 can't be confused with the 0 of a closed window.
    EXPECT_EQ(app.run(), 7);
}

}  // namespace
