/*
 * Builds the log-in form and runs it through the Title and AwaitingOtp states. Typing, clicks and
 * server messages all write into the shared FormState and FocusedField, and the update and sync
 * systems at the end copy those two resources and the game state onto the nodes when they change.
 * Enter, the action button and the sixth code digit send requests, and handle_server_msgs turns
 * the answers into a status line, a stored token and the next state. The node tree is spawned on
 * entering Title and has to survive the step to AwaitingOtp, so it is removed on entering the
 * later states instead of on leaving Title.
 */
#include "client/plugins/title.hpp"

#include <fmt/format.h>

#include <string_view>
#include <utility>
#include <variant>

#include "client/shared.hpp"
#include "client/ui_kit.hpp"
#include "common/protocol.hpp"
#include "engine/input/input.hpp"

namespace client::plugins {

using engine::Commands;
using engine::Res;
using engine::ResMut;
namespace colors = title_colors;
namespace cm = common::client_msg;
namespace sm = common::server_msg;

namespace {

// These numbers link a Field box, its FieldLabel and FocusedField. The first two also match the
// tab numbers, which handle_tab_click relies on, so renumbering them changes which box a tab
// focuses.
constexpr std::uint8_t kEmailField = 0;
constexpr std::uint8_t kUsernameField = 1;
constexpr std::uint8_t kCodeField = 2;
// One dot per typed digit: the code is a secret and stays off the screen.
constexpr std::string_view kCodeDot = "\u2022";

// A server text as this screen shows it: at most kShownServerTextLimit bytes, never split inside
// a character.
std::string shown(std::string_view text) {
    return std::string(cut_for_display(text, kShownServerTextLimit));
}

// Returns a pointer into the given form, so the caller edits the text in place, or null when no
// box has the focus. Taking a plain reference leaves it to the caller to mark the form as changed.
std::string* focused_text(FormState& form, std::uint8_t focus) {
    switch (focus) {
        case kEmailField:
            return &form.email;
        case kUsernameField:
            return &form.username;
        case kCodeField:
            return &form.code;
        default:
            return nullptr;
    }
}

// The verify step: the full code goes out with the address the server confirmed.
void submit_code(const FormState& form, ServerSender& sender) {
    // A shorter code is dropped without a message. The address comes from pending_email and not
    // from the e-mail box, because the box can still be edited after the code was requested.
    if (form.code.size() == kCodeLength) {
        send_to_server(sender, cm::SubmitOtp{form.pending_email, form.code});
    }
}

// Enter, NumpadEnter and the action button: verify while a code is awaited, else request one.
void submit_for_state(const FormState& form, GameState state, ServerSender& sender) {
    // The state picks the request, so the same key or button asks for a code in Title and verifies
    // it in AwaitingOtp. Any other state sends nothing.
    if (state == GameState::AwaitingOtp) {
        submit_code(form, sender);
    } else if (state == GameState::Title) {
        submit_auth(form, sender);
    }
}

void spawn_tab(engine::ChildBuilder& row, const char* label, std::uint8_t tab) {
    kit::button(row,
                {.layout = {.padding = {16.0F, 8.0F}, .background = colors::kButton},
                 .label = label,
                 .text = {.size = 14.0F, .color = colors::kButtonText}},
                TabBtn{tab});
}

// An input box and its two-section text: the value, then the cursor.
void spawn_input_box(engine::ChildBuilder& row, std::uint8_t field, float font_size,
                     engine::Color value_color) {
    // A value wider than the box is cut at its edges, its end with the cursor kept in view.
    kit::button(row,
                {.layout = {.width = kit::percent(100.0F),
                            .padding = {10.0F, 8.0F},
                            .justify_content = engine::JustifyContent::Start,
                            .align_items = engine::AlignItems::Center,
                            .overflow = engine::Overflow::clip_x(),
                            .background = colors::kBox}},
                Field{field}, engine::ScrollPosition{{engine::ScrollPosition::kEnd, 0.0F}})
        .with_children([&](engine::ChildBuilder& b) {
            // The label needs both sections from the start: update_field_labels writes the value
            // to section 0 and the cursor to section 1, and skips a text that has fewer. The zero
            // flex_shrink below keeps a long text at its full width, so the box clips and scrolls
            // it instead of squeezing it.
            engine::Text label;
            label.sections.push_back(engine::TextSection{"", font_size, value_color});
            label.sections.push_back(engine::TextSection{"", font_size, colors::kAccent});
            b.spawn(kit::node({.flex_shrink = 0.0F}), std::move(label), FieldLabel{field});
        });
}

kit::Style column(float gap) {
    return {.flex_direction = engine::FlexDirection::Column, .row_gap = gap};
}

}  // namespace

// Spawns the whole form once, including the rows that are not needed yet. The username row and the
// code row start hidden, and the two sync systems later switch only their visibility, so no node
// is added or removed while the form is in use.
void spawn_title_ui(Commands commands) {
    kit::Style panel = column(16.0F);
    panel.width = 400.0F;
    panel.padding = 32.0F;
    panel.background = colors::kPanelBackground;

    kit::panel(commands,
               {.width = kit::percent(100.0F),
                .height = kit::percent(100.0F),
                .flex_direction = engine::FlexDirection::Row,
                .justify_content = engine::JustifyContent::Center,
                .align_items = engine::AlignItems::Center,
                .overflow = engine::Overflow::scroll_y(),
                .background = colors::kRootBackground},
               TitleRoot{})
        .with_children([&](engine::ChildBuilder& top) {
            kit::panel(top, panel).with_children([&](engine::ChildBuilder& p) {
                kit::label(p, "kestrune", {.size = 36.0F, .color = colors::kAccent});
                kit::label(p, kConnectingHintText, {.size = 13.0F, .color = colors::kHint},
                           ConnectingHint{});
                kit::panel(p, {.column_gap = 8.0F}).with_children([](engine::ChildBuilder& tabs) {
                    spawn_tab(tabs, "Login", 0);
                    spawn_tab(tabs, "Register", 1);
                });
                spawn_field_row(p, "Username", kUsernameField, true);
                spawn_field_row(p, "Email", kEmailField, false);
                spawn_otp_row(p);
                kit::button(p,
                            {.layout = {.width = kit::percent(100.0F),
                                        .padding = {0.0F, 12.0F},
                                        .justify_content = engine::JustifyContent::Center,
                                        .align_items = engine::AlignItems::Center,
                                        .background = colors::kButton},
                             .label = "Send Code",
                             .text = {.size = 15.0F, .color = colors::kButtonText}},
                            ActionBtn{});
                kit::label(p, "", {.size = 13.0F, .color = colors::kMuted}, StatusText{});
            });
        });
}

void spawn_field_row(engine::ChildBuilder& panel, const char* caption, std::uint8_t field,
                     bool hidden) {
    auto row = kit::panel(panel, column(4.0F),
                          hidden ? engine::Visibility::Hidden : engine::Visibility::Inherited);
    // The marker lets sync_username_visibility find this row. The e-mail row gets none, since both
    // log-in and registration need it and it stays shown.
    if (field == kUsernameField) {
        row.insert(UsernameRow{});
    }
    row.with_children([&](engine::ChildBuilder& r) {
        kit::label(r, caption, {.size = 12.0F, .color = colors::kMuted});
        spawn_input_box(r, field, 15.0F, colors::kButtonText);
    });
}

void spawn_otp_row(engine::ChildBuilder& panel) {
    kit::panel(panel, column(4.0F), engine::Visibility::Hidden, OtpPanel{})
        .with_children([](engine::ChildBuilder& r) {
            kit::label(r, "6-digit code from your email", {.size = 12.0F, .color = colors::kMuted});
            spawn_input_box(r, kCodeField, 22.0F, colors::kAccent);
        });
}

// Loops over whatever roots exist, so it does nothing when the form is already gone. That is why
// build can register it on several transitions.
void despawn_title_ui(engine::Query<engine::Entity, engine::With<TitleRoot>> roots,
                      Commands commands) {
    for (engine::Entity root : roots) {
        commands.entity(root).despawn_recursive();
    }
}

// Sends nothing before the handshake or while a needed text is empty. Registration needs both
// texts, log-in only the address: with register_mode set, an e-mail but no user name sends
// nothing, while the same form in log-in mode sends RequestLoginOtp.
void submit_auth(const FormState& form, ServerSender& sender) {
    if (!form.connected) {
        return;
    }
    if (form.register_mode) {
        if (!form.email.empty() && !form.username.empty()) {
            send_to_server(sender, cm::RequestRegisterOtp{form.username, form.email});
        }
    } else if (!form.email.empty()) {
        send_to_server(sender, cm::RequestLoginOtp{form.email});
    }
}

// Clears only what belongs to the last connection and code request. The e-mail, user name, mode
// and status stay, so the reason handle_disconnection stored is still there to be shown on the new
// title screen. These writes also mark the form as changed, which makes the view systems fill the
// freshly spawned nodes.
void reset_form_on_title(ResMut<FormState> form) {
    form->connected = false;
    form->code.clear();
    form->pending_email.clear();
}

void handle_disconnection(engine::EventReader<DisconnectedEvent> events,
                          engine::State<GameState> state, ResMut<FormState> form,
                          engine::NextState<GameState> next) {
    for (const DisconnectedEvent& e : events.read()) {
        if (state != GameState::CharacterSelect && state != GameState::InInn &&
            state != GameState::InWorld) {
            continue;
        }
        // Stored before the switch to Title, whose entry system leaves the status alone. Clearing
        // the status in reset_form_on_title would lose this message.
        form->status = e.reason;
        form->status_is_error = true;
        form->connected = false;
        next.set(GameState::Title);
    }
}

void handle_server_msgs(engine::EventReader<ServerMsgEvent> events, Res<StateEntry> entry,
                        ResMut<ServerSender> sender, ResMut<FormState> form,
                        ResMut<FocusedField> focus, ResMut<StoredToken> token,
                        engine::NextState<GameState> next) {
    for (const ServerMsgEvent& e :
         messages_in_state(events, *entry, {GameState::Title, GameState::AwaitingOtp})) {
        if (std::holds_alternative<sm::HandshakeOk>(e.msg)) {
            form->connected = true;
            // A token kept from an earlier log-in resumes the session without any input. With an
            // empty token nothing is sent and the player has to ask for a code.
            if (!token.read().token.empty()) {
                send_to_server(sender.bypass_change_detection(), cm::Resume{token.read().token});
            }
        } else if (const auto* sent = std::get_if<sm::OtpSent>(&e.msg)) {
            // The full address is kept for SubmitOtp; only the copy in the status line is cut for
            // display.
            form->pending_email = sent->email;
            form->status = fmt::format("Code sent to {}. Check your inbox.", shown(sent->email));
            form->status_is_error = false;
            // Digits from an earlier code must go, because handle_char_input accepts a digit only
            // while fewer than six are held and submits when the sixth arrives. Moving the focus
            // lets the player type the code without clicking its box.
            form->code.clear();
            focus->value = kCodeField;
            next.set(GameState::AwaitingOtp);
        } else if (const auto* ok = std::get_if<sm::LoginOk>(&e.msg)) {
            // Kept as a resource outside the form, so it outlives reset_form_on_title and the next
            // HandshakeOk can resume with it.
            token->token = ok->token;
            form->status = fmt::format("Welcome, {}!", shown(ok->username));
            form->status_is_error = false;
            next.set(GameState::CharacterSelect);
        } else if (const auto* error = std::get_if<sm::AuthError>(&e.msg)) {
            // Only the status changes; the state and the typed code stay. After a refused code the
            // player can remove digits with Backspace, and typing the sixth digit again sends the
            // corrected code.
            form->status = shown(error->reason);
            form->status_is_error = true;
        }
    }
}

void handle_keyboard(engine::EventReader<engine::KeyboardInput> keys, Res<FocusedField> focus,
                     engine::State<GameState> state, ResMut<ServerSender> sender,
                     ResMut<FormState> form) {
    for (const engine::KeyboardInput& k : keys.read()) {
        // Releases are skipped, so one key stroke acts once. Repeats of a held key do pass, which
        // lets a held Backspace keep deleting.
        if (k.state != engine::ButtonState::Pressed) {
            continue;
        }
        if (k.key == engine::KeyCode::Backspace) {
            // Looked up without marking, so a Backspace that removes nothing writes nothing.
            auto& unmarked = form.bypass_change_detection();
            if (std::string* text = focused_text(unmarked, focus->value);
                text != nullptr && pop_last_character(*text)) {
                // The text was edited behind change detection, so the change has to be reported by
                // hand. Without this the deleted character would stay on screen until something
                // else marked the form.
                form.set_changed();
            }
        } else if ((k.key == engine::KeyCode::Enter || k.key == engine::KeyCode::NumpadEnter) &&
                   !k.repeat) {
            // A held Enter asks once: every request may send the player an e-mail.
            submit_for_state(form.read(), state.get(), sender.bypass_change_detection());
        }
    }
}

void handle_char_input(engine::EventReader<engine::ReceivedCharacter> chars,
                       Res<FocusedField> focus, ResMut<ServerSender> sender,
                       ResMut<FormState> form) {
    for (const engine::ReceivedCharacter& c : chars.read()) {
        if (c.text.empty()) {
            continue;
        }
        // Only the event's first character counts.
        const engine::ReceivedCharacter first = engine::split_characters(c.text).front();
        // Drops control characters: 0 to 31, and 127 to 159. Backspace (8) and Enter (13) fall in
        // the first range and would otherwise end up in the text; space (32) is accepted.
        if (first.ch < 32 || (first.ch >= 127 && first.ch <= 159)) {
            continue;
        }
        // The limits are tested on a read-only view, so a refused character does not mark the form
        // as changed. Only the branches that append go through the marking access.
        const FormState& now = form.read();
        switch (focus->value) {
            case kEmailField:
                // With 79 bytes held, a two-byte character is still taken and makes 81; after that
                // every further character is refused.
                if (now.email.size() < kEmailLimit) {
                    form->email += first.text;
                }
                break;
            case kUsernameField:
                if (now.username.size() < kUsernameLimit) {
                    form->username += first.text;
                }
                break;
            case kCodeField:
                // Accepted digits are one byte each, so the byte length of the code is also its
                // digit count, which kCodeLength and the dots in update_field_labels depend on.
                if (first.ch >= '0' && first.ch <= '9' && now.code.size() < kCodeLength) {
                    form->code += first.text;
                    // The sixth digit submits by itself. A seventh fails the length test above, so
                    // extra typing does not send the code again, though Enter or the button can.
                    if (form.read().code.size() == kCodeLength) {
                        submit_code(form.read(), sender.bypass_change_detection());
                    }
                }
                break;
            default:
                break;
        }
    }
}

void handle_tab_click(
    engine::Query<const engine::Interaction&, const TabBtn&, engine::Changed<engine::Interaction>>
        tabs,
    ResMut<FormState> form, ResMut<FocusedField> focus) {
    for (auto [interaction, tab] : tabs) {
        if (!pressed_now(interaction)) {
            continue;
        }
        // Switching tabs keeps the typed e-mail and user name but drops the status and the code
        // digits, which belong to the previous attempt.
        form->register_mode = tab.tab == 1;
        form->status.clear();
        form->code.clear();
        form->status_is_error = false;
        // The tab number is used as a field number: Login (0) focuses the e-mail box, Register (1)
        // the user name box.
        focus->value = tab.tab;
    }
}

void handle_field_click(
    engine::Query<const engine::Interaction&, const Field&, engine::Changed<engine::Interaction>>
        fields,
    ResMut<FocusedField> focus) {
    for (auto [interaction, field] : fields) {
        if (pressed_now(interaction)) {
            focus->value = field.field;
        }
    }
}

// Shares submit_for_state with the Enter key, so a click and a key press follow the same rules.
void handle_btn_click(engine::Query<const engine::Interaction&, engine::With<ActionBtn>,
                                    engine::Changed<engine::Interaction>>
                          buttons,
                      Res<FormState> form, engine::State<GameState> state,
                      ResMut<ServerSender> sender) {
    for (const engine::Interaction& interaction : buttons) {
        if (pressed_now(interaction)) {
            submit_for_state(*form, state.get(), sender.bypass_change_detection());
        }
    }
}

void update_field_labels(Res<FormState> form, Res<FocusedField> focus,
                         engine::Query<engine::Text&, const FieldLabel&> labels,
                         engine::Query<engine::ScrollPosition&, engine::With<Field>> boxes) {
    // The focus counts as well as the form, because the cursor has to move when another box is
    // clicked even though no text changed.
    if (!form.is_changed() && !focus.is_changed()) {
        return;
    }
    for (auto [text, label] : labels) {
        if (text.read().sections.size() < 2) {
            continue;
        }
        std::string value;
        if (label.field == kEmailField) {
            value = form->email;
        } else if (label.field == kUsernameField) {
            value = form->username;
        } else {
            // Builds one dot per digit held, so a code of 123 shows as three dots and the digits
            // never reach the text node.
            for (std::size_t i = 0; i < form->code.size(); ++i) {
                value += kCodeDot;
            }
        }
        text->sections[0].value = std::move(value);
        // Only the label of the focused field gets the cursor. With no field focused the value is
        // 255, which matches no label, so every cursor disappears.
        text->sections[1].value = label.field == focus->value ? "|" : "";
    }
    // Every refresh sends the boxes back to the end of their text, so the last typed character and
    // the cursor stay visible in a value wider than its box.
    for (engine::Mut<engine::ScrollPosition> scroll : boxes) {
        scroll->offset.x = engine::ScrollPosition::kEnd;
    }
}

void update_status_text(Res<FormState> form,
                        engine::Query<engine::Text&, engine::With<StatusText>> status) {
    if (!form.is_changed()) {
        return;
    }
    // Yields nothing when there is no single matching node, so the result is tested before its
    // first section is touched.
    auto text = status.single();
    if (!text || text.read().sections.empty()) {
        return;
    }
    text->sections[0].value = form->status;
    text->sections[0].color = form->status_is_error ? colors::kError : colors::kMuted;
}

void update_connecting_hint(Res<FormState> form,
                            engine::Query<engine::Text&, engine::With<ConnectingHint>> hint) {
    if (!form.is_changed()) {
        return;
    }
    auto text = hint.single();
    if (!text || text.read().sections.empty()) {
        return;
    }
    // The hint is emptied rather than despawned, because the same node has to show the text again
    // when connected goes back to false.
    if (form->connected) {
        text->sections[0].value.clear();
    } else {
        text->sections[0].value = kConnectingHintText;
        text->sections[0].color = colors::kHint;
    }
}

void sync_otp_panel_visibility(engine::State<GameState> state,
                               engine::Query<engine::Visibility&, engine::With<OtpPanel>> panels) {
    // Acts only on a state change. A new code row is spawned hidden, which already fits Title, and
    // entering AwaitingOtp reveals it.
    if (!state.is_changed()) {
        return;
    }
    for (auto visibility : panels) {
        *visibility = state == GameState::AwaitingOtp ? engine::Visibility::Inherited
                                                      : engine::Visibility::Hidden;
    }
}

void sync_username_visibility(engine::Res<FormState> form,
                              engine::Query<engine::Visibility&, engine::With<UsernameRow>> rows) {
    if (!form.is_changed()) {
        return;
    }
    // Follows register_mode, which outlives a return to Title. The row is always spawned hidden,
    // so this is what shows it again when the Register tab was the last one chosen.
    for (auto visibility : rows) {
        *visibility =
            form->register_mode ? engine::Visibility::Inherited : engine::Visibility::Hidden;
    }
}

void TitlePlugin::build(engine::App& app) const {
    app.init_resource<FocusedField>();
    app.init_resource<FormState>();
    app.init_resource<StoredToken>();
    track_state_entries(app);

    // Chained so that the old code, address and connection flag are cleared before the new tree
    // appears.
    app.add_systems(engine::OnEnter(GameState::Title),
                    engine::chain<reset_form_on_title, spawn_title_ui>());
    app.add_systems<despawn_title_ui>(engine::OnEnter(GameState::CharacterSelect));
    app.add_systems<despawn_title_ui>(engine::OnExit(GameState::InWorld));
    app.add_systems<despawn_title_ui>(engine::OnExit(GameState::InInn));
    // A snapshot that arrives while this screen is up must not leave its panel over the scene.
    app.add_systems<despawn_title_ui>(engine::OnEnter(GameState::InInn));
    app.add_systems<despawn_title_ui>(engine::OnEnter(GameState::InWorld));

    // Registered without the state condition of the group below, because it acts in the character,
    // inn and world states, where the form's own systems do not run.
    app.add_systems<handle_disconnection>(engine::Update);
    app.add_systems(
        engine::Update,
        engine::group(engine::system<handle_server_msgs>(), engine::system<handle_keyboard>(),
                      engine::system<handle_char_input>(), engine::system<handle_tab_click>(),
                      engine::system<handle_field_click>(), engine::system<handle_btn_click>(),
                      engine::system<update_field_labels>(), engine::system<update_status_text>(),
                      engine::system<update_connecting_hint>(),
                      engine::system<sync_otp_panel_visibility>(),
                      engine::system<sync_username_visibility>())
            .run_if(engine::in_state(GameState::Title, GameState::AwaitingOtp)));
}

}  // namespace client::plugins
