// The settings file: its bytes, the start-up load with every fallback, and the save.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <vector>

#include "client/plugins/settings_menu.hpp"
#include "tests/client/settings_support.hpp"
#include "tests/support/headless_app.hpp"

namespace {

using client::plugins::Action;
using client::plugins::HudLayout;
using client::plugins::HudWidget;
using client::plugins::KeyBindings;
using client::plugins::WidgetLayout;
using engine::KeyCode;
using settings_test::default_file;
using settings_test::read_bytes;
using settings_test::write_bytes;
using Bytes = std::vector<std::uint8_t>;

// Appends the lowest byte first by shifting instead of copying memory, so the expected bytes don't
// depend on the host's byte order: 0x01020304 becomes 4, 3, 2, 1.
void put_u32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// The file's two entry counts have this width; the action, key and widget indices take put_u32.
void put_u64(Bytes& b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Carries the float's bit pattern over, so NaN and infinity reach the file as they are. 1.0F comes
// out as 0, 0, 0x80, 0x3f.
void put_f32(Bytes& b, float f) {
    std::uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    put_u32(b, u);
}
// One entry takes 17 bytes: the index, three floats and the hidden byte. That last byte sits 16
// bytes into its entry, which the offsets 80 and 64 + 16 below rely on.
void put_widget(Bytes& b, std::uint32_t widget, WidgetLayout w) {
    put_u32(b, widget);
    put_f32(b, w.offset_x);
    put_f32(b, w.offset_y);
    put_f32(b, w.scale);
    b.push_back(w.hidden ? 1 : 0);
}

// Loads the settings file of the working directory as the client does at start-up.
engine::App started_app() {
    // A test that wants a stored file writes it before calling this, because loading happens
    // within the single update.
    engine::App app = support::headless_app();
    app.add_plugins(client::plugins::SettingsPlugin{});
    app.update();
    return app;
}

// The size adds up as 8 for the binding count, 6 * 8 for the bindings, 8 for the widget count, 3 *
// 17 for the widgets and 4 for the zoom.
TEST(SettingsFile, DefaultsEncodeToTheKnown119Bytes) {
    const Bytes bytes = client::plugins::encode_settings(KeyBindings{}, HudLayout{});
    EXPECT_EQ(bytes.size(), 119U);
    EXPECT_EQ(bytes, default_file());
}

TEST(SettingsFile, UnidentifiedKeysStoreTheirOriginAndANumberOfItsWidth) {
    using engine::NativeKeyOrigin;
    struct Case {
        NativeKeyOrigin origin;
        std::uint32_t number;
        Bytes tail;  // after the action and the key index 0
    };
    // The origin decides how wide the number is: nothing for Unidentified, four bytes for Android
    // and Xkb, two for MacOS and Windows.
    const Case cases[] = {
        {NativeKeyOrigin::Unidentified, 0, {0, 0, 0, 0}},
        {NativeKeyOrigin::Android, 0x01020304, {1, 0, 0, 0, 4, 3, 2, 1}},
        {NativeKeyOrigin::MacOS, 0x1234, {2, 0, 0, 0, 0x34, 0x12}},
        {NativeKeyOrigin::Windows, 86, {3, 0, 0, 0, 0x56, 0}},
        {NativeKeyOrigin::Xkb, 0xfffffffe, {4, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff}},
    };
    for (const Case& c : cases) {
        KeyBindings kb;
        kb.bindings = {{Action::Ability2, KeyCode::unidentified({c.origin, c.number})}};
        HudLayout layout;
        // With the default widgets removed, a widget count of zero and the zoom directly follow
        // the tail.
        layout.widgets.clear();
        Bytes expected;
        put_u64(expected, 1);
        // Ability2 has index 1. The key index 0 after it announces that an origin and number
        // follow.
        put_u32(expected, 1);
        put_u32(expected, 0);
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        put_u64(expected, 0);
        put_f32(expected, 1.0F);
        const Bytes bytes = client::plugins::encode_settings(kb, layout);
        EXPECT_EQ(bytes, expected) << static_cast<int>(c.origin);
        const auto back = client::plugins::decode_settings(bytes);
        // Leaves the test on failure, since the lines after it dereference the result.
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->bindings, kb);
        EXPECT_EQ(back->layout, layout);
    }
}

TEST(SettingsFile, MalformedFilesAreRefusedWhole) {
    // A sound file with every field at a position the cases below can spoil.
    const Bytes good = default_file();
    // Works on a copy, so the cases can't disturb each other. The offset isn't checked and must
    // stay below good.size().
    auto with = [&](std::size_t offset, std::uint8_t byte) {
        Bytes b = good;
        b[offset] = byte;
        return b;
    };
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Bindings start at byte 8, the widget count at 56, the widgets at 64 and the zoom at 115. So
    // 8 and 12 are the first binding's action and key, and 64 and 80 the first widget's index and
    // hidden byte. Byte 7 is the top byte of the binding count, so 0x7f there makes the count
    // enormous, and the decoder has to refuse it without trying to make room for that many
    // entries.
    const Case cases[] = {
        {"empty", {}},
        {"cut inside the binding count", Bytes(good.begin(), good.begin() + 5)},
        {"cut after the bindings", Bytes(good.begin(), good.begin() + 56)},
        {"cut inside a widget", Bytes(good.begin(), good.begin() + 70)},
        {"cut inside the zoom", Bytes(good.begin(), good.end() - 1)},
        {"action index 6", with(8, 6)},
        {"key index 195", with(12, 195)},
        {"widget index 3", with(64, 3)},
        {"hidden byte 2", with(80, 2)},
        {"binding count beyond the data", with(0, 200)},
        {"huge binding count", with(7, 0x7f)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(client::plugins::decode_settings(c.bytes).has_value()) << c.what;
    }

    // A bad native origin, and a native number cut short.
    Bytes origin;
    put_u64(origin, 1);
    put_u32(origin, 0);
    put_u32(origin, 0);
    // Origin 5 is one past Xkb. The widget count and the zoom still follow, so the data doesn't
    // simply end after the origin.
    put_u32(origin, 5);
    put_u64(origin, 0);
    put_f32(origin, 1.0F);
    EXPECT_FALSE(client::plugins::decode_settings(origin).has_value());
    Bytes short_number;
    put_u64(short_number, 1);
    put_u32(short_number, 0);
    put_u32(short_number, 0);
    // Origin 4 calls for a four-byte number, but only one byte is left.
    put_u32(short_number, 4);
    short_number.push_back(9);
    EXPECT_FALSE(client::plugins::decode_settings(short_number).has_value());
}

TEST(SettingsFile, TrailingBytesAreIgnoredAndLaterEntriesWin) {
    Bytes b = default_file();
    b.insert(b.end(), {0xde, 0xad, 0xbe, 0xef, 0x01});
    const auto trailing = client::plugins::decode_settings(b);
    ASSERT_TRUE(trailing.has_value());
    EXPECT_EQ(trailing->bindings, KeyBindings{});
    EXPECT_EQ(trailing->layout, HudLayout{});

    // Entries in reverse order, each action and widget twice: the later one counts.
    Bytes dup;
    // Eight entries: Interact on F, the six defaults from index 5 down to 0, then action 2 on F.
    // Interact must end on its default key and ToggleCharacterPane on F.
    put_u64(dup, 8);
    put_u32(dup, 5);
    put_u32(dup, KeyCode(KeyCode::KeyF).index());
    // Testing before decrementing takes the unsigned counter from 5 to 0 and ends the loop before
    // a wrapped value can reach the body.
    for (std::uint32_t a = 6; a-- > 0;) {
        put_u32(dup, a);
        put_u32(dup, client::plugins::default_key(static_cast<Action>(a)).index());
    }
    put_u32(dup, 2);
    put_u32(dup, KeyCode(KeyCode::KeyF).index());
    // Widget 1 appears first with unusual values and again with the defaults, which makes four
    // entries for three widgets.
    put_u64(dup, 4);
    put_widget(dup, 1, WidgetLayout{50, 50, 2, true});
    for (std::uint32_t w = 3; w-- > 0;) put_widget(dup, w, WidgetLayout{});
    put_f32(dup, 1.0F);
    const auto decoded = client::plugins::decode_settings(dup);
    ASSERT_TRUE(decoded.has_value());
    KeyBindings expected;
    expected.bindings[Action::ToggleCharacterPane] = KeyCode::KeyF;
    EXPECT_EQ(decoded->bindings, expected);
    EXPECT_EQ(decoded->layout, HudLayout{});
    // And it writes back as the plain file in index order.
    Bytes canonical = client::plugins::encode_settings(decoded->bindings, decoded->layout);
    Bytes plain = default_file();
    // Binding 2 starts at 8 + 2 * 8 = 24, and its key index lies four bytes further on.
    plain[24 + 4] = static_cast<std::uint8_t>(KeyCode(KeyCode::KeyF).index());
    EXPECT_EQ(canonical, plain);
}

TEST(SettingsFile, EmptyMapsStayEmptyAndTheZoomIsKept) {
    // Two zero counts and a zoom make a complete file of 20 bytes. Entries it lacks must stay
    // absent instead of being filled in from the defaults.
    Bytes b;
    put_u64(b, 0);
    put_u64(b, 0);
    put_f32(b, 1.2F);
    const auto decoded = client::plugins::decode_settings(b);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(decoded->bindings.bindings.empty());
    EXPECT_TRUE(decoded->layout.widgets.empty());
    EXPECT_FLOAT_EQ(decoded->layout.ui_scale, 1.2F);
}

TEST(SettingsFile, FiniteValuesAreKeptAndUnusableOnesRepaired) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        WidgetLayout stored;
        float ui_scale;
        WidgetLayout loaded;
        float loaded_ui_scale;
    };
    // Repair works field by field and doesn't refuse the file: a non-finite offset becomes 0, and
    // a scale or zoom that is non-finite, zero or negative becomes 1. In the fourth case the sound
    // offset 3 survives between two infinities. Finite values outside the menu's own limits, such
    // as an offset of 1000, are kept.
    const Case cases[] = {
        {{1000, -1000, 5, false}, 5.0F, {1000, -1000, 5, false}, 5.0F},
        {{2.5F, 0, 0.01F, true}, 0.01F, {2.5F, 0, 0.01F, true}, 0.01F},
        {{nan, inf, nan, false}, nan, {0, 0, 1, false}, 1.0F},
        {{-inf, 3, -inf, false}, inf, {0, 3, 1, false}, 1.0F},
        {{0, 0, 0, false}, 0.0F, {0, 0, 1, false}, 1.0F},
        {{0, 0, -2, false}, -1.5F, {0, 0, 1, false}, 1.0F},
    };
    for (const Case& c : cases) {
        Bytes b;
        put_u64(b, 0);
        put_u64(b, 1);
        // Index 0 is the AbilityBar entry read back below.
        put_widget(b, 0, c.stored);
        put_f32(b, c.ui_scale);
        const auto decoded = client::plugins::decode_settings(b);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->layout.get(HudWidget::AbilityBar), c.loaded);
        EXPECT_EQ(decoded->layout.ui_scale, c.loaded_ui_scale);
    }
}

// These tests name files relatively but inspect dir_, so they rely on the base class making dir_
// the working directory.
class SettingsFileOnDisk : public settings_test::InTempDir {};

TEST_F(SettingsFileOnDisk, NoFileGivesDefaultsAndCreatesNone) {
    engine::App app = started_app();
    EXPECT_EQ(app.world().resource<KeyBindings>(), KeyBindings{});
    EXPECT_EQ(app.world().resource<HudLayout>(), HudLayout{});
    // Further frames show that no save is merely delayed past the first one.
    for (int i = 0; i < 3; ++i) app.update();
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(SettingsFileOnDisk, AStoredFileIsLoadedBeforeTheFirstFrame) {
    KeyBindings kb;
    kb.bindings[Action::Interact] = KeyCode::KeyF;
    // A removed binding must still be missing after the load, so the loader may not merge the file
    // with the defaults.
    kb.bindings.erase(Action::Ability1);
    HudLayout layout;
    layout.widgets[HudWidget::HpBarWorld] = WidgetLayout{-20, 30, 0.5F, true};
    layout.ui_scale = 1.5F;
    write_bytes(client::plugins::kSettingsFileName, client::plugins::encode_settings(kb, layout));

    engine::App app = started_app();
    EXPECT_EQ(app.world().resource<KeyBindings>(), kb);
    EXPECT_EQ(app.world().resource<HudLayout>(), layout);
    EXPECT_FLOAT_EQ(app.world().resource<engine::UiScale>().value, 1.5F);
}

TEST_F(SettingsFileOnDisk, ABadFileGivesDefaultsForBothAndStaysUntouched) {
    // Sound key bindings, then a hidden byte of 2.
    KeyBindings kb;
    kb.bindings[Action::Interact] = KeyCode::KeyF;
    Bytes b = client::plugins::encode_settings(kb, HudLayout{});
    // The first widget starts at 64 only because the six bindings hold plain keys; an unidentified
    // key would shift it. The bindings ahead of this byte are sound, yet they must be dropped too.
    b[64 + 16] = 2;
    write_bytes(client::plugins::kSettingsFileName, b);

    engine::App app = started_app();
    EXPECT_EQ(app.world().resource<KeyBindings>(), KeyBindings{});
    EXPECT_EQ(app.world().resource<HudLayout>(), HudLayout{});
    EXPECT_EQ(read_bytes(client::plugins::kSettingsFileName), b);
}

TEST_F(SettingsFileOnDisk, AFolderInPlaceOfTheFileGivesDefaults) {
    // The path exists but can't be read as a file, a different failure from a missing one.
    std::filesystem::create_directory(client::plugins::kSettingsFileName);
    engine::App app = started_app();
    EXPECT_EQ(app.world().resource<KeyBindings>(), KeyBindings{});
    EXPECT_EQ(app.world().resource<HudLayout>(), HudLayout{});
}

TEST_F(SettingsFileOnDisk, SaveWritesTheFileAndLeavesNoTemporary) {
    client::plugins::save_settings_now(KeyBindings{}, HudLayout{});
    EXPECT_EQ(read_bytes(client::plugins::kSettingsFileName), default_file());

    // An unrecognised key survives a save and a restart.
    KeyBindings kb;
    kb.bindings[Action::ToggleAutoRun] =
        KeyCode::unidentified({engine::NativeKeyOrigin::Windows, 86});
    client::plugins::save_settings_now(kb, HudLayout{});
    const auto bytes = read_bytes(client::plugins::kSettingsFileName);
    ASSERT_TRUE(bytes.has_value());
    // The extra six bytes are the four-byte origin and the two-byte Windows number.
    EXPECT_EQ(bytes->size(), 119U + 6U);
    // Binding 3 starts at 8 + 3 * 8 = 32 and takes 14 bytes: action, key index 0, origin 3 and the
    // number 86.
    EXPECT_EQ(Bytes(bytes->begin() + 32, bytes->begin() + 46),
              (Bytes{3, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0x56, 0}));
    // A count of one entry means the settings file is alone in the folder, whatever a temporary
    // might be called.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator{}),
              1);

    engine::App app = started_app();
    EXPECT_EQ(app.world().resource<KeyBindings>().get(Action::ToggleAutoRun),
              KeyCode::unidentified({engine::NativeKeyOrigin::Windows, 86}));
}

TEST_F(SettingsFileOnDisk, AFailedSaveKeepsTheOldFile) {
    KeyBindings kb;
    kb.bindings[Action::Interact] = KeyCode::KeyF;
    client::plugins::save_settings_now(kb, HudLayout{});
    const auto before = read_bytes(client::plugins::kSettingsFileName);

    // A folder under the temporary's name keeps the save from creating it. The name must match the
    // one the save uses, or the second save would go through.
    std::filesystem::create_directory("kestrune_settings.bin.tmp");
    // The defaults differ from the stored F binding, so overwriting the old file would show.
    client::plugins::save_settings_now(KeyBindings{}, HudLayout{});
    EXPECT_EQ(read_bytes(client::plugins::kSettingsFileName), before);
    EXPECT_TRUE(std::filesystem::is_directory("kestrune_settings.bin.tmp"));
}

TEST_F(SettingsFileOnDisk, ALeftoverTemporaryIsReplaced) {
    write_bytes("kestrune_settings.bin.tmp", {1, 2, 3});
    client::plugins::save_settings_now(KeyBindings{}, HudLayout{});
    EXPECT_EQ(read_bytes(client::plugins::kSettingsFileName), default_file());
    EXPECT_FALSE(std::filesystem::exists("kestrune_settings.bin.tmp"));
}

TEST_F(SettingsFileOnDisk, ALinkInPlaceOfTheTemporaryIsNeverFollowed) {
    write_bytes("elsewhere", {9, 9});
    std::error_code ec;
    // The error_code overload reports failure without throwing, which lets the test skip where
    // links aren't permitted.
    std::filesystem::create_symlink(dir_ / "elsewhere", "kestrune_settings.bin.tmp", ec);
    if (ec) {
        // Windows makes symbolic links only with a privilege a player's account lacks.
        GTEST_SKIP() << "no symbolic link can be made here: " << ec.message();
    }
    // A zoom other than the default proves that the file read back came from this save.
    HudLayout zoomed;
    zoomed.ui_scale = 1.2F;
    client::plugins::save_settings_now(KeyBindings{}, zoomed);
    EXPECT_EQ(read_bytes("elsewhere"), (Bytes{9, 9}));
    const auto bytes = read_bytes(client::plugins::kSettingsFileName);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(client::plugins::decode_settings(*bytes)->layout.ui_scale, 1.2F);
    // Moving the link itself into place would also leave its target unchanged, so the result is
    // checked for being a plain file.
    EXPECT_FALSE(std::filesystem::is_symlink(client::plugins::kSettingsFileName));
}

}  // namespace
