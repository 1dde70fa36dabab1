// Key bindings, their labels and the HUD layout model.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "client/plugins/settings.hpp"

namespace {

using client::plugins::Action;
using client::plugins::HudLayout;
using client::plugins::HudWidget;
using client::plugins::KeyBindings;
using client::plugins::WidgetLayout;
using engine::KeyCode;

// Each row pins four facts about one action: its numeric value, its place in kAllActions, its
// label and its default key. The numbers matter beyond this test, because default_file() in the
// settings support header also writes the actions as 0 to 5.
TEST(SettingsKeyBindings, ActionsKeepTheirIndexLabelAndDefaultKey) {
    const std::tuple<Action, std::size_t, const char*, KeyCode> table[] = {
        {Action::Ability1, 0, "Ability 1", KeyCode::Digit1},
        {Action::Ability2, 1, "Ability 2", KeyCode::Digit2},
        {Action::ToggleCharacterPane, 2, "Character Pane", KeyCode::KeyB},
        {Action::ToggleAutoRun, 3, "Auto-Run", KeyCode::KeyV},
        {Action::ToggleAutoAttack, 4, "Auto-Attack", KeyCode::CapsLock},
        {Action::Interact, 5, "Interact", KeyCode::Space},
    };
    for (const auto& [action, index, label, key] : table) {
        EXPECT_EQ(static_cast<std::size_t>(action), index);
        EXPECT_EQ(client::plugins::kAllActions[index], action);
        EXPECT_EQ(client::plugins::action_label(action), label);
        EXPECT_EQ(client::plugins::default_key(action), key);
        // at() throws for a missing key, so this proves a fresh KeyBindings really stores every
        // default instead of leaving it to the fallback in get().
        EXPECT_EQ(KeyBindings{}.bindings.at(action), key);
    }
    // The loop found six different actions in the map, so a size of six rules out extra entries.
    EXPECT_EQ(KeyBindings{}.bindings.size(), 6U);
}

TEST(SettingsKeyBindings, GetFallsBackToTheActionsOwnDefaultAndNeverInserts) {
    KeyBindings empty;
    // A default-constructed KeyBindings is already full, so it has to be emptied before get() can
    // reach its fallback.
    empty.bindings.clear();
    for (const Action a : client::plugins::kAllActions) {
        EXPECT_EQ(empty.get(a), client::plugins::default_key(a));
    }
    // A lookup through the map's operator[] would have left six entries behind after the loop
    // above.
    EXPECT_TRUE(empty.bindings.empty());

    // Space on two actions; the missing ones still answer their own default, whatever the map
    // holds for the others.
    KeyBindings shared;
    // The assignment replaces the whole map, so the other three actions lose their stored entries
    // and depend on the fallback.
    shared.bindings = {{Action::Ability1, KeyCode::Space},
                       {Action::Interact, KeyCode::Space},
                       {Action::ToggleAutoRun, KeyCode::Digit2}};
    EXPECT_EQ(shared.get(Action::Ability1), KeyCode(KeyCode::Space));
    EXPECT_EQ(shared.get(Action::Interact), KeyCode(KeyCode::Space));
    EXPECT_EQ(shared.get(Action::ToggleAutoRun), KeyCode(KeyCode::Digit2));
    // Digit2 is taken by ToggleAutoRun here, yet Ability2 still answers Digit2: the fallback does
    // not look for keys already in use.
    EXPECT_EQ(shared.get(Action::Ability2), KeyCode(KeyCode::Digit2));
    EXPECT_EQ(shared.get(Action::ToggleCharacterPane), KeyCode(KeyCode::KeyB));
    EXPECT_EQ(shared.get(Action::ToggleAutoAttack), KeyCode(KeyCode::CapsLock));
    EXPECT_EQ(shared.bindings.size(), 3U);

    // An unrecognised key comes back with its native code.
    KeyBindings odd;
    const KeyCode native = KeyCode::unidentified({engine::NativeKeyOrigin::Xkb, 0x1008ff13});
    // This overwrites the Digit2 that the default map stores for Ability2.
    odd.bindings[Action::Ability2] = native;
    EXPECT_EQ(odd.get(Action::Ability2), native);
    // The two codes differ only in their last hex digit, so equality has to compare the native
    // code and not just the fact that both keys are unidentified.
    EXPECT_NE(odd.get(Action::Ability2),
              KeyCode::unidentified({engine::NativeKeyOrigin::Xkb, 0x1008ff14}));
}

TEST(SettingsKeyBindings, KeyLabels) {
    using engine::NativeKeyOrigin;
    // Digits 1 to 4 get a bare numeral while 5, 9 and 0 keep their full name, and the left and
    // right Alt, Ctrl and Shift keys share one label. Unidentified keys print origin and code,
    // except that an Unidentified origin prints no code. The Android code 4000000000 is above
    // 2147483647, so it must be formatted as unsigned.
    const std::pair<KeyCode, const char*> table[] = {
        {KeyCode::Digit1, "1"},
        {KeyCode::Digit2, "2"},
        {KeyCode::Digit3, "3"},
        {KeyCode::Digit4, "4"},
        {KeyCode::Digit5, "Digit5"},
        {KeyCode::Digit9, "Digit9"},
        {KeyCode::Digit0, "Digit0"},
        {KeyCode::AltLeft, "Alt"},
        {KeyCode::AltRight, "Alt"},
        {KeyCode::CapsLock, "Caps Lock"},
        {KeyCode::ControlLeft, "Ctrl"},
        {KeyCode::ControlRight, "Ctrl"},
        {KeyCode::ShiftLeft, "Shift"},
        {KeyCode::ShiftRight, "Shift"},
        {KeyCode::Space, "Space"},
        {KeyCode::Tab, "Tab"},
        {KeyCode::KeyB, "B"},
        {KeyCode::KeyQ, "Q"},
        {KeyCode::KeyV, "V"},
        {KeyCode::KanaMode, "KanaMode"},
        {KeyCode::Escape, "Escape"},
        {KeyCode::Enter, "Enter"},
        {KeyCode::ArrowUp, "ArrowUp"},
        {KeyCode::F1, "F1"},
        {KeyCode::F12, "F12"},
        {KeyCode::F35, "F35"},
        {KeyCode::SuperLeft, "SuperLeft"},
        {KeyCode::Numpad1, "Numpad1"},
        {KeyCode::Numpad7, "Numpad7"},
        {KeyCode::unidentified({NativeKeyOrigin::Windows, 86}), "Unidentified(Windows(86))"},
        {KeyCode::unidentified({NativeKeyOrigin::Unidentified, 0}), "Unidentified(Unidentified)"},
        {KeyCode::unidentified({NativeKeyOrigin::Android, 4000000000U}),
         "Unidentified(Android(4000000000))"},
        {KeyCode::unidentified({NativeKeyOrigin::MacOS, 65535}), "Unidentified(MacOS(65535))"},
        {KeyCode::unidentified({NativeKeyOrigin::Xkb, 7}), "Unidentified(Xkb(7))"},
    };
    for (const auto& [key, label] : table) {
        // The key's own name goes into the failure message because a label such as "Alt" fits two
        // rows.
        EXPECT_EQ(client::plugins::key_label(key), label) << key.name();
    }
}

TEST(SettingsHudLayout, WidgetsKeepTheirIndexAndLabel) {
    const std::tuple<HudWidget, std::size_t, const char*> table[] = {
        {HudWidget::AbilityBar, 0, "Ability Bar"},
        {HudWidget::HpBarHud, 1, "HP Bar (top)"},
        {HudWidget::HpBarWorld, 2, "HP Bar (in-world)"},
    };
    for (const auto& [widget, index, label] : table) {
        EXPECT_EQ(static_cast<std::size_t>(widget), index);
        // Value and array position must agree, so that a widget can be used as an index into
        // kAllWidgets.
        EXPECT_EQ(client::plugins::kAllWidgets[index], widget);
        EXPECT_EQ(client::plugins::widget_label(widget), label);
    }
}

TEST(SettingsHudLayout, DefaultsAndGetOnAMissingWidget) {
    const HudLayout defaults;
    EXPECT_FLOAT_EQ(defaults.ui_scale, 1.0F);
    ASSERT_EQ(defaults.widgets.size(), 3U);
    for (const HudWidget w : client::plugins::kAllWidgets) {
        // at() throws on a gap, so the three widgets must really be stored in a fresh layout, each
        // with no offset, scale 1 and a false flag.
        EXPECT_EQ(defaults.widgets.at(w), (WidgetLayout{0.0F, 0.0F, 1.0F, false}));
    }

    HudLayout partial;
    partial.widgets = {{HudWidget::HpBarHud, WidgetLayout{12.5F, -3.0F, 1.5F, true}}};
    // 12.5, -3 and 1.5 have exact float representations, so plain equality is enough.
    EXPECT_EQ(partial.get(HudWidget::HpBarHud), (WidgetLayout{12.5F, -3.0F, 1.5F, true}));
    // A widget without an entry reads as a default-constructed WidgetLayout, untouched by the
    // values stored for HpBarHud.
    EXPECT_EQ(partial.get(HudWidget::AbilityBar), WidgetLayout{});
    EXPECT_EQ(partial.get(HudWidget::HpBarWorld), WidgetLayout{});
    // As with the key bindings, looking up the two missing widgets must not add them to the map.
    EXPECT_EQ(partial.widgets.size(), 1U);
}

}  // namespace
