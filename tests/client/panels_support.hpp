#pragma once

// An app with the world, the settings, the talent change panel and the three in-game panels
// (character pane, death screen, pause menu), connected through the real connection worker to a
// scripted server on 127.0.0.1, in a working directory of its own (the settings file lives
// there). Helpers click, press keys, deliver server messages and look at the UI and at the bytes
// the server received.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/plugins/abilities.hpp"
#include "client/plugins/camera.hpp"
#include "client/plugins/character_pane.hpp"
#include "client/plugins/death_screen.hpp"
#include "client/plugins/escape_menu.hpp"
#include "client/plugins/input.hpp"
#include "client/plugins/net.hpp"
#include "client/plugins/settings_menu.hpp"
#include "client/plugins/talent_select.hpp"
#include "client/plugins/world.hpp"
#include "client/shared.hpp"
#include "client/state.hpp"
#include "engine/presentation.hpp"
#include "tests/client/settings_support.hpp"
#include "tests/support/game_server.hpp"
#include "tests/support/headless_app.hpp"
#include "tests/support/ui_probe.hpp"

namespace panels_test {

using namespace std::chrono_literals;
using client::GameState;
using client::plugins::ServerMsgEvent;
using common::ServerMsg;
namespace sm = common::server_msg;

inline constexpr std::uint64_t kLocalAccount = 77;
inline constexpr std::uint32_t kPingTag = 16;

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

inline std::uint32_t tag_of(const common::Bytes& payload) {
    return payload.size() < 4 ? 0xFFFFFFFFU
                              : payload[0] | (payload[1] << 8) | (payload[2] << 16) |
                                    (static_cast<std::uint32_t>(payload[3]) << 24);
}

class PanelsTest : public settings_test::InTempDir, public support::UiProbe<PanelsTest> {
  protected:
    void SetUp() override {
        InTempDir::SetUp();
        app.add_plugins(engine::PresentationPlugin{});
        auto& window = app.world().resource_mut<engine::Window>();
        window.width = 1280.0F;
        window.height = 720.0F;
        client::plugins::NetConfig config;
        config.worker.reconnect_delay = 20ms;
        // The client's order: the pane in the first group; world, pause menu, death screen and
        // settings in the second; the talent panel last.
        app.add_plugins(client::plugins::NetPlugin{server.endpoint(), config},
                        client::plugins::CharacterPanePlugin{});
        app.add_plugins(client::plugins::WorldPlugin{});
        if (with_controls) {
            app.add_plugins(client::plugins::InputPlugin{}, client::plugins::CameraPlugin{});
        }
        app.add_plugins(client::plugins::EscapeMenuPlugin{}, client::plugins::DeathScreenPlugin{},
                        client::plugins::SettingsPlugin{});
        if (with_controls) {
            app.add_plugins(client::plugins::AbilitiesPlugin{});
            support::set_frame_delta(app, 0.05);
        }
        app.add_plugins(client::plugins::TalentSelectPlugin{});
        received = &support::collect_events<ServerMsgEvent>(app);

        auto& local = world().resource_mut<client::LocalCharacter>();
        local.name = "Arin";
        local.discriminator = 7;
        local.character_class = common::CharacterClass::Archer;

        ASSERT_TRUE(support::step_until(
            app, [&] { return app.world().resource<client::NetStats>().connected; }));
        conn = server.connection(0);
        ASSERT_NE(conn, nullptr);
        world().resource_mut<client::plugins::LocalAccountId>().id = kLocalAccount;
    }

    // The worker stops at its next attempt instead of reconnecting into the tests that follow.
    void TearDown() override {
        if (world().contains_resource<client::plugins::ShutdownSender>()) {
            (void)world().resource_mut<client::plugins::ShutdownSender>().tx.try_send(
                client::Signal{});
        }
        InTempDir::TearDown();
    }

    friend class support::UiProbe<PanelsTest>;
    engine::World& world() { return app.world(); }
    void frame() { app.update(); }
    GameState state() { return engine::current_state<GameState>(world()); }

    void enter(GameState next) {
        engine::request_state(world(), next);
        frame();
        ASSERT_EQ(state(), next);
    }

    // Puts the messages straight into this frame's events, so they are handled in one frame.
    void inject(const std::vector<ServerMsg>& msgs) {
        auto& events = world().resource_mut<engine::Events<ServerMsgEvent>>();
        for (const auto& m : msgs) {
            events.send(ServerMsgEvent{m});
        }
        frame();
    }
    // A death of the local player, and one frame more: the systems reading the death event may
    // run before the world raises it.
    void die(const std::string& killer) {
        inject({sm::PlayerDied{kLocalAccount, killer}});
        frame();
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

    // The payloads of the frames after the handshake, pings left out.
    std::vector<common::Bytes> game_payloads() {
        auto all = frames(conn->received_bytes());
        std::vector<common::Bytes> out;
        for (std::size_t i = 1; i < all.size(); ++i) {
            if (tag_of(all[i]) != kPingTag) {
                out.push_back(all[i]);
            }
        }
        return out;
    }
    // Waits until `n` game payloads have arrived and gives them.
    std::vector<common::Bytes> wait_payloads(std::size_t n) {
        for (int i = 0; i < 500 && game_payloads().size() < n; ++i) {
            (void)conn->wait_for_bytes(conn->received_bytes().size() + 1, 10ms);
        }
        return game_payloads();
    }
    // Steps a few frames and waits briefly, so a message that should not go out would have.
    std::vector<common::Bytes> payloads_after_settling() {
        for (int i = 0; i < 3; ++i) {
            frame();
        }
        (void)conn->wait_for_bytes(conn->received_bytes().size() + 1, 100ms);
        return game_payloads();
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
    engine::Interaction interaction(engine::Entity e) { return must<engine::Interaction>(e); }

    void push(engine::RawInput input) {
        world().resource_mut<engine::InputQueue>().push(std::move(input));
    }
    void hover(engine::Vec2 at) {
        push(engine::raw::CursorMoved{at});
        frame();
    }
    // Presses and releases the left button over the point within one frame.
    void click_at(engine::Vec2 at) {
        push(engine::raw::CursorMoved{at});
        push(engine::raw::MouseDown{engine::MouseButton::Left});
        push(engine::raw::MouseUp{engine::MouseButton::Left});
        frame();
    }
    void click(engine::Entity e) {
        ASSERT_TRUE(shown(e)) << "clicking a node that is not shown";
        click_at(box(e).centre);
    }
    void key(engine::KeyCode k) {
        push(engine::raw::KeyDown{k});
        push(engine::raw::KeyUp{k});
        frame();
    }
    void escape() { key(engine::KeyCode::Escape); }

    // The player's controls, camera and abilities as well (a fixture sets it before SetUp).
    bool with_controls = false;
    support::GameServer server;
    engine::App app = support::headless_app();
    std::shared_ptr<support::ServerConnection> conn;
    support::Collected<ServerMsgEvent>* received = nullptr;
};

}  // namespace panels_test
