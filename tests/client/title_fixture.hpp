#pragma once

// The title screen as the client runs it: the presentation layer, the real connection plugin
// against a scripted loopback server, the camera and the title plugin, stepped frame by frame.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "client/plugins/camera.hpp"
#include "client/plugins/net.hpp"
#include "client/plugins/title.hpp"
#include "engine/presentation.hpp"
#include "tests/support/game_server.hpp"
#include "tests/support/headless_app.hpp"

namespace title_test {

using namespace std::chrono_literals;
using client::GameState;
using client::plugins::FocusedField;
using client::plugins::FormState;
using common::ClientMsg;
using common::ServerMsg;
namespace cm = common::client_msg;
namespace sm = common::server_msg;
namespace tp = client::plugins;

// A frame as the server reads it, spelled out: 4-byte length, 4-byte tag, then each text as an
// 8-byte length and its bytes, all little-endian.
inline common::Bytes text_frame(std::uint32_t tag, const std::vector<std::string>& texts) {
    common::Bytes body;
    const auto put = [&body](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) {
            body.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    };
    put(tag, 4);
    for (const auto& t : texts) {
        put(t.size(), 8);
        body.insert(body.end(), t.begin(), t.end());
    }
    common::Bytes frame;
    for (int i = 0; i < 4; ++i) {
        frame.push_back(static_cast<std::uint8_t>(body.size() >> (8 * i)));
    }
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

inline const common::Bytes kHandshakeFrame{0x05, 0, 0, 0, 0x00, 0, 0, 0, 0x0E};

class TitleApp : public ::testing::Test {
  protected:
    void SetUp() override { start(); }

    // Starts the app against `server`; the title screen is up after the first frame.
    void start() {
        client::plugins::NetConfig config;
        config.worker.reconnect_delay = 20ms;
        app.add_plugins(engine::PresentationPlugin{},
                        client::plugins::NetPlugin{server.endpoint(), config},
                        client::plugins::TitlePlugin{}, client::plugins::CameraPlugin{});
        app.update();
    }

    // The worker this app holds stops at its next attempt instead of reconnecting into the tests
    // that follow in this process.
    void TearDown() override {
        if (app.world().contains_resource<tp::ShutdownSender>()) {
            (void)app.world().resource_mut<tp::ShutdownSender>().tx.try_send(client::Signal{});
        }
        server.shutdown();
    }

    FormState& form() { return app.world().resource_mut<FormState>(); }
    std::uint8_t focus() { return app.world().resource<FocusedField>().value; }
    GameState state() { return engine::current_state<GameState>(app.world()); }
    const std::string& token() { return app.world().resource<client::StoredToken>().token; }

    void frame(int n = 1) {
        for (int i = 0; i < n; ++i) {
            app.update();
        }
    }
    void push(engine::RawInput e) {
        app.world().resource_mut<engine::InputQueue>().push(std::move(e));
    }
    // Typed text (one character event per code point), then a frame.
    void type(const std::string& utf8) {
        push(engine::raw::Text{utf8});
        frame();
    }
    void key(engine::KeyCode k) {
        push(engine::raw::KeyDown{k});
        push(engine::raw::KeyUp{k});
        frame();
    }

    // The one entity with marker M (and its layout), or a failure.
    template <class M>
    engine::Entity only() {
        std::vector<engine::Entity> found;
        for (engine::Entity e : app.world().query<engine::Entity, engine::With<M>>()) {
            found.push_back(e);
        }
        EXPECT_EQ(found.size(), 1U);
        return found.empty() ? engine::Entity{} : found.front();
    }
    engine::Entity field_box(std::uint8_t n) {
        for (auto [e, f] : app.world().query<engine::Entity, const tp::Field&>()) {
            if (f.field == n) {
                return e;
            }
        }
        ADD_FAILURE() << "no input box " << int(n);
        return {};
    }
    engine::Entity tab(std::uint8_t n) {
        for (auto [e, t] : app.world().query<engine::Entity, const tp::TabBtn&>()) {
            if (t.tab == n) {
                return e;
            }
        }
        ADD_FAILURE() << "no tab " << int(n);
        return {};
    }
    // Presses and releases the left button over the centre of a laid-out node.
    void click(engine::Entity e) {
        const auto* box = app.world().get<engine::ComputedNode>(e);
        ASSERT_NE(box, nullptr);
        push(engine::raw::CursorMoved{box->centre});
        frame();
        push(engine::raw::MouseDown{engine::MouseButton::Left});
        frame();
        push(engine::raw::MouseUp{engine::MouseButton::Left});
        frame();
    }

    // The two sections of an input box's text.
    std::pair<std::string, std::string> label(std::uint8_t n) {
        for (auto [t, l] : app.world().query<const engine::Text&, const tp::FieldLabel&>()) {
            if (l.field == n) {
                return {t.sections.at(0).value, t.sections.at(1).value};
            }
        }
        ADD_FAILURE() << "no label " << int(n);
        return {};
    }
    template <class M>
    engine::TextSection section0() {
        const auto* t = app.world().get<engine::Text>(only<M>());
        return t == nullptr ? engine::TextSection{} : t->sections.at(0);
    }
    template <class M>
    bool shown() {
        const auto* v = app.world().get<engine::InheritedVisibility>(only<M>());
        return v != nullptr && v->visible;
    }
    template <class M>
    std::size_t count() {
        return app.world().query<engine::Entity, engine::With<M>>().count();
    }
    std::size_t title_trees() { return count<tp::TitleRoot>(); }

    // Frames until the title screen has seen the connection's HandshakeOk.
    void connect() {
        ASSERT_TRUE(support::step_until(app, [&] { return form().connected; }));
        conn = server.connection(server.connection_count() - 1);
        ASSERT_TRUE(conn);
    }
    // The server's frames for the current connection after the handshake.
    common::Bytes bytes_after_handshake() {
        const auto all = conn->received_bytes();
        EXPECT_GE(all.size(), kHandshakeFrame.size());
        return common::Bytes(all.begin() + static_cast<std::ptrdiff_t>(kHandshakeFrame.size()),
                             all.end());
    }
    // Frames until `n` bytes beyond the handshake have arrived.
    bool await_bytes(std::size_t n) {
        return support::step_until(
            app, [&] { return conn->received_bytes().size() >= kHandshakeFrame.size() + n; });
    }
    // Proves that nothing else was sent since `before` bytes had arrived: a sentinel sent now
    // must be the very next frame the server reads.
    void expect_nothing_sent_since(std::size_t before) {
        auto& tx = app.world().resource_mut<tp::ServerSender>().tx;
        ASSERT_EQ(tx.try_send(cm::Rotate{77.0F}), engine::channel::SendStatus::Ok);
        const common::Bytes rotate = {8, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0x9A, 0x42};
        ASSERT_TRUE(support::step_until(
            app, [&] { return conn->received_bytes().size() >= before + rotate.size(); }));
        const auto all = conn->received_bytes();
        EXPECT_EQ(common::Bytes(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
                  rotate);
    }

    // How the server answers each client message after the handshake (on the server's thread).
    using Answer = std::function<std::vector<ServerMsg>(const ClientMsg&)>;
    void answer_with(Answer a) {
        std::lock_guard lock(answer_mutex_);
        answer_ = std::move(a);
    }
    support::Script answering_script() {
        support::Script s;
        s.on_message = [this](support::ServerConnection& c, const ClientMsg& m) {
            std::vector<ServerMsg> replies;
            {
                std::lock_guard lock(answer_mutex_);
                if (answer_) {
                    replies = answer_(m);
                }
            }
            for (const auto& r : replies) {
                c.send(r);
            }
        };
        return s;
    }

    std::mutex answer_mutex_;
    Answer answer_;
    support::GameServer server{answering_script()};
    engine::App app = support::headless_app();
    std::shared_ptr<support::ServerConnection> conn;
};

// The server accepts the connection but the test decides when the handshake is answered, so the
// screen stays as it is before the connection.
class TitleBeforeHandshake : public TitleApp {
  protected:
    void SetUp() override {
        support::Script s = answering_script();
        s.handshake_reply.reset();
        server.set_script(s);
        start();
    }
};

}  // namespace title_test
