/*
 * Holds the names and defaults of key bindings and HUD widgets, and stores both in one binary
 * settings file. Lookups fall back to defaults, so a map need not list every action or widget.
 * Encoding computes the exact size first and then fills the buffer; decoding reads the same layout
 * back and gives either a whole result or nothing. Saving writes a temporary file and renames it
 * over the real one, so a failed write leaves the previous settings in place. Loading falls back
 * to defaults when the file is missing or does not decode.
 */
#include "client/plugins/settings.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace client::plugins {

using engine::KeyCode;

// --- key bindings --------------------------------------------------------------------------

std::string_view action_label(Action action) {
    switch (action) {
        case Action::Ability1:
            return "Ability 1";
        case Action::Ability2:
            return "Ability 2";
        case Action::ToggleCharacterPane:
            return "Character Pane";
        case Action::ToggleAutoRun:
            return "Auto-Run";
        case Action::ToggleAutoAttack:
            return "Auto-Attack";
        case Action::Interact:
            return "Interact";
    }
    return "?";
}

KeyCode default_key(Action action) {
    switch (action) {
        case Action::Ability1:
            return KeyCode::Digit1;
        case Action::Ability2:
            return KeyCode::Digit2;
        case Action::ToggleCharacterPane:
            return KeyCode::KeyB;
        case Action::ToggleAutoRun:
            return KeyCode::KeyV;
        case Action::ToggleAutoAttack:
            return KeyCode::CapsLock;
        case Action::Interact:
            return KeyCode::Space;
    }
    return KeyCode::Space;
}

std::map<Action, KeyCode> KeyBindings::defaults() {
    std::map<Action, KeyCode> out;
    for (const Action a : kAllActions) {
        out.emplace(a, default_key(a));
    }
    return out;
}

KeyCode KeyBindings::get(Action action) const {
    // A settings file may lack an action, since decoding keeps only the entries it lists; such an
    // action answers with its default key.
    const auto it = bindings.find(action);
    return it != bindings.end() ? it->second : default_key(action);
}

std::string key_label(KeyCode key) {
    switch (key.code()) {
        case KeyCode::Digit1:
            return "1";
        case KeyCode::Digit2:
            return "2";
        case KeyCode::Digit3:
            return "3";
        case KeyCode::Digit4:
            return "4";
        case KeyCode::AltLeft:
        case KeyCode::AltRight:
            return "Alt";
        case KeyCode::CapsLock:
            return "Caps Lock";
        case KeyCode::ControlLeft:
        case KeyCode::ControlRight:
            return "Ctrl";
        case KeyCode::ShiftLeft:
        case KeyCode::ShiftRight:
            return "Shift";
        case KeyCode::Space:
            return "Space";
        case KeyCode::Tab:
            return "Tab";
        case KeyCode::Unidentified: {
            const engine::NativeKeyCode native = key.native();
            const std::string_view origin = engine::native_origin_name(native.origin);
            // An unidentified origin has no number to show. Otherwise both parts appear: an origin
            // named X with number 42 gives "Unidentified(X(42))".
            if (native.origin == engine::NativeKeyOrigin::Unidentified) {
                return fmt::format("Unidentified({})", origin);
            }
            return fmt::format("Unidentified({}({}))", origin, native.number);
        }
        default:
            break;
    }
    std::string_view name = key.name();
    // A name such as "KeyB" is shown as "B"; names without the prefix stay whole.
    if (name.starts_with("Key")) {
        name.remove_prefix(3);
    }
    return std::string(name);
}

// --- HUD layout ----------------------------------------------------------------------------

std::string_view widget_label(HudWidget widget) {
    switch (widget) {
        case HudWidget::AbilityBar:
            return "Ability Bar";
        case HudWidget::HpBarHud:
            return "HP Bar (top)";
        case HudWidget::HpBarWorld:
            return "HP Bar (in-world)";
    }
    return "?";
}

std::map<HudWidget, WidgetLayout> HudLayout::defaults() {
    std::map<HudWidget, WidgetLayout> out;
    for (const HudWidget w : kAllWidgets) {
        out.emplace(w, WidgetLayout{});
    }
    return out;
}

WidgetLayout HudLayout::get(HudWidget widget) const {
    const auto it = widgets.find(widget);
    return it != widgets.end() ? it->second : WidgetLayout{};
}

// --- the settings file ---------------------------------------------------------------------

namespace {

// A key code as the file stores it: its index, and for an Unidentified key the native origin
// and a number of the origin's width.
std::size_t key_size(KeyCode key) {
    if (key.code() != KeyCode::Unidentified) {
        return 4;
    }
    switch (key.native().origin) {
        case engine::NativeKeyOrigin::Unidentified:
            return 8;
        case engine::NativeKeyOrigin::MacOS:
        case engine::NativeKeyOrigin::Windows:
            return 10;
        case engine::NativeKeyOrigin::Android:
        case engine::NativeKeyOrigin::Xkb:
            return 12;
    }
    return 8;
}

std::uint8_t* write_key(std::uint8_t* out, KeyCode key) {
    out = common::put_fixed(out, key.index());
    if (key.code() != KeyCode::Unidentified) {
        return out;
    }
    const engine::NativeKeyCode native = key.native();
    // The origin's enumerator value goes into the file and read_key switches on the plain number,
    // so renumbering the enumeration would change the meaning of saved files.
    out = common::put_fixed(out, static_cast<std::uint32_t>(native.origin));
    switch (native.origin) {
        case engine::NativeKeyOrigin::Unidentified:
            return out;
        case engine::NativeKeyOrigin::MacOS:
        case engine::NativeKeyOrigin::Windows:
            return common::put_fixed(out, static_cast<std::uint16_t>(native.number));
        case engine::NativeKeyOrigin::Android:
        case engine::NativeKeyOrigin::Xkb:
            return common::put_fixed(out, native.number);
    }
    return out;
}

// Returns the position after the key, or null with err filled in. The caller's key is assigned
// only on success.
common::In read_key(common::In p, common::In end, KeyCode& key, common::DecodeError& err) {
    std::uint32_t index = 0;
    if (!(p = common::take(p, end, index, err))) return nullptr;
    // The index comes from the file and may be out of range, so it is checked before it becomes a
    // key.
    const std::optional<KeyCode> known = KeyCode::from_index(index);
    if (!known) return err.bad_variant(index, KeyCode::kCount);
    if (known->code() != KeyCode::Unidentified) {
        key = *known;
        return p;
    }
    std::uint32_t origin = 0;
    if (!(p = common::take(p, end, origin, err))) return nullptr;
    engine::NativeKeyCode native;
    switch (origin) {
        case 0:
            break;
        // Origins 2 and 3 carry a 16-bit number, 1 and 4 a 32-bit one, and 0 none; these widths
        // must match those in write_key.
        case 2:
        case 3: {
            std::uint16_t number = 0;
            if (!(p = common::take(p, end, number, err))) return nullptr;
            native.number = number;
            break;
        }
        case 1:
        case 4:
            if (!(p = common::take(p, end, native.number, err))) return nullptr;
            break;
        // Rejecting unknown origins here means the cast to the enumeration below only ever sees 0
        // to 4.
        default:
            return err.bad_variant(origin, 5);
    }
    native.origin = static_cast<engine::NativeKeyOrigin>(origin);
    key = KeyCode::unidentified(native);
    return p;
}

// Values the layout cannot be drawn with become the defaults; every finite value is kept.
void repair(WidgetLayout& w) {
    if (!std::isfinite(w.offset_x)) w.offset_x = 0.0F;
    if (!std::isfinite(w.offset_y)) w.offset_y = 0.0F;
    // Zero and negative scales are replaced as well, while any finite positive one is kept,
    // however small.
    if (!std::isfinite(w.scale) || !(w.scale > 0.0F)) w.scale = 1.0F;
}

}  // namespace

common::Bytes encode_settings(const KeyBindings& bindings, const HudLayout& layout) {
    // Two 8-byte counts, 4 + 13 bytes for each widget and 4 for the interface scale; each binding
    // then adds 4 for its action plus its key. One widget and two ordinary keys give 8 + 8 + 17 +
    // 4 + 2 * 8 = 53. A new field in the format has to be counted here too, or the writes below
    // run past the buffer.
    std::size_t size = 8 + 8 + layout.widgets.size() * (4 + 13) + 4;
    for (const auto& [action, key] : bindings.bindings) {
        size += 4 + key_size(key);
    }
    common::Bytes out(size);
    std::uint8_t* p = out.data();
    // std::map walks its entries in ascending index order.
    p = common::put_fixed(p, static_cast<std::uint64_t>(bindings.bindings.size()));
    for (const auto& [action, key] : bindings.bindings) {
        p = common::write_value(p, action);
        p = write_key(p, key);
    }
    p = common::put_fixed(p, static_cast<std::uint64_t>(layout.widgets.size()));
    for (const auto& [widget, w] : layout.widgets) {
        p = common::write_value(p, widget);
        p = common::write_value(p, w);
    }
    common::write_value(p, layout.ui_scale);
    return out;
}

std::optional<DecodedSettings> decode_settings(std::span<const std::uint8_t> bytes) {
    common::DecodeError err;
    common::In p = bytes.data();
    const common::In end = bytes.data() + bytes.size();
    DecodedSettings out;
    // Both maps are emptied so that the result holds only what the data lists, with no default
    // entries mixed in.
    out.bindings.bindings.clear();
    out.layout.widgets.clear();

    // Entries go straight into the maps, so a count larger than the data reserves nothing and
    // simply runs out of input.
    std::uint64_t count = 0;
    if (!(p = common::take(p, end, count, err))) return std::nullopt;
    for (std::uint64_t i = 0; i < count; ++i) {
        Action action{};
        KeyCode key;
        if (!(p = common::read_value(p, end, action, err))) return std::nullopt;
        if (!(p = read_key(p, end, key, err))) return std::nullopt;
        // If an action appears twice, the later entry wins; the widgets below follow the same
        // rule.
        out.bindings.bindings.insert_or_assign(action, key);
    }
    if (!(p = common::take(p, end, count, err))) return std::nullopt;
    for (std::uint64_t i = 0; i < count; ++i) {
        HudWidget widget{};
        WidgetLayout w;
        if (!(p = common::read_value(p, end, widget, err))) return std::nullopt;
        if (!(p = common::read_value(p, end, w, err))) return std::nullopt;
        repair(w);
        out.layout.widgets.insert_or_assign(widget, w);
    }
    if (!(p = common::read_value(p, end, out.layout.ui_scale, err))) return std::nullopt;
    // An unusable interface scale is reset rather than rejected, so it does not cost the user the
    // bindings and layout already read.
    if (!std::isfinite(out.layout.ui_scale) || !(out.layout.ui_scale > 0.0F)) {
        out.layout.ui_scale = 1.0F;
    }
    return out;
}

namespace {

constexpr const char* kSettingsTempName = "kestrune_settings.bin.tmp";

std::optional<std::vector<std::uint8_t>> read_file(const char* name) {
    std::error_code ec;
    // The overload with an error code does not throw; a missing file, a directory and a failed
    // query all count as no settings.
    if (!std::filesystem::is_regular_file(name, ec)) {
        return std::nullopt;
    }
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // Stream buffer iterators copy raw bytes, where formatted extraction would skip those that
    // look like white space.
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return data;
}

// Creates the temporary file exclusively: a file or link left at its name by an earlier run is
// removed first, never written through.
std::FILE* create_temp() {
    std::error_code ec;
    // symlink_status looks at the link itself and not at its target, so a link is removed and its
    // target stays untouched. Anything else at this name, such as a directory, is left alone; the
    // exclusive open then fails and the save is skipped.
    const auto status = std::filesystem::symlink_status(kSettingsTempName, ec);
    if (!ec && (std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status))) {
        std::filesystem::remove(kSettingsTempName, ec);
    }
    // Exclusive creation through the descriptor layer: the C library's "x" mode is not known
    // to every Windows runtime.
#if defined(_WIN32)
    const int fd =
        _open(kSettingsTempName, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    std::FILE* f = fd < 0 ? nullptr : _fdopen(fd, "wb");
    // The stream takes over the descriptor only if _fdopen succeeds; after a failure it must be
    // closed here or it leaks.
    if (fd >= 0 && f == nullptr) _close(fd);
#else
    const int fd = ::open(kSettingsTempName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    std::FILE* f = fd < 0 ? nullptr : fdopen(fd, "wb");
    // As above, a descriptor that got no stream is still ours to close.
    if (fd >= 0 && f == nullptr) ::close(fd);
#endif
    return f;
}

}  // namespace

void save_settings_now(const KeyBindings& bindings, const HudLayout& layout) {
    const common::Bytes bytes = encode_settings(bindings, layout);
    std::FILE* f = create_temp();
    if (f == nullptr) {
        return;
    }
    // A short write, as on a full disk, clears ok. Buffered data may fail only at the flush or
    // close, so their results count as well. `ok` stands last in both lines so that the calls run
    // even after an earlier failure; otherwise the stream would stay open.
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    std::error_code ec;
    if (ok) {
        // The file is closed by now, which Windows needs for a rename. Only a complete file ever
        // takes the settings name.
        std::filesystem::rename(kSettingsTempName, kSettingsFileName, ec);
    }
    // ec is set here only by a failed rename. In either case the temporary file is dropped and the
    // old settings remain.
    if (!ok || ec) {
        std::filesystem::remove(kSettingsTempName, ec);
    }
}

void save_requested_settings(engine::ResMut<SettingsSave> save, engine::Res<KeyBindings> bindings,
                             engine::Res<HudLayout> layout) {
    if (!save.read().requested) {
        return;
    }
    // Cleared before the write, so several requests since the last run lead to one save, and a
    // failed save is not repeated until something asks again.
    save->requested = false;
    save_settings_now(*bindings, *layout);
}

void load_settings(engine::Commands commands) {
    DecodedSettings settings;
    // If reading or decoding fails, settings keeps its default-constructed value. Both resources
    // are inserted either way, so systems that require them can run.
    if (const auto data = read_file(kSettingsFileName)) {
        if (auto decoded = decode_settings(*data)) {
            settings = std::move(*decoded);
        }
    }
    commands.insert_resource(std::move(settings.bindings));
    commands.insert_resource(std::move(settings.layout));
}

// --- the plugin ----------------------------------------------------------------------------

void sync_ui_scale(engine::Res<HudLayout> layout, engine::ResMut<engine::UiScale> scale) {
    // Writing only after a layout change keeps UiScale from being marked as changed in every
    // frame.
    if (layout.is_changed()) {
        scale->value = layout->ui_scale;
    }
}

}  // namespace client::plugins
