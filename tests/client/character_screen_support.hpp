#pragma once

// An app with the character screen and the talent change panel, connected through the real
// connection worker to a scripted server on 127.0.0.1, with helpers to click, type and look at
// the UI.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/plugins/character.hpp"
#include "client/plugins/net.hpp"
#include "client/plugins/talent_select.hpp"
#include "client/shared.hpp"
#include "client/state.hpp"
#include "engine/presentation.hpp"
#include "tests/support/game_server.hpp"
#include "tests/support/headless_app.hpp"
#include "tests/support/ui_probe.hpp"

namespace char_test {

using namespace std::chrono_literals;
using client::GameState;
using client::plugins::ServerMsgEvent;
using common::ClientMsg;
using common::ServerMsg;
namespace cm = common::client_msg;
namespace sm = common::server_msg;

// The talent slots in the order their rows are listed.
inline constexpr common::AbilitySlot kSlots[] = {
    common::AbilitySlot::AutoAttack, common::AbilitySlot::Active1, common::AbilitySlot::Active2};

inline common::Character character(std::uint64_t id, std::string name, std::uint16_t disc,
                                   common::CharacterClass cls, std::uint32_t level) {
    common::Character c;
    c.id = id;
    c.name = std::move(name);
    c.discriminator = disc;
    c.character_class = cls;
    c.color = common::PlayerColor{200, 40, 10};
    c.progress.level = level;
    return c;
}

// Little-endian bytes of an unsigned value.
template <class T>
void put(common::Bytes& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i)));
    }
}

inline void put_text(common::Bytes& out, const std::string& text) {
    put<std::uint64_t>(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// The payloads of every complete frame in a byte stream.
inline std::vector<common::Bytes> frames(const common::Bytes& stream) {
    std::vector<common::Bytes> out;
    std::size_t at = 0;
    while (at + 4 <= stream.size()) {
        const std::uint32_t len = stream[at] | (stream[at + 1] << 8) | (stream[at + 2] << 16) |
                                  (static_cast<std::uint32_t>(stream[at + 3]) << 24);
        if (at + 4 + len > stream.size()) {
            break;
        }
        out.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at + 4),
                         stream.begin() + static_cast<std::ptrdiff_t>(at + 4 + len));
        at += 4 + len;
    }
    return out;
}

class ScreenTest : public ::testing::Test, public support::UiProbe<ScreenTest> {
  protected:
    void SetUp() override {
        app.add_plugins(engine::PresentationPlugin{});
        auto& window = app.world().resource_mut<engine::Window>();
        window.width = 1280.0F;
        window.height = 720.0F;
        client::plugins::NetConfig config;
        config.worker.reconnect_delay = 20ms;
        app.add_plugins(client::plugins::NetPlugin{server.endpoint(), config},
                        client::plugins::CharacterPlugin{});
        // The inn's roster, which the character screen fills; the inn itself is not part of these
        // tests.
        app.init_resource<client::PendingInnRoster>();
        app.add_plugins(client::plugins::TalentSelectPlugin{});
        received = &support::collect_events<ServerMsgEvent>(app);

        ASSERT_TRUE(support::step_until(
            app, [&] { return app.world().resource<client::NetStats>().connected; }));
        conn = server.connection(0);
        ASSERT_NE(conn, nullptr);
    }

    // The worker stops at its next attempt instead of reconnecting into the tests that follow.
    void TearDown() override {
        if (world().contains_resource<client::plugins::ShutdownSender>()) {
            (void)world().resource_mut<client::plugins::ShutdownSender>().tx.try_send(
                client::Signal{});
        }
    }

    friend class support::UiProbe<ScreenTest>;
    engine::World& world() { return app.world(); }

    void frame() { app.update(); }

    void enter(GameState state) {
        engine::request_state(world(), state);
        frame();
        ASSERT_EQ(engine::current_state<GameState>(world()), state);
    }

    // Sends the messages from the server and steps frames until the app has emitted them all as
    // events, then one frame more.
    void deliver(const std::vector<ServerMsg>& msgs) {
        const std::size_t want = received->items.size() + msgs.size();
        for (const ServerMsg& m : msgs) {
            conn->send(m);
        }
        ASSERT_TRUE(support::step_until(app, [&] { return received->items.size() >= want; }));
        frame();
    }
    void deliver(const ServerMsg& msg) { deliver(std::vector<ServerMsg>{msg}); }

    // The messages the client sent after the handshake.
    std::vector<ClientMsg> sent_after_handshake() {
        auto all = conn->messages();
        if (!all.empty()) {
            all.erase(all.begin());
        }
        return all;
    }
    // Waits until `n` messages followed the handshake.
    std::vector<ClientMsg> wait_sent(std::size_t n) {
        EXPECT_TRUE(conn->wait_for_messages(n + 1));
        return sent_after_handshake();
    }
    // Waits until the frame of the n-th message after the handshake (from 0) has arrived, and
    // gives its payload.
    common::Bytes sent_payload(std::size_t index) {
        EXPECT_TRUE(conn->wait_for_messages(index + 2));
        const auto all = frames(conn->received_bytes());
        if (all.size() < index + 2) {
            ADD_FAILURE() << "only " << all.size() << " frames";
            return {};
        }
        return all[index + 1];
    }

    template <class C>
    std::vector<engine::Entity> all_with() {
        std::vector<engine::Entity> out;
        for (engine::Entity e : world().query<engine::Entity, engine::With<C>>()) {
            out.push_back(e);
        }
        return out;
    }
    template <class C>
    engine::Entity only() {
        const auto found = all_with<C>();
        EXPECT_EQ(found.size(), 1U) << "entities with the component";
        return found.empty() ? engine::Entity::null() : found.front();
    }

    // A component the node must have; a failure (and a default value) when it is gone.
    template <class C>
    const C& must(engine::Entity e) {
        static const C missing{};
        const C* c = world().get<C>(e);
        if (c == nullptr) {
            ADD_FAILURE() << "the node lacks a component (or is gone)";
            return missing;
        }
        return *c;
    }
    const engine::ComputedNode& box(engine::Entity e) { return must<engine::ComputedNode>(e); }
    bool shown(engine::Entity e) {
        return box(e).displayed && must<engine::InheritedVisibility>(e).visible;
    }
    engine::Color background(engine::Entity e) { return must<engine::BackgroundColor>(e).color; }
    engine::Color border(engine::Entity e) { return must<engine::BorderColor>(e).color; }

    void push(engine::RawInput input) {
        world().resource_mut<engine::InputQueue>().push(std::move(input));
    }
    // Presses and releases the left button over the node's centre within one frame.
    void click(engine::Entity e) {
        ASSERT_TRUE(shown(e)) << "clicking a node that is not shown";
        push(engine::raw::CursorMoved{box(e).centre});
        push(engine::raw::MouseDown{engine::MouseButton::Left});
        push(engine::raw::MouseUp{engine::MouseButton::Left});
        frame();
    }
    // The first entity carrying C that satisfies the test.
    template <class C, class F>
    engine::Entity find(F&& pred) {
        for (auto [e, c] : world().query<engine::Entity, const C&>()) {
            if (pred(c)) {
                return e;
            }
        }
        ADD_FAILURE() << "no matching entity";
        return engine::Entity::null();
    }
    void type(const std::string& utf8) {
        push(engine::raw::Text{utf8});
        frame();
    }
    void key(engine::KeyCode k) {
        push(engine::raw::KeyDown{k});
        push(engine::raw::KeyUp{k});
        frame();
    }

    support::GameServer server;
    engine::App app = support::headless_app();
    std::shared_ptr<support::ServerConnection> conn;
    support::Collected<ServerMsgEvent>* received = nullptr;
};

}  // namespace char_test
