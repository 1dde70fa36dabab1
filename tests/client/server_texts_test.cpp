// Every text a server sends and a screen shows, 4 MiB long, in every state the client passes
// through, against the client as main assembles it on a scripted loopback server: no text on any
// screen holds more than its 256 bytes of server text and its own words, each cut falls on a
// character boundary, what the client keeps of a text is cut too, no frame is held up by one, and
// the process keeps its memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/plugins/abilities.hpp"
#include "client/plugins/camera.hpp"
#include "client/plugins/character.hpp"
#include "client/plugins/character_pane.hpp"
#include "client/plugins/death_screen.hpp"
#include "client/plugins/escape_menu.hpp"
#include "client/plugins/inn.hpp"
#include "client/plugins/innsheet.hpp"
#include "client/plugins/input.hpp"
#include "client/plugins/interact.hpp"
#include "client/plugins/net.hpp"
#include "client/plugins/settings.hpp"
#include "client/plugins/settings_menu.hpp"
#include "client/plugins/spritesheet.hpp"
#include "client/plugins/talent_select.hpp"
#include "client/plugins/tiles.hpp"
#include "client/plugins/title.hpp"
#include "client/plugins/ui.hpp"
#include "client/plugins/wilds.hpp"
#include "client/plugins/world.hpp"
#include "common/codec.hpp"
#include "engine/presentation.hpp"
#include "tests/support/flood.hpp"
#include "tests/support/game_server.hpp"
#include "tests/support/headless_app.hpp"
#include "tests/support/layouts.hpp"
#include "tests/support/resident.hpp"
#include "tests/support/sanitizer.hpp"

namespace {

using namespace std::chrono_literals;
using client::GameState;
using client::plugins::ServerMsgEvent;
using common::ServerMsg;
namespace cp = client::plugins;
namespace sm = common::server_msg;

constexpr std::uint64_t kLocalId = 77;
// A frame that handles or shows a 4 MiB text, however loaded the machine; the sanitizers' checks
// make each frame several times slower.
#ifdef KESTRUNE_UNDER_ASAN
constexpr double kFrameLimitMs = 1000.0;
#else
constexpr double kFrameLimitMs = 250.0;
#endif
// The longest server text shown is 256 bytes; a screen adds a few words of its own around it.
constexpr std::size_t kMostShownBytes = 256 + 64;

// Texts that fill most of a frame; two of them share one where a message carries two.
const std::string& huge() {
    static const std::string text = support::huge_text(common::MAX_FRAME_LEN - 256);
    return text;
}
const std::string& half_huge() {
    static const std::string text = support::huge_text(common::MAX_FRAME_LEN / 2 - 256);
    return text;
}

// Whether the text ends on a whole character.
bool ends_whole(const std::string& s) {
    std::size_t i = s.size();
    std::size_t continuation = 0;
    while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xC0U) == 0x80U) {
        --i;
        ++continuation;
    }
    if (i == 0) {
        return continuation == 0;
    }
    const auto lead = static_cast<unsigned char>(s[i - 1]);
    const std::size_t length = lead < 0x80U ? 1 : lead >= 0xF0U ? 4 : lead >= 0xE0U ? 3 : 2;
    return continuation == length - 1;
}

common::Character huge_character() {
    common::Character c;
    c.id = 5;
    c.name = huge();
    c.discriminator = 7;
    c.character_class = common::CharacterClass::Mage;
    c.progress.level = 3;
    return c;
}

common::PlayerSnapshot huge_player(std::uint64_t id, float x, float y) {
    common::PlayerSnapshot p;
    p.id = id;
    p.name = huge();
    p.x = x;
    p.y = y;
    p.hp = 50;
    p.max_hp = 100;
    return p;
}

// Every message that carries a shown text and leaves the screen as it is, each text 4 MiB: sent
// on every screen, whether that screen shows it or not.
std::vector<ServerMsg> every_text() {
    return {sm::AuthError{huge()},
            sm::Error{4, huge()},
            sm::CharacterList{{huge_character()}},
            sm::CharacterCreated{huge_character()},
            sm::InnRoster{{huge_player(20, 900, 600)}},
            sm::DeltaUpdate{{common::delta::PlayerJoined{huge_player(21, 900, 600)}}},
            sm::MovementRejected{huge(), 900, 600},
            sm::PlayerDamaged{kLocalId, 1, 99, 100, huge()},
            sm::AbilityRejected{common::AbilityKey::Ability2, huge(), 0},
            sm::PlayerDied{22, huge()}};
}

class ServerTexts : public ::testing::Test {
  protected:
    void SetUp() override {
        app.add_plugins(engine::PresentationPlugin{});
        cp::NetConfig config;
        config.worker.reconnect_delay = 20ms;
        app.add_plugins(cp::NetPlugin{server.endpoint(), config}, cp::SpritesheetPlugin{},
                        cp::InnSheetPlugin{}, cp::TitlePlugin{}, cp::CharacterPlugin{},
                        cp::CharacterPanePlugin{}, cp::InnPlugin{}, cp::TilePlugin{});
        app.add_plugins(cp::WorldPlugin{}, cp::WildsPlugin{}, cp::InputPlugin{}, cp::CameraPlugin{},
                        cp::UiPlugin{}, cp::EscapeMenuPlugin{}, cp::DeathScreenPlugin{},
                        cp::InteractPlugin{}, cp::SettingsPlugin{});
        app.add_plugins(cp::AbilitiesPlugin{});
        app.add_plugins(cp::TalentSelectPlugin{});
        // Counted, not kept: the test sends a few hundred MiB of texts.
        received = &support::count_events<ServerMsgEvent>(app);
        deaths = &support::collect_events<cp::PlayerDiedEvent>(app);
        support::set_frame_delta(app, 1.0 / 60.0);
        ASSERT_TRUE(support::step_until(
            app, [&] { return app.world().resource<client::NetStats>().connected; }));
        conn = server.connection(0);
        ASSERT_NE(conn, nullptr);
    }
    void TearDown() override {
        if (app.world().contains_resource<cp::ShutdownSender>()) {
            (void)app.world().resource_mut<cp::ShutdownSender>().tx.try_send(client::Signal{});
        }
        server.shutdown();
    }

    GameState state() { return engine::current_state<GameState>(app.world()); }
    // Sends the messages, steps frames until they all became events, then a few more so that
    // every screen has shown them.
    void deliver(const std::vector<ServerMsg>& msgs) {
        const std::size_t want = received->n + msgs.size();
        for (const ServerMsg& m : msgs) {
            conn->send(m);
        }
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (received->n < want) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the messages did not arrive";
            timed_update();
            // The worker decodes on its own thread; give it the processor between frames.
            std::this_thread::sleep_for(1ms);
        }
        for (int i = 0; i < 3; ++i) {
            timed_update();
        }
    }
    // One frame, and how long it took.
    void timed_update() {
        const auto start = std::chrono::steady_clock::now();
        app.update();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        slowest_frame_ms = std::max(slowest_frame_ms, took.count());
    }
    // Every text on screen, UI and world alike, is short and ends on a whole character.
    void expect_texts_cut(const char* where) {
        SCOPED_TRACE(where);
        std::size_t texts = 0;
        for (const engine::Text& t : app.world().query<const engine::Text&>()) {
            for (const engine::TextSection& s : t.sections) {
                ++texts;
                EXPECT_LE(s.value.size(), kMostShownBytes) << s.value.substr(0, 40);
                EXPECT_TRUE(ends_whole(s.value));
            }
        }
        for (const engine::Text2d& t : app.world().query<const engine::Text2d&>()) {
            ++texts;
            EXPECT_LE(t.text.size(), kMostShownBytes) << t.text.substr(0, 40);
            EXPECT_TRUE(ends_whole(t.text));
        }
        EXPECT_GT(texts, 0U);
    }

    engine::App app = support::headless_app();
    support::GameServer server;
    std::shared_ptr<support::ServerConnection> conn;
    support::Counted<ServerMsgEvent>* received = nullptr;
    support::Collected<cp::PlayerDiedEvent>* deaths = nullptr;
    // The longest frame that handled or showed a delivered text.
    double slowest_frame_ms = 0.0;
};

TEST_F(ServerTexts, EveryShownServerTextIsCutOnEveryScreen) {
    const std::optional<std::size_t> before = support::resident_bytes();

    deliver({sm::OtpSent{huge()}});
    expect_texts_cut("title: code sent");
    deliver({sm::AuthError{huge()}});
    expect_texts_cut("title: refused");
    deliver(every_text());
    expect_texts_cut("title: every text");
    deliver({sm::LoginOk{"token", kLocalId, huge()}});
    ASSERT_EQ(state(), GameState::CharacterSelect);
    expect_texts_cut("title: welcome, then the character screen");

    deliver({sm::CharacterList{{huge_character()}}});
    expect_texts_cut("character list");
    deliver({sm::CharacterCreated{huge_character()}, sm::Error{1, huge()},
             sm::InnRoster{{huge_player(9, 900, 600)}}});
    expect_texts_cut("character screen");
    deliver(every_text());
    expect_texts_cut("character screen: every text");

    common::InnLayout inn = support::floor_layout(52, 36);
    deliver({sm::InnSnapshot{inn, 900, 600}});
    ASSERT_EQ(state(), GameState::InInn);
    app.world().resource_mut<cp::CharacterPaneVisible>().visible = true;
    app.world().resource_mut<cp::TalentSelectVisible>().visible = true;
    deliver({sm::Error{2, huge()}});
    deliver({sm::DeltaUpdate{{common::delta::PlayerJoined{huge_player(10, 950, 600)}}},
             sm::MovementRejected{huge(), 900, 600}});
    expect_texts_cut("inn with the pane and the talent panel open");
    deliver(every_text());
    expect_texts_cut("inn: every text");

    common::WorldState shard;
    // Two players share one frame, so each carries half of it.
    shard.players = {huge_player(kLocalId, 480, 480), huge_player(11, 500, 500)};
    for (common::PlayerSnapshot& p : shard.players) {
        p.name = half_huge();
    }
    deliver({sm::WorldSnapshot{shard}});
    ASSERT_EQ(state(), GameState::InWorld);
    deliver({sm::DeltaUpdate{{common::delta::PlayerJoined{huge_player(12, 520, 520)}}},
             sm::PlayerDamaged{kLocalId, 5, 45, 100, huge()},
             sm::AbilityRejected{common::AbilityKey::Ability1, huge(), 0}, sm::Error{3, huge()}});
    expect_texts_cut("world");
    deliver(every_text());
    expect_texts_cut("world: every text");
    deliver({sm::ZoneTransfer{half_huge(), half_huge()}});
    expect_texts_cut("world with a zone transfer");
    deliver({sm::PlayerDied{kLocalId, huge()}});
    expect_texts_cut("death screen");
    // What stays behind is cut as well: the talent panel's status and the death's killer.
    ASSERT_TRUE(app.world().resource<cp::TalentSelectState>().status.has_value());
    EXPECT_LE(app.world().resource<cp::TalentSelectState>().status->size(), 256U);
    ASSERT_FALSE(deaths->items.empty());
    EXPECT_LE(deaths->items.back().killed_by.size(), 256U);
    // No frame was held up by a text: drawing a 4 MiB text once cost a frame of 0.25 s or more.
    EXPECT_LT(slowest_frame_ms, kFrameLimitMs);
    RecordProperty("slowest_frame_ms", std::to_string(slowest_frame_ms));

    const std::optional<std::size_t> after = support::resident_bytes();
    // The kept texts themselves, a few times 4 MiB, and nothing drawn from them. The sanitizer's
    // quarantine holds up to 256 MiB of freed blocks and its shadow adds more.
#ifdef KESTRUNE_UNDER_ASAN
    constexpr std::size_t kGrowthLimit = std::size_t{640} << 20U;
#else
    constexpr std::size_t kGrowthLimit = std::size_t{160} << 20U;
#endif
    if (before.has_value() && after.has_value() && *after > *before) {
        EXPECT_LT(*after - *before, kGrowthLimit);
        RecordProperty("growth_mib", std::to_string((*after - *before) >> 20U));
    }
}

}  // namespace
