#pragma once

#include <cstdint>
#include <string>

#include "client/plugins/net.hpp"
#include "client/shared.hpp"
#include "client/state.hpp"
#include "engine/app/prelude.hpp"
#include "engine/ui/node.hpp"

namespace client::plugins {

// Markers of the title tree.
struct TitleRoot {};
// 0 Login, 1 Register.
struct TabBtn {
    std::uint8_t tab = 0;
};
// 0 e-mail, 1 user name, 2 code: the clickable input box.
struct Field {
    std::uint8_t field = 0;
};
// The text inside an input box, numbered like its Field.
struct FieldLabel {
    std::uint8_t field = 0;
};
struct UsernameRow {};
struct OtpPanel {};
struct ActionBtn {};
struct StatusText {};
struct ConnectingHint {};

// What the title form holds. Lengths are counted in bytes of UTF-8.
struct FormState {
    std::string email;
    std::string username;
    // Digits only, at most six.
    std::string code;
    std::string status;
    // The address the last OtpSent echoed; the e-mail a code is submitted with.
    std::string pending_email;
    bool register_mode = false;
    bool status_is_error = false;
    // A HandshakeOk was seen since the title screen was last entered.
    bool connected = false;
};

// The box that receives typing: 0 e-mail, 1 user name, 2 code; anything else means none.
struct FocusedField {
    static constexpr std::uint8_t kNone = 255;
    std::uint8_t value = kNone;
};

inline constexpr const char* kConnectingHintText = "connecting to server...";
// Limits tested before a character is appended, so a multi-byte character may go past them.
inline constexpr std::size_t kEmailLimit = 80;
inline constexpr std::size_t kUsernameLimit = 20;
inline constexpr std::size_t kCodeLength = 6;
// Server texts shown on this screen are cut to this many bytes, at a character boundary.
inline constexpr std::size_t kShownServerTextLimit = 256;

namespace title_colors {
inline constexpr engine::Color kRootBackground{0.04F, 0.06F, 0.05F, 1.0F};
inline constexpr engine::Color kPanelBackground{0.0F, 0.2F, 0.16F, 0.92F};
inline constexpr engine::Color kAccent{0.0F, 1.0F, 0.596F, 1.0F};
inline constexpr engine::Color kHint{0.95F, 0.8F, 0.2F, 1.0F};
inline constexpr engine::Color kButton{0.0F, 0.545F, 0.435F, 1.0F};
inline constexpr engine::Color kButtonText{0.92F, 0.92F, 0.92F, 1.0F};
inline constexpr engine::Color kMuted{0.45F, 0.45F, 0.45F, 1.0F};
inline constexpr engine::Color kBox{0.0F, 0.12F, 0.1F, 1.0F};
inline constexpr engine::Color kError{0.9F, 0.2F, 0.2F, 1.0F};
}  // namespace title_colors

// Log-in and registration by e-mail code, and the automatic resume with the session's token.
struct TitlePlugin {
    void build(engine::App& app) const;
};

// Tree builders.
void spawn_title_ui(engine::Commands commands);
void spawn_field_row(engine::ChildBuilder& panel, const char* caption, std::uint8_t field,
                     bool hidden);
void spawn_otp_row(engine::ChildBuilder& panel);
void despawn_title_ui(engine::Query<engine::Entity, engine::With<TitleRoot>> roots,
                      engine::Commands commands);

// The request step: asks the server for a code, if connected and the mode's texts are there.
void submit_auth(const FormState& form, ServerSender& sender);

// Flow.
void reset_form_on_title(engine::ResMut<FormState> form);
void handle_disconnection(engine::EventReader<DisconnectedEvent> events,
                          engine::State<GameState> state, engine::ResMut<FormState> form,
                          engine::NextState<GameState> next);
void handle_server_msgs(engine::EventReader<ServerMsgEvent> events, engine::Res<StateEntry> entry,
                        engine::ResMut<ServerSender> sender, engine::ResMut<FormState> form,
                        engine::ResMut<FocusedField> focus, engine::ResMut<StoredToken> token,
                        engine::NextState<GameState> next);
void handle_keyboard(engine::EventReader<engine::KeyboardInput> keys,
                     engine::Res<FocusedField> focus, engine::State<GameState> state,
                     engine::ResMut<ServerSender> sender, engine::ResMut<FormState> form);
void handle_char_input(engine::EventReader<engine::ReceivedCharacter> chars,
                       engine::Res<FocusedField> focus, engine::ResMut<ServerSender> sender,
                       engine::ResMut<FormState> form);
void handle_tab_click(
    engine::Query<const engine::Interaction&, const TabBtn&, engine::Changed<engine::Interaction>>
        tabs,
    engine::ResMut<FormState> form, engine::ResMut<FocusedField> focus);
void handle_field_click(
    engine::Query<const engine::Interaction&, const Field&, engine::Changed<engine::Interaction>>
        fields,
    engine::ResMut<FocusedField> focus);
void handle_btn_click(engine::Query<const engine::Interaction&, engine::With<ActionBtn>,
                                    engine::Changed<engine::Interaction>>
                          buttons,
                      engine::Res<FormState> form, engine::State<GameState> state,
                      engine::ResMut<ServerSender> sender);

// Views, each refreshing only when what it shows was written.
void update_field_labels(engine::Res<FormState> form, engine::Res<FocusedField> focus,
                         engine::Query<engine::Text&, const FieldLabel&> labels,
                         engine::Query<engine::ScrollPosition&, engine::With<Field>> boxes);
void update_status_text(engine::Res<FormState> form,
                        engine::Query<engine::Text&, engine::With<StatusText>> status);
void update_connecting_hint(engine::Res<FormState> form,
                            engine::Query<engine::Text&, engine::With<ConnectingHint>> hint);
void sync_otp_panel_visibility(engine::State<GameState> state,
                               engine::Query<engine::Visibility&, engine::With<OtpPanel>> panels);
void sync_username_visibility(engine::Res<FormState> form,
                              engine::Query<engine::Visibility&, engine::With<UsernameRow>> rows);

}  // namespace client::plugins
