/*
 * Defines the value types that identify a key or a mouse button, so they can be compared and used
 * as keys in hash containers. Both pair a one-byte code with extra platform data that counts only
 * for the catch-all code, Unidentified for keys and Other for buttons. Equality and the std::hash
 * specialisations at the end follow that same rule and have to change together, since equal values
 * must hash alike. Key codes also double as indices into the name table in keycode.cpp.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Where the native code of a key that has no KeyCode came from.
enum class NativeKeyOrigin : std::uint8_t {
    Unidentified = 0,
    Android = 1,
    MacOS = 2,
    Windows = 3,
    Xkb = 4
};

// The platform's own number for a key outside the list (none for origin Unidentified).
struct NativeKeyCode {
    NativeKeyOrigin origin = NativeKeyOrigin::Unidentified;
    // Meaningful only together with the origin: number 30 from Windows and number 30 from Xkb are
    // different keys.
    std::uint32_t number = 0;

    // Compares both fields; the key comparison below relies on this for Unidentified keys.
    friend bool operator==(const NativeKeyCode&, const NativeKeyCode&) = default;
};

// A physical key. The numbering (0..194) is what the settings file stores, so the order below is
// fixed for good. `KeyCode::KeyW` converts implicitly; Unidentified keys carry their native code
// and two of them are the same key only if origin and number agree.
class KeyCode {
  public:
    // Values run on from 0 without gaps, so a position is also a value: KeyA is 20, KeyW 42 and
    // F35 194. Inserting or moving an entry would renumber those after it and put them out of step
    // with the names.
    enum Code : std::uint8_t {
        Unidentified = 0,
        Backquote,
        Backslash,
        BracketLeft,
        BracketRight,
        Comma,
        Digit0,
        Digit1,
        Digit2,
        Digit3,
        Digit4,
        Digit5,
        Digit6,
        Digit7,
        Digit8,
        Digit9,
        Equal,
        IntlBackslash,
        IntlRo,
        IntlYen,
        KeyA,
        KeyB,
        KeyC,
        KeyD,
        KeyE,
        KeyF,
        KeyG,
        KeyH,
        KeyI,
        KeyJ,
        KeyK,
        KeyL,
        KeyM,
        KeyN,
        KeyO,
        KeyP,
        KeyQ,
        KeyR,
        KeyS,
        KeyT,
        KeyU,
        KeyV,
        KeyW,
        KeyX,
        KeyY,
        KeyZ,
        Minus,
        Period,
        Quote,
        Semicolon,
        Slash,
        AltLeft,
        AltRight,
        Backspace,
        CapsLock,
        ContextMenu,
        ControlLeft,
        ControlRight,
        Enter,
        SuperLeft,
        SuperRight,
        ShiftLeft,
        ShiftRight,
        Space,
        Tab,
        Convert,
        KanaMode,
        Lang1,
        Lang2,
        Lang3,
        Lang4,
        Lang5,
        NonConvert,
        Delete,
        End,
        Help,
        Home,
        Insert,
        PageDown,
        PageUp,
        ArrowDown,
        ArrowLeft,
        ArrowRight,
        ArrowUp,
        NumLock,
        Numpad0,
        Numpad1,
        Numpad2,
        Numpad3,
        Numpad4,
        Numpad5,
        Numpad6,
        Numpad7,
        Numpad8,
        Numpad9,
        NumpadAdd,
        NumpadBackspace,
        NumpadClear,
        NumpadClearEntry,
        NumpadComma,
        NumpadDecimal,
        NumpadDivide,
        NumpadEnter,
        NumpadEqual,
        NumpadHash,
        NumpadMemoryAdd,
        NumpadMemoryClear,
        NumpadMemoryRecall,
        NumpadMemoryStore,
        NumpadMemorySubtract,
        NumpadMultiply,
        NumpadParenLeft,
        NumpadParenRight,
        NumpadStar,
        NumpadSubtract,
        Escape,
        Fn,
        FnLock,
        PrintScreen,
        ScrollLock,
        Pause,
        BrowserBack,
        BrowserFavorites,
        BrowserForward,
        BrowserHome,
        BrowserRefresh,
        BrowserSearch,
        BrowserStop,
        Eject,
        LaunchApp1,
        LaunchApp2,
        LaunchMail,
        MediaPlayPause,
        MediaSelect,
        MediaStop,
        MediaTrackNext,
        MediaTrackPrevious,
        Power,
        Sleep,
        AudioVolumeDown,
        AudioVolumeMute,
        AudioVolumeUp,
        WakeUp,
        Meta,
        Hyper,
        Turbo,
        Abort,
        Resume,
        Suspend,
        Again,
        Copy,
        Cut,
        Find,
        Open,
        Paste,
        Props,
        Select,
        Undo,
        Hiragana,
        Katakana,
        F1,
        F2,
        F3,
        F4,
        F5,
        F6,
        F7,
        F8,
        F9,
        F10,
        F11,
        F12,
        F13,
        F14,
        F15,
        F16,
        F17,
        F18,
        F19,
        F20,
        F21,
        F22,
        F23,
        F24,
        F25,
        F26,
        F27,
        F28,
        F29,
        F30,
        F31,
        F32,
        F33,
        F34,
        F35
    };
    // One more than the last value, F35 = 194. It bounds from_index() and sizes the name table, so
    // it has to grow with the enum.
    static constexpr std::size_t kCount = 195;

    constexpr KeyCode() = default;
    // Leaves the native code at its default, so a key built from a listed Code has no platform
    // data.
    constexpr KeyCode(Code code) : code_(code) {}  // NOLINT(google-explicit-constructor)

    // The one way to attach a native code to a key; the code itself stays Unidentified.
    [[nodiscard]] static constexpr KeyCode unidentified(NativeKeyCode native) {
        KeyCode k;
        k.native_ = native;
        // Without an origin the number has no meaning, so it is dropped. Origin Unidentified with
        // number 30 and with number 31 thus become the same key, equal to a default KeyCode.
        if (native.origin == NativeKeyOrigin::Unidentified) {
            k.native_.number = 0;
        }
        return k;
    }
    // The code with this index, or none outside 0..194 (index 0 gives an Unidentified key with
    // origin Unidentified).
    [[nodiscard]] static std::optional<KeyCode> from_index(std::uint32_t index);
    // The key named exactly as name() writes it (not Unidentified ones with a number).
    [[nodiscard]] static std::optional<KeyCode> from_name(std::string_view name);

    [[nodiscard]] constexpr Code code() const { return code_; }
    // Same value as code(), widened to an integer; from_index() reverses it, but a native code is
    // lost on the way.
    [[nodiscard]] constexpr std::uint32_t index() const { return code_; }
    [[nodiscard]] constexpr NativeKeyCode native() const { return native_; }
    // The list name: "KeyA", "Digit1", "F12", "Unidentified".
    [[nodiscard]] std::string_view name() const;

    // For listed keys the code alone decides. The native codes are compared only when both keys
    // are Unidentified, because the first test has already made the codes equal.
    friend constexpr bool operator==(const KeyCode& a, const KeyCode& b) {
        return a.code_ == b.code_ && (a.code_ != Unidentified || a.native_ == b.native_);
    }

  private:
    Code code_ = Unidentified;
    NativeKeyCode native_{};
};

// "Unidentified", "Android", "MacOS", "Windows", "Xkb".
[[nodiscard]] std::string_view native_origin_name(NativeKeyOrigin origin);

// A mouse button; Other carries the platform's button number.
class MouseButton {
  public:
    // Other must not be confused with a sixth fixed button: it covers many buttons, told apart by
    // number.
    enum Code : std::uint8_t { Left, Right, Middle, Back, Forward, Other };

    constexpr MouseButton() = default;
    // Passing Other here gives number 0, the same button as other(0); use other() for a real
    // number.
    constexpr MouseButton(Code code) : code_(code) {}  // NOLINT(google-explicit-constructor)
    [[nodiscard]] static constexpr MouseButton other(std::uint16_t number) {
        MouseButton b(Other);
        b.number_ = number;
        return b;
    }

    [[nodiscard]] constexpr Code code() const { return code_; }
    [[nodiscard]] constexpr std::uint16_t number() const { return number_; }

    // The number counts only for Other, so Left equals Left whatever the number, while other(6)
    // and other(7) differ.
    friend constexpr bool operator==(const MouseButton& a, const MouseButton& b) {
        return a.code_ == b.code_ && (a.code_ != Other || a.number_ == b.number_);
    }

  private:
    // A default button is therefore Left, not an empty value.
    Code code_ = Left;
    std::uint16_t number_ = 0;
};

}  // namespace engine

// Lets KeyCode serve as a key in unordered containers. It mixes in the native code in just the
// case where operator== compares it, which keeps equal keys on equal hashes.
template <>
struct std::hash<engine::KeyCode> {
    std::size_t operator()(const engine::KeyCode& k) const noexcept {
        std::size_t h = k.code();
        if (k.code() == engine::KeyCode::Unidentified) {
            // The code is 0 here, so the result comes from the native part alone. The origin, at
            // most 4, sits in the bits from 8 up and the number in those from 12 up, so they do
            // not overlap: origin Windows (3) with number 5 gives 0x300 ^ 0x5000 = 0x5300.
            h ^= (static_cast<std::size_t>(k.native().origin) << 8) ^
                 (static_cast<std::size_t>(k.native().number) << 12);
        }
        return h;
    }
};

// Follows the button equality in the same way: the number enters the hash only for Other.
template <>
struct std::hash<engine::MouseButton> {
    std::size_t operator()(const engine::MouseButton& b) const noexcept {
        // Named buttons hash to 0..4 and numbered ones start at 0x100, so the two groups never
        // collide: other(3) gives 0x103.
        return b.code() == engine::MouseButton::Other ? 0x100u + b.number()
                                                      : static_cast<std::size_t>(b.code());
    }
};
