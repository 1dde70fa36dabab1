#pragma once

// A scripted server that logs the client in and, when it asks for its characters, puts a Paladin
// "Arin" of the given account straight into the world at (480, 480) with full health.

#include <variant>
#include <vector>

#include "tests/support/game_server.hpp"

namespace world_entry {

// The character the server puts into the world.
inline common::Character arin() {
    common::Character arin;
    arin.id = 11;
    arin.name = "Arin";
    arin.character_class = common::CharacterClass::Paladin;
    arin.stats = common::Stats{100, 100, 10, 5, 4.0F};
    return arin;
}

inline support::Script script(std::uint64_t account) {
    namespace cm = common::client_msg;
    namespace sm = common::server_msg;
    support::Script script;
    script.handshake_reply =
        std::vector<common::ServerMsg>{sm::HandshakeOk{14}, sm::LoginOk{"tok", account, "arin"}};
    script.on_message = [account](support::ServerConnection& c, const common::ClientMsg& m) {
        if (!std::holds_alternative<cm::RequestCharacterList>(m)) {
            return;
        }
        c.send(sm::CharacterCreated{arin()});
        common::PlayerSnapshot p;
        p.id = account;
        p.name = "Arin";
        p.x = 480;
        p.y = 480;
        p.hp = 100;
        p.max_hp = 100;
        p.character_class = common::CharacterClass::Paladin;
        sm::WorldSnapshot snapshot;
        snapshot.state.players = {p};
        c.send(snapshot);
    };
    return script;
}

}  // namespace world_entry
