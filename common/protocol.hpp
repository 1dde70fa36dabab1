/*
 * Defines the typed messages exchanged between game client and server, one plain struct per
 * message, and gathers each direction into a variant. A struct describes itself through type_name
 * and a constexpr fields() tuple that pairs a text name with a member pointer, so generic code can
 * visit its members without knowing the message; messages without data derive from Unit instead. A
 * connection opens with Handshake, which is answered by HandshakeOk or VersionMismatch, then
 * authenticates by one-time code or by token, and afterwards carries character, inn and world
 * traffic. Encoding and decoding work on the whole variant, not on a single struct.
 */
#pragma once
// The two message families. The variant index of ClientMsg and ServerMsg is the wire tag, so the
// order of the alternatives is part of the protocol: never reorder, insert or remove.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "common/debug.hpp"
#include "common/encoding.hpp"
#include "common/models.hpp"

namespace common {

// Copied into every default-built Handshake. Because ClientMsg lists Handshake first, a
// default-constructed ClientMsg is also a handshake with version 14, whereas a default ServerMsg
// is a HandshakeOk with version 0.
inline constexpr std::uint8_t PROTOCOL_VERSION = 14;

enum class RespawnDestination : std::uint32_t { Inn, CharacterSelect };
// The unnamed argument only selects the overload for this enum. The names are in enumerator order,
// so a value serves as index: CharacterSelect is 1 and finds "CharacterSelect" at position 1. A
// new enumerator needs its name at the same position and a larger array size.
constexpr std::array<std::string_view, 2> enum_names(RespawnDestination) {
    return {"Inn", "CharacterSelect"};
}

// What the client says to the server.
namespace client_msg {
// Always PROTOCOL_VERSION; the first frame of every connection.
struct Handshake {
    std::uint8_t version = PROTOCOL_VERSION;

    static constexpr std::string_view type_name = "Handshake";
    // Builds the tuple from member pointers, so it needs no instance and can be evaluated at
    // compile time. A member left out of this list stays invisible to code that walks fields(),
    // although operator== would still compare it.
    static constexpr auto fields() { return std::tuple{field("version", &Handshake::version)}; }
    friend bool operator==(const Handshake&, const Handshake&) = default;
};
// Starts the login path with the address alone. RequestRegisterOtp is the counterpart that also
// has to supply a username; both lead to SubmitOtp, which carries no hint of which of the two came
// before.
struct RequestLoginOtp {
    std::string email;

    static constexpr std::string_view type_name = "RequestLoginOtp";
    static constexpr auto fields() { return std::tuple{field("email", &RequestLoginOtp::email)}; }
    friend bool operator==(const RequestLoginOtp&, const RequestLoginOtp&) = default;
};
struct RequestRegisterOtp {
    std::string username;
    std::string email;

    static constexpr std::string_view type_name = "RequestRegisterOtp";
    static constexpr auto fields() {
        return std::tuple{field("username", &RequestRegisterOtp::username),
                          field("email", &RequestRegisterOtp::email)};
    }
    friend bool operator==(const RequestRegisterOtp&, const RequestRegisterOtp&) = default;
};
// The address the server confirmed, then the code as typed.
struct SubmitOtp {
    // Sent along with the code, so the message names the address the code belongs to by itself.
    // The value comes from OtpSent.
    std::string email;
    std::string code;

    static constexpr std::string_view type_name = "SubmitOtp";
    static constexpr auto fields() {
        return std::tuple{field("email", &SubmitOtp::email), field("code", &SubmitOtp::code)};
    }
    friend bool operator==(const SubmitOtp&, const SubmitOtp&) = default;
};
// A stored login token or a zone-transfer resume token.
struct Resume {
    // One field serves both kinds of token, and nothing in the message says which kind it is.
    // LoginOk supplies the first, ZoneTransfer the second.
    std::string token;

    static constexpr std::string_view type_name = "Resume";
    static constexpr auto fields() { return std::tuple{field("token", &Resume::token)}; }
    friend bool operator==(const Resume&, const Resume&) = default;
};
// Adds no members to Unit, so the variant index is all that tells this request apart from another
// empty one such as LeaveWorld. The string in the template argument takes the place of the
// type_name that other structs declare.
struct RequestCharacterList : Unit<"RequestCharacterList"> {};
struct CreateCharacter {
    std::string name;
    CharacterClass character_class = CharacterClass::Warrior;
    Gender gender = Gender::Male;
    PlayerColor color;
    AbilityTalents talents;

    static constexpr std::string_view type_name = "CreateCharacter";
    static constexpr auto fields() {
        // The text names need not match the members: "class" is a C++ keyword, so the member has
        // to be called character_class while the field keeps the short name. Renaming a member
        // therefore leaves its text name unchanged.
        return std::tuple{field("name", &CreateCharacter::name),
                          field("class", &CreateCharacter::character_class),
                          field("gender", &CreateCharacter::gender),
                          field("color", &CreateCharacter::color),
                          field("talents", &CreateCharacter::talents)};
    }
    friend bool operator==(const CreateCharacter&, const CreateCharacter&) = default;
};
struct SelectCharacter {
    // Zero is merely the initial value here; the type has no separate state for "no character
    // chosen", so the sender must set an id.
    std::uint64_t character_id = 0;

    static constexpr std::string_view type_name = "SelectCharacter";
    static constexpr auto fields() {
        return std::tuple{field("character_id", &SelectCharacter::character_id)};
    }
    friend bool operator==(const SelectCharacter&, const SelectCharacter&) = default;
};
// The world a portal leads to.
struct Connect {
    // Eight bits limit the world ids to 0 through 255.
    std::uint8_t world_id = 0;

    static constexpr std::string_view type_name = "Connect";
    static constexpr auto fields() { return std::tuple{field("world_id", &Connect::world_id)}; }
    friend bool operator==(const Connect&, const Connect&) = default;
};
// Movement direction and the frame's duration in seconds.
struct Move {
    float dir_x = 0.0f;
    float dir_y = 0.0f;
    // Seconds, not milliseconds: a frame at 60 per second is about 0.0167. Together with the zero
    // directions, a default Move describes no movement over no time.
    float dt = 0.0f;

    static constexpr std::string_view type_name = "Move";
    static constexpr auto fields() {
        return std::tuple{field("dir_x", &Move::dir_x), field("dir_y", &Move::dir_y),
                          field("dt", &Move::dt)};
    }
    // Compares floats with their own ==, so a Move holding a NaN is not equal even to a copy of
    // itself, while 0.0 and -0.0 count as equal. The same holds for the other messages with float
    // members.
    friend bool operator==(const Move&, const Move&) = default;
};
// One camera turn step, +15 or -15.
struct Rotate {
    float degrees = 0.0f;

    static constexpr std::string_view type_name = "Rotate";
    static constexpr auto fields() { return std::tuple{field("degrees", &Rotate::degrees)}; }
    friend bool operator==(const Rotate&, const Rotate&) = default;
};
// Keeps its tag; never sent.
struct Reserved : Unit<"Reserved"> {};
// A DummySnapshot id.
struct Attack {
    // The 32-bit id is mandatory here, unlike in the ability messages where the target is
    // optional. Reserved occupies index 11 just ahead of this message, which is what holds Attack
    // at 12.
    std::uint32_t target_id = 0;

    static constexpr std::string_view type_name = "Attack";
    static constexpr auto fields() { return std::tuple{field("target_id", &Attack::target_id)}; }
    friend bool operator==(const Attack&, const Attack&) = default;
};
struct LeaveWorld : Unit<"LeaveWorld"> {};
struct ReturnToCharacterSelect : Unit<"ReturnToCharacterSelect"> {};
struct RespawnChoice {
    // Starts as Inn, the enumerator with value 0, so a message whose sender sets nothing asks for
    // the inn.
    RespawnDestination destination = RespawnDestination::Inn;

    static constexpr std::string_view type_name = "RespawnChoice";
    static constexpr auto fields() {
        return std::tuple{field("destination", &RespawnChoice::destination)};
    }
    friend bool operator==(const RespawnChoice&, const RespawnChoice&) = default;
};
// Always 0.
struct Ping {
    std::uint64_t client_tick = 0;

    static constexpr std::string_view type_name = "Ping";
    static constexpr auto fields() { return std::tuple{field("client_tick", &Ping::client_tick)}; }
    friend bool operator==(const Ping&, const Ping&) = default;
};
struct UseAbility1 {
    // An empty optional means that no target was named. That differs from a target with id 0,
    // which is an ordinary std::uint32_t value, so test has_value() and not the number.
    std::optional<std::uint32_t> target_id;

    static constexpr std::string_view type_name = "UseAbility1";
    static constexpr auto fields() {
        return std::tuple{field("target_id", &UseAbility1::target_id)};
    }
    friend bool operator==(const UseAbility1&, const UseAbility1&) = default;
};
// The cursor position is in server coordinates.
struct UseAbility2 {
    std::optional<std::uint32_t> target_id;
    // Independent of target_id: the type permits either, both or neither to be set. The pair keeps
    // x and y together, so a position with just one coordinate cannot be expressed. Two empty
    // positions compare equal; an empty one never equals a filled one.
    std::optional<std::pair<float, float>> target_pos;

    static constexpr std::string_view type_name = "UseAbility2";
    static constexpr auto fields() {
        return std::tuple{field("target_id", &UseAbility2::target_id),
                          field("target_pos", &UseAbility2::target_pos)};
    }
    friend bool operator==(const UseAbility2&, const UseAbility2&) = default;
};
struct SetAbilityTalents {
    // Carries the whole talent set and not a single change, so the sender has to include the
    // talents that stay as they were.
    AbilityTalents talents;

    static constexpr std::string_view type_name = "SetAbilityTalents";
    static constexpr auto fields() {
        return std::tuple{field("talents", &SetAbilityTalents::talents)};
    }
    friend bool operator==(const SetAbilityTalents&, const SetAbilityTalents&) = default;
};
}  // namespace client_msg

using ClientMsg =
    std::variant<client_msg::Handshake, client_msg::RequestLoginOtp, client_msg::RequestRegisterOtp,
                 client_msg::SubmitOtp, client_msg::Resume, client_msg::RequestCharacterList,
                 client_msg::CreateCharacter, client_msg::SelectCharacter, client_msg::Connect,
                 client_msg::Move, client_msg::Rotate, client_msg::Reserved, client_msg::Attack,
                 client_msg::LeaveWorld, client_msg::ReturnToCharacterSelect,
                 client_msg::RespawnChoice, client_msg::Ping, client_msg::UseAbility1,
                 client_msg::UseAbility2, client_msg::SetAbilityTalents>;

// What the server says to the client.
namespace server_msg {
struct HandshakeOk {
    // Starts at 0 and not at PROTOCOL_VERSION, so the sender must fill it in.
    std::uint8_t server_version = 0;

    static constexpr std::string_view type_name = "HandshakeOk";
    static constexpr auto fields() {
        return std::tuple{field("server_version", &HandshakeOk::server_version)};
    }
    friend bool operator==(const HandshakeOk&, const HandshakeOk&) = default;
};
// Has the same layout as HandshakeOk. Only the variant alternative tells acceptance from refusal,
// so code must look at the type and not merely read the version.
struct VersionMismatch {
    std::uint8_t server_version = 0;

    static constexpr std::string_view type_name = "VersionMismatch";
    static constexpr auto fields() {
        return std::tuple{field("server_version", &VersionMismatch::server_version)};
    }
    friend bool operator==(const VersionMismatch&, const VersionMismatch&) = default;
};
struct OtpSent {
    // The client hands this address back in SubmitOtp, so it has to be kept until the code has
    // been typed.
    std::string email;

    static constexpr std::string_view type_name = "OtpSent";
    static constexpr auto fields() { return std::tuple{field("email", &OtpSent::email)}; }
    friend bool operator==(const OtpSent&, const OtpSent&) = default;
};
// Ends authentication and gives the client what it needs later: a token that a Resume can present
// on another connection, and the account id by which PlayerDamaged names its player. A client that
// drops account_id cannot tell its own damage from that of others.
struct LoginOk {
    std::string token;
    std::uint64_t account_id = 0;
    std::string username;

    static constexpr std::string_view type_name = "LoginOk";
    static constexpr auto fields() {
        return std::tuple{field("token", &LoginOk::token),
                          field("account_id", &LoginOk::account_id),
                          field("username", &LoginOk::username)};
    }
    friend bool operator==(const LoginOk&, const LoginOk&) = default;
};
struct AuthError {
    // Free text with no numeric code beside it, unlike Error, so a program can only show it and
    // has no code to branch on.
    std::string reason;

    static constexpr std::string_view type_name = "AuthError";
    static constexpr auto fields() { return std::tuple{field("reason", &AuthError::reason)}; }
    friend bool operator==(const AuthError&, const AuthError&) = default;
};
struct CharacterList {
    std::vector<Character> characters;

    static constexpr std::string_view type_name = "CharacterList";
    // The list is the entire payload, so it is declared with unnamed() and has no field name of
    // its own. The messages that wrap a single model or list in this way are all on the server
    // side.
    static constexpr auto fields() { return std::tuple{unnamed(&CharacterList::characters)}; }
    friend bool operator==(const CharacterList&, const CharacterList&) = default;
};
struct CharacterCreated {
    Character character;

    static constexpr std::string_view type_name = "CharacterCreated";
    static constexpr auto fields() { return std::tuple{unnamed(&CharacterCreated::character)}; }
    friend bool operator==(const CharacterCreated&, const CharacterCreated&) = default;
};
// Holds the same AbilityTalents as SetAbilityTalents, but describes it with unnamed() where the
// client message uses field("talents"). The two descriptions are not interchangeable, even though
// the structs look alike.
struct AbilityTalentsUpdated {
    AbilityTalents talents;

    static constexpr std::string_view type_name = "AbilityTalentsUpdated";
    static constexpr auto fields() { return std::tuple{unnamed(&AbilityTalentsUpdated::talents)}; }
    friend bool operator==(const AbilityTalentsUpdated&, const AbilityTalentsUpdated&) = default;
};
// The local player's inn position, server coordinates.
struct InnSnapshot {
    InnLayout layout;
    // Kept apart from the layout because it differs per recipient, while InnRoster lists players
    // without marking which one is the recipient.
    float your_x = 0.0f;
    float your_y = 0.0f;

    static constexpr std::string_view type_name = "InnSnapshot";
    static constexpr auto fields() {
        return std::tuple{field("layout", &InnSnapshot::layout),
                          field("your_x", &InnSnapshot::your_x),
                          field("your_y", &InnSnapshot::your_y)};
    }
    friend bool operator==(const InnSnapshot&, const InnSnapshot&) = default;
};
struct InnRoster {
    std::vector<PlayerSnapshot> players;

    static constexpr std::string_view type_name = "InnRoster";
    static constexpr auto fields() { return std::tuple{unnamed(&InnRoster::players)}; }
    friend bool operator==(const InnRoster&, const InnRoster&) = default;
};
// The position the player is put back to.
struct MovementRejected {
    std::string reason;
    // An absolute position and not an offset. The receiver assigns both coordinates; adding them
    // to its own position would move the player further away.
    float snap_x = 0.0f;
    float snap_y = 0.0f;

    static constexpr std::string_view type_name = "MovementRejected";
    static constexpr auto fields() {
        return std::tuple{field("reason", &MovementRejected::reason),
                          field("snap_x", &MovementRejected::snap_x),
                          field("snap_y", &MovementRejected::snap_y)};
    }
    friend bool operator==(const MovementRejected&, const MovementRejected&) = default;
};
// Wraps a complete WorldState, whereas DeltaUpdate carries a list of per-entity changes. A delta
// only makes sense to a receiver that already holds a state to apply it to.
struct WorldSnapshot {
    WorldState state;

    static constexpr std::string_view type_name = "WorldSnapshot";
    static constexpr auto fields() { return std::tuple{unnamed(&WorldSnapshot::state)}; }
    friend bool operator==(const WorldSnapshot&, const WorldSnapshot&) = default;
};
struct DeltaUpdate {
    // An empty vector is a valid value and means that no entity changes are listed.
    std::vector<EntityDelta> deltas;

    static constexpr std::string_view type_name = "DeltaUpdate";
    static constexpr auto fields() { return std::tuple{unnamed(&DeltaUpdate::deltas)}; }
    friend bool operator==(const DeltaUpdate&, const DeltaUpdate&) = default;
};
// Introduces a dummy with its kind, position and both hit point values. DespawnDummy, Damage and
// DummyRespawn refer to a dummy by its 32-bit id alone, so the receiver must store what it learns
// here.
struct SpawnDummy {
    std::uint32_t id = 0;
    MobKind kind = MobKind::TargetDummy;
    float x = 0.0f;
    float y = 0.0f;
    std::int32_t hp = 0;
    std::int32_t max_hp = 0;

    static constexpr std::string_view type_name = "SpawnDummy";
    static constexpr auto fields() {
        return std::tuple{field("id", &SpawnDummy::id), field("kind", &SpawnDummy::kind),
                          field("x", &SpawnDummy::x),   field("y", &SpawnDummy::y),
                          field("hp", &SpawnDummy::hp), field("max_hp", &SpawnDummy::max_hp)};
    }
    friend bool operator==(const SpawnDummy&, const SpawnDummy&) = default;
};
struct DespawnDummy {
    std::uint32_t id = 0;

    static constexpr std::string_view type_name = "DespawnDummy";
    static constexpr auto fields() { return std::tuple{field("id", &DespawnDummy::id)}; }
    friend bool operator==(const DespawnDummy&, const DespawnDummy&) = default;
};
struct Damage {
    std::uint32_t target_id = 0;
    std::int32_t amount = 0;
    // The result after the hit, so the receiver can assign it without subtracting. With 100 hit
    // points and an amount of 30 this is 70; subtracting amount from it again would count the hit
    // twice.
    std::int32_t remaining_hp = 0;

    static constexpr std::string_view type_name = "Damage";
    static constexpr auto fields() {
        return std::tuple{field("target_id", &Damage::target_id), field("amount", &Damage::amount),
                          field("remaining_hp", &Damage::remaining_hp)};
    }
    friend bool operator==(const Damage&, const Damage&) = default;
};
// Brings back only the hit points. Kind, position and max_hp are absent, so the receiver has to
// still know the dummy from before.
struct DummyRespawn {
    std::uint32_t id = 0;
    std::int32_t hp = 0;

    static constexpr std::string_view type_name = "DummyRespawn";
    static constexpr auto fields() {
        return std::tuple{field("id", &DummyRespawn::id), field("hp", &DummyRespawn::hp)};
    }
    friend bool operator==(const DummyRespawn&, const DummyRespawn&) = default;
};
// player_id is an account id, as in LoginOk.
struct PlayerDamaged {
    // A 64-bit account id, in contrast to the 32-bit ids of dummies. The two number ranges may
    // overlap, so an id must not be looked up without knowing which kind it is.
    std::uint64_t player_id = 0;
    std::int32_t amount = 0;
    std::int32_t remaining_hp = 0;
    // Sent with each hit, unlike in Damage, so a health bar can be drawn from this message alone:
    // 70 remaining of 120 fills it to about 58 percent.
    std::int32_t max_hp = 0;
    std::string source_name;

    static constexpr std::string_view type_name = "PlayerDamaged";
    static constexpr auto fields() {
        return std::tuple{field("player_id", &PlayerDamaged::player_id),
                          field("amount", &PlayerDamaged::amount),
                          field("remaining_hp", &PlayerDamaged::remaining_hp),
                          field("max_hp", &PlayerDamaged::max_hp),
                          field("source_name", &PlayerDamaged::source_name)};
    }
    friend bool operator==(const PlayerDamaged&, const PlayerDamaged&) = default;
};
struct PlayerDied {
    std::uint64_t player_id = 0;
    // A name as text and not an id, so it can be displayed but does not identify an entity.
    std::string killed_by;

    static constexpr std::string_view type_name = "PlayerDied";
    static constexpr auto fields() {
        return std::tuple{field("player_id", &PlayerDied::player_id),
                          field("killed_by", &PlayerDied::killed_by)};
    }
    friend bool operator==(const PlayerDied&, const PlayerDied&) = default;
};
// client_tick echoes the Ping's value.
struct Pong {
    std::uint64_t server_tick = 0;
    // Since a Ping carries 0, the echo is 0 too and cannot tell which of several outstanding pings
    // is being answered.
    std::uint64_t client_tick = 0;

    static constexpr std::string_view type_name = "Pong";
    static constexpr auto fields() {
        return std::tuple{field("server_tick", &Pong::server_tick),
                          field("client_tick", &Pong::client_tick)};
    }
    friend bool operator==(const Pong&, const Pong&) = default;
};
// Mixes one increment with totals: amount is the gain, while the new_ members hold values after it
// and are to be assigned, not added. For example, amount 50 with new_xp 250 means 200 before,
// provided a level-up does not reset the counter.
struct XpGained {
    std::uint64_t amount = 0;
    std::uint64_t new_xp = 0;
    std::uint32_t new_level = 0;
    // States the level-up outright, so a receiver does not need to remember the previous level to
    // detect it.
    bool leveled_up = false;
    std::int32_t new_atk = 0;
    std::int32_t new_def = 0;
    std::int32_t new_max_hp = 0;

    static constexpr std::string_view type_name = "XpGained";
    static constexpr auto fields() {
        return std::tuple{
            field("amount", &XpGained::amount),        field("new_xp", &XpGained::new_xp),
            field("new_level", &XpGained::new_level),  field("leveled_up", &XpGained::leveled_up),
            field("new_atk", &XpGained::new_atk),      field("new_def", &XpGained::new_def),
            field("new_max_hp", &XpGained::new_max_hp)};
    }
    friend bool operator==(const XpGained&, const XpGained&) = default;
};
struct AbilityCastResult {
    // Ability1 is only a placeholder until the sender sets the key. AbilityRejected has the same
    // default, so a forgotten assignment would blame the first ability without any error.
    AbilityKey key = AbilityKey::Ability1;
    AbilityEffect effect;

    static constexpr std::string_view type_name = "AbilityCastResult";
    static constexpr auto fields() {
        return std::tuple{field("key", &AbilityCastResult::key),
                          field("effect", &AbilityCastResult::effect)};
    }
    friend bool operator==(const AbilityCastResult&, const AbilityCastResult&) = default;
};
// remaining_ms: cooldown left, 0 when the rejection is not about the cooldown.
struct AbilityRejected {
    AbilityKey key = AbilityKey::Ability1;
    std::string reason;
    std::uint64_t remaining_ms = 0;

    static constexpr std::string_view type_name = "AbilityRejected";
    static constexpr auto fields() {
        return std::tuple{field("key", &AbilityRejected::key),
                          field("reason", &AbilityRejected::reason),
                          field("remaining_ms", &AbilityRejected::remaining_ms)};
    }
    friend bool operator==(const AbilityRejected&, const AbilityRejected&) = default;
};
struct Error {
    // Sixteen bits, so 0 through 65535, alongside the readable message.
    std::uint16_t code = 0;
    std::string message;

    static constexpr std::string_view type_name = "Error";
    static constexpr auto fields() {
        return std::tuple{field("code", &Error::code), field("message", &Error::message)};
    }
    friend bool operator==(const Error&, const Error&) = default;
};
// Destination in server coordinates; travel_ms is the glide's duration.
struct PlayerTeleported {
    // Has the 64-bit width of player ids and not the 32-bit width of dummy ids.
    std::uint64_t id = 0;
    float x = 0.0f;
    float y = 0.0f;
    std::uint32_t travel_ms = 0;

    static constexpr std::string_view type_name = "PlayerTeleported";
    static constexpr auto fields() {
        return std::tuple{field("id", &PlayerTeleported::id), field("x", &PlayerTeleported::x),
                          field("y", &PlayerTeleported::y),
                          field("travel_ms", &PlayerTeleported::travel_ms)};
    }
    friend bool operator==(const PlayerTeleported&, const PlayerTeleported&) = default;
};
// addr is host:port of the endpoint to move to.
struct ZoneTransfer {
    std::string addr;
    // Goes back to the server in a Resume once the client has connected to addr. That connection
    // is a new one, so its Handshake has to be sent before the token.
    std::string resume_token;

    static constexpr std::string_view type_name = "ZoneTransfer";
    static constexpr auto fields() {
        return std::tuple{field("addr", &ZoneTransfer::addr),
                          field("resume_token", &ZoneTransfer::resume_token)};
    }
    friend bool operator==(const ZoneTransfer&, const ZoneTransfer&) = default;
};
}  // namespace server_msg

using ServerMsg =
    std::variant<server_msg::HandshakeOk, server_msg::VersionMismatch, server_msg::OtpSent,
                 server_msg::LoginOk, server_msg::AuthError, server_msg::CharacterList,
                 server_msg::CharacterCreated, server_msg::AbilityTalentsUpdated,
                 server_msg::InnSnapshot, server_msg::InnRoster, server_msg::MovementRejected,
                 server_msg::WorldSnapshot, server_msg::DeltaUpdate, server_msg::SpawnDummy,
                 server_msg::DespawnDummy, server_msg::Damage, server_msg::DummyRespawn,
                 server_msg::PlayerDamaged, server_msg::PlayerDied, server_msg::Pong,
                 server_msg::XpGained, server_msg::AbilityCastResult, server_msg::AbilityRejected,
                 server_msg::Error, server_msg::PlayerTeleported, server_msg::ZoneTransfer>;

// The name of the message's variant ("HandshakeOk").
std::string_view variant_name(const ClientMsg& msg);
// Overloaded per family, so the argument has to be the variant. Both variants are built implicitly
// from their own alternatives, which lets a single message struct be passed directly.
std::string_view variant_name(const ServerMsg& msg);

// The structural text form for log lines; with redact_secrets, login tokens, resume tokens and
// codes show as <redacted>.
std::string to_debug_string(const ClientMsg& msg, DebugOptions opts = {});
std::string to_debug_string(const ServerMsg& msg, DebugOptions opts = {});

// Compiled once in protocol.cpp.
extern template Bytes encode<ClientMsg>(const ClientMsg&);
// These declarations stop including files from instantiating the templates themselves. Each one
// needs its matching explicit instantiation in protocol.cpp, otherwise the program fails to link.
extern template Bytes encode<ServerMsg>(const ServerMsg&);
// Malformed input comes back as a Failure with text, so check ok() before value(), which throws
// std::bad_variant_access on a failed result. Decoded strings are std::string and own their
// characters, so the input bytes need not outlive the message.
extern template Result<ClientMsg> decode<ClientMsg>(std::span<const std::uint8_t>);
extern template Result<ServerMsg> decode<ServerMsg>(std::span<const std::uint8_t>);

}  // namespace common
