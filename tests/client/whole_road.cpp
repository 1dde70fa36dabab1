/*
 * Plays one client session from log-in to quit against a scripted server and checks what the
 * server received. measure_places() first lays out the client's panels in headless apps and takes
 * click points from them. drive() then starts the client and, for each step, sends input and waits
 * for a message or a changed picture before going on. script() answers the client's requests; the
 * death alone is sent by drive() itself. The last picture taken is carried along as the baseline
 * for the next wait, so the steps depend on their order.
 */
#include "tests/client/whole_road.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <variant>
#include <vector>

#include "client/plugins/character.hpp"
#include "client/plugins/death_screen.hpp"
#include "client/plugins/escape_menu.hpp"
#include "client/plugins/net.hpp"
#include "client/plugins/settings_menu.hpp"
#include "client/plugins/title.hpp"
#include "client/plugins/world.hpp"
#include "engine/presentation.hpp"
#include "tests/support/client_app.hpp"
#include "tests/support/headless_app.hpp"
#include "tests/support/ui_probe.hpp"

namespace {

using namespace std::chrono_literals;
using support::Screenshot;
namespace cm = common::client_msg;
namespace sm = common::server_msg;
namespace cp = client::plugins;
namespace tile = common::tile;

// The same id goes out in LoginOk, as the player's id in the shard and in PlayerDied, so all three
// mean one hero.
constexpr std::uint64_t kAccount = 5151;
// Sent with SpawnDummy and expected back unchanged in the Attack message.
constexpr std::uint32_t kDummyId = 0x01020304;
const std::string kAddress = "arin@example.org";
// The inn: the hero starts on a wide field of world-1 portal tiles.
constexpr std::uint32_t kColumn = 6;
constexpr std::uint32_t kRow = 6;

using support::Point;

// A button of a menu over a scene that moves behind it: a point of its face clear of the label
// and the border, and the face's idle colour there.
struct Face {
    Point at;
    support::Rgb colour;
};

// Where the client's buttons lie, from the same panels laid out headless at the window's size.
struct Places {
    Point create_new;
    Point swatch;
    Point colour_next;
    Point mage;
    Point name_next;
    Point create;
    Point inn_settings;
    Face inn_quit;
    Face world_settings;
    Face keybinds_tab;
    Point rebind_ability1;
    Point return_to_inn;
};

// An entity without a computed box gives a default Point and records no failure, unlike face_of().
Point centre_of(engine::World& w, engine::Entity e) {
    const auto* box = w.get<engine::ComputedNode>(e);
    return box == nullptr ? Point{} : support::pixel_at(box->centre);
}
// Four units in from the top left corner, so the point is on the button but away from its middle.
Point corner_of(engine::World& w, engine::Entity e) {
    const auto* box = w.get<engine::ComputedNode>(e);
    return box == nullptr ? Point{} : support::pixel_at(box->top_left() + engine::Vec2{4, 4});
}

// The point lies 3 units inside the left border, at half the height. With a left edge at 500 and a
// border of 2 px that is x = 505. A border not given in pixels counts as 0. A missing component
// records a failure without stopping the measuring; drive() checks for it before it starts the
// client.
Face face_of(engine::World& w, engine::Entity e) {
    const auto* box = w.get<engine::ComputedNode>(e);
    const auto* node = w.get<engine::Node>(e);
    const auto* face = w.get<engine::BackgroundColor>(e);
    if (box == nullptr || node == nullptr || face == nullptr) {
        ADD_FAILURE() << "a button without a box, a node or a background";
        return Face{};
    }
    const float border =
        node->border.left.kind == engine::Val::Kind::Px ? node->border.left.value : 0.0F;
    return Face{support::pixel_at(engine::Vec2{box->top_left().x + border + 3.0F, box->centre.y}),
                support::drawn(face->color)};
}

// Uses two apps, one for the character panels and one for the inn, world, settings and death
// panels. Each button is looked up while its own panel is shown, so every lookup has to stay
// behind the state change that brings its panel.
Places measure_places() {
    Places p;
    const auto any = [](const auto&) { return true; };
    {
        // The character screens need a server's answer: the offline net delivers the same empty
        // list that script() sends, so the layout matches the one clicked later.
        engine::App app = support::measuring_app();
        support::OfflineNet net = support::install_offline_net(app);
        app.add_plugins(cp::CharacterPlugin{});
        app.init_resource<client::PendingInnRoster>();
        engine::request_state(app.world(), client::GameState::CharacterSelect);
        app.update();
        (void)net.from_server.try_send(sm::CharacterList{});
        app.update();
        app.update();
        engine::World& w = app.world();
        // Jumps to a creation step by writing the state directly, then runs two updates before
        // anything is measured.
        const auto set_step = [&](std::uint8_t step) {
            w.resource_mut<cp::CharCreateState>().step = step;
            app.update();
            app.update();
        };
        // Taken before the first set_step(), while the character list is still showing.
        p.create_new = corner_of(w, support::first_shown<cp::CreateNewBtn>(w, any));
        set_step(1);
        p.swatch =
            centre_of(w, support::first_shown<cp::ColorSwatch>(w, [](const cp::ColorSwatch& s) {
                          // The red that shard() also gives the hero.
                          return s.r == 224 && s.g == 33 && s.b == 33;
                      }));
        // ConfirmNameClassBtn serves both the colour step and the name step, so it is measured
        // once in each: here for colour_next, after set_step(2) for name_next.
        p.colour_next = corner_of(w, support::first_shown<cp::ConfirmNameClassBtn>(w, any));
        set_step(2);
        p.mage = centre_of(w, support::first_shown<cp::ClassBtn>(
                                  w, [](const cp::ClassBtn& b) { return b.value == 2; }));
        p.name_next = corner_of(w, support::first_shown<cp::ConfirmNameClassBtn>(w, any));
        // No click has picked a class in this app, so it is set by hand before the talents step is
        // laid out, to the class drive() chooses with its click on `mage`.
        w.resource_mut<cp::CharCreateState>().character_class = 2;
        set_step(3);
        // Away from Continue's corner: a click there soon after Continue's would be the second
        // press of a double click, which never reaches a button the first press brought.
        p.create = centre_of(w, support::first_shown<cp::ConfirmTalentBtn>(w, any));
    }
    {
        engine::App app = support::measuring_app();
        // Stands in for the connection. The receiving end is kept to the end of the block though
        // nothing reads it, so the channel stays open while the plugins run.
        auto [out_tx, out_rx] = engine::channel::bounded<common::ClientMsg>(64);
        app.insert_resource(cp::ServerSender{std::move(out_tx)});
        app.add_event<cp::ServerMsgEvent>();
        app.add_plugins(cp::WorldPlugin{}, cp::EscapeMenuPlugin{}, cp::DeathScreenPlugin{},
                        cp::SettingsPlugin{});
        engine::World& w = app.world();
        engine::request_state(w, client::GameState::InInn);
        app.update();
        // Press and release are queued together and taken in one update, which opens the pause
        // menu.
        w.resource_mut<engine::InputQueue>().push(engine::raw::KeyDown{engine::KeyCode::Escape});
        w.resource_mut<engine::InputQueue>().push(engine::raw::KeyUp{engine::KeyCode::Escape});
        app.update();
        app.update();
        p.inn_settings = centre_of(w, support::first_shown<cp::EscapeBtn>(w, [](cp::EscapeBtn b) {
                                       return b == cp::EscapeBtn::OpenSettings;
                                   }));
        p.inn_quit = face_of(w, support::first_shown<cp::EscapeBtn>(w, [](cp::EscapeBtn b) {
                                 return b == cp::EscapeBtn::QuitGame;
                             }));
        // A second Escape closes the pause menu again, so that the settings panel is then opened
        // by itself.
        w.resource_mut<engine::InputQueue>().push(engine::raw::KeyDown{engine::KeyCode::Escape});
        w.resource_mut<engine::InputQueue>().push(engine::raw::KeyUp{engine::KeyCode::Escape});
        app.update();
        w.resource_mut<cp::SettingsMenuOpen>().open = true;
        app.update();
        app.update();
        p.keybinds_tab = face_of(w, support::first_shown<cp::settings_menu::TabBtn>(
                                        w, [](const cp::settings_menu::TabBtn& t) {
                                            return t.tab == cp::SettingsTab::Keybinds;
                                        }));
        // The tab is changed without a click, so the dirty flag is raised with it to have the
        // panel built again; the rebind buttons belong to this tab.
        w.resource_mut<cp::SettingsTab>() = cp::SettingsTab::Keybinds;
        w.resource_mut<cp::SettingsUiDirty>().dirty = true;
        app.update();
        app.update();
        p.rebind_ability1 = centre_of(w, support::first_shown<cp::settings_menu::RebindBtn>(
                                             w, [](const cp::settings_menu::RebindBtn& r) {
                                                 return r.action == cp::Action::Ability1;
                                             }));
        // Settings are closed before the world is entered, so the next Escape opens the pause menu
        // there.
        w.resource_mut<cp::SettingsMenuOpen>().open = false;
        engine::request_state(w, client::GameState::InWorld);
        app.update();
        w.resource_mut<engine::InputQueue>().push(engine::raw::KeyDown{engine::KeyCode::Escape});
        w.resource_mut<engine::InputQueue>().push(engine::raw::KeyUp{engine::KeyCode::Escape});
        app.update();
        app.update();
        p.world_settings = face_of(w, support::first_shown<cp::EscapeBtn>(w, [](cp::EscapeBtn b) {
                                       return b == cp::EscapeBtn::OpenSettings;
                                   }));
        // Raised as a local event, since this app has no server to send PlayerDied.
        w.send_event(cp::PlayerDiedEvent{"Bat"});
        app.update();
        app.update();
        p.return_to_inn =
            centre_of(w, support::first_shown<cp::DeathBtn>(w, [](const cp::DeathBtn& d) {
                          return d.destination == common::RespawnDestination::Inn;
                      }));
    }
    return p;
}

// Tiles are stored row by row, so tile (column, row) is at row * 30 + column: column 4 of row 4 is
// index 124. The outer ring is wall and the rest floor.
common::InnLayout inn_layout() {
    common::InnLayout l;
    l.width = 30;
    l.height = 20;
    l.tiles.assign(30U * 20U, tile::Floor{});
    for (std::uint32_t c = 0; c < 30; ++c) {
        l.tiles[c] = tile::Wall{};
        l.tiles[19U * 30U + c] = tile::Wall{};
    }
    for (std::uint32_t r = 0; r < 20; ++r) {
        l.tiles[r * 30U] = tile::Wall{};
        l.tiles[r * 30U + 29U] = tile::Wall{};
    }
    // A field of world-1 portals around the hero's start, wide enough to walk on.
    for (std::uint32_t r = kRow - 2; r <= kRow + 2; ++r) {
        for (std::uint32_t c = kColumn - 2; c <= kColumn + 6; ++c) {
            l.tiles[r * 30U + c] = tile::Portal{1};
        }
    }
    return l;
}

sm::InnSnapshot inn_snapshot() {
    // The middle of the start tile: 32 * 6 + 16 = 208 in both directions.
    return sm::InnSnapshot{inn_layout(), 32.0F * kColumn + 16.0F, 32.0F * kRow + 16.0F};
}

// Echoes the player's choices from the request and adds what the server decides: id, discriminator
// and stats.
common::Character created(const cm::CreateCharacter& c) {
    common::Character out;
    out.id = 21;
    out.name = c.name;
    out.discriminator = 7;
    out.character_class = c.character_class;
    out.gender = c.gender;
    out.color = c.color;
    out.ability_talents = c.talents;
    out.stats = common::Stats{100, 100, 10, 5, 4.0F};
    return out;
}

// A shard with the hero alone; the dummy follows in a message of its own. The hero's x of 480 and
// the dummy's 540 give the 60 units that drive() relies on when it aims.
sm::WorldSnapshot shard() {
    sm::WorldSnapshot s;
    s.state.shard_id = 1;
    common::PlayerSnapshot me;
    me.id = kAccount;
    me.name = "Arin";
    me.x = 480;
    me.y = 480;
    me.hp = 100;
    me.max_hp = 100;
    me.color = common::PlayerColor{224, 33, 33};
    me.character_class = common::CharacterClass::Mage;
    s.state.players = {me};
    return s;
}

template <class M>
std::size_t count_of(const std::vector<common::ClientMsg>& messages) {
    return static_cast<std::size_t>(
        std::count_if(messages.begin(), messages.end(),
                      [](const auto& m) { return std::holds_alternative<M>(m); }));
}

// Waits until the server has received `n` messages of type M in all.
template <class M>
bool wait_for_count(support::ServerConnection& conn, std::size_t n = 1,
                    std::chrono::milliseconds timeout = 8s) {
    // Counts over everything received so far, so a message that came before the call is not
    // missed. For the same reason a second wait for the same type needs a larger `n`.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The count alone decides, so the result of the inner wait is dropped. A message landing
    // between the count and that wait would leave it waiting for yet another one; the 100 ms limit
    // brings the loop back to count again.
    while (count_of<M>(support::game_messages(conn)) < n) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        (void)conn.wait_for_messages(conn.messages().size() + 1, 100ms);
    }
    return true;
}

// A file that does not exist yet gives an empty vector, so the function can be polled until the
// client has written it.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A rectangle of the screen, [x0, x1) × [y0, y1).
struct Area {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};
constexpr Area kWholeScreen{0, 0, 1280, 720};

// The few pixels around a place to click: a button's face.
Area around(Point p) { return Area{p.x - 6, p.y - 6, p.x + 6, p.y + 6}; }

// Compares exactly, with no tolerance, and stops at the first difference. The area is not clipped,
// so it must lie inside both pictures; an empty area counts as the same.
bool same_in(const Screenshot& a, const Screenshot& b, Area r) {
    for (int y = r.y0; y < r.y1; ++y) {
        for (int x = r.x0; x < r.x1; ++x) {
            if (a.at(x, y) != b.at(x, y)) {
                return false;
            }
        }
    }
    return true;
}

// Walks over the size of `a`, so `b` must be at least as large.
int changed_pixels(const Screenshot& a, const Screenshot& b) {
    int changed = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            changed += a.at(x, y) != b.at(x, y) ? 1 : 0;
        }
    }
    return changed;
}

// Waits until the area differs from `before` and then shows the same in two pictures in a row:
// the client has drawn its answer to the last input there, whatever moves elsewhere (the inn's
// portals and the world go on moving behind a menu).
std::optional<Screenshot> redrawn(support::ScreenHarness& screen, const Screenshot& before,
                                  Area area) {
    // Once set, `changed` stays set. With `before` showing A, the pictures A, B, C, C end the wait
    // at the second C: B is a change but may be half drawn. `before` must be taken before the
    // input, or the change is already in it and the wait runs out.
    bool changed = false;
    std::optional<Screenshot> last;
    return screen.wait_for([&](const Screenshot& s) {
        changed = changed || !same_in(s, before, area);
        const bool done = changed && last && same_in(s, *last, area);
        last = s;
        return done;
    });
}

// Waits for another scene: a third of the screen or more differs from `before`.
std::optional<Screenshot> new_scene(support::ScreenHarness& screen, const Screenshot& before) {
    // At 1280 × 720 a third is 307200 pixels. It does not wait for a still picture, because the
    // scenes it is used for keep moving.
    return screen.wait_for(
        [&](const Screenshot& s) { return changed_pixels(s, before) >= s.width * s.height / 3; });
}

}  // namespace

namespace whole_road {

// Each answer depends only on the message at hand; the script keeps no state between them.
// Messages without a branch, such as Move, Attack and UseAbility1, get no answer and are only
// recorded.
support::Script script() {
    support::Script script;
    script.on_message = [](support::ServerConnection& c, const common::ClientMsg& m) {
        if (const auto* r = std::get_if<cm::RequestLoginOtp>(&m)) {
            c.send(sm::OtpSent{r->email});
        } else if (std::holds_alternative<cm::SubmitOtp>(m)) {
            c.send(sm::LoginOk{"tok-road", kAccount, "arin"});
        } else if (std::holds_alternative<cm::RequestCharacterList>(m)) {
            c.send(sm::CharacterList{});
        } else if (const auto* create = std::get_if<cm::CreateCharacter>(&m)) {
            // Two messages answer one request: the new character, then the inn, so the client goes
            // there without picking the character from a list.
            c.send(sm::CharacterCreated{created(*create)});
            c.send(inn_snapshot());
        } else if (std::holds_alternative<cm::Connect>(m)) {
            c.send(shard());
            c.send(sm::SpawnDummy{kDummyId, common::MobKind::TargetDummy, 540.0F, 480.0F, 50, 50});
        } else if (std::holds_alternative<cm::RespawnChoice>(m)) {
            // The same inn is sent whatever destination was chosen; drive() checks the destination
            // at the end.
            c.send(inn_snapshot());
        }
    };
    return script;
}

void drive(support::ScreenHarness& screen) {
    const Places at = measure_places();
    // A fatal assertion leaves only the function it stands in, and face_of() reports without
    // stopping, so failures from the measuring are caught here before a client is started.
    ASSERT_FALSE(::testing::Test::HasFailure());

    const std::filesystem::path settings_file = screen.work_dir() / "kestrune_settings.bin";
    // An earlier file could bring other key bindings, and could satisfy the later wait for the
    // saved file before anything was saved.
    ASSERT_FALSE(std::filesystem::exists(settings_file));
    ASSERT_TRUE(screen.start_client()) << screen.client_output();

    // Title: the e-mail box, Enter, the six digits.
    namespace tc = cp::title_colors;
    const support::Rgb box = support::drawn(tc::kBox);
    // Ready when the middle shows the panel's colour, no kHint pixel is left and column 640
    // crosses exactly one box.
    const auto title = screen.wait_for([&](const Screenshot& s) {
        return support::near(s.at(640, 360),
                             support::drawn(tc::kPanelBackground, tc::kRootBackground)) &&
               s.count_near(0, 0, 1280, 720, support::drawn(tc::kHint)) == 0 &&
               support::column_runs(s, 640, box).size() == 1U;
    });
    ASSERT_TRUE(title) << screen.client_output();
    (void)screen.screenshot("road_title");
    // The run gives the box's upper and lower ends, so a box from 340 to 380 is clicked at 360.
    // Index 0 exists because the wait above asked for one run.
    const auto email = support::column_runs(*title, 640, box)[0];
    ASSERT_TRUE(screen.click(640, (email.first + email.second) / 2));
    ASSERT_TRUE(screen.type(kAddress));
    // Typed characters and keys of one frame are taken in no fixed order: let the whole address
    // reach the box before Enter.
    ASSERT_TRUE(screen.settle());
    ASSERT_TRUE(screen.key("Return"));
    // A second box-coloured run in the same column marks the code step.
    const auto code_step = screen.wait_for(
        [&](const Screenshot& s) { return support::column_runs(s, 640, box).size() == 2U; });
    ASSERT_TRUE(code_step) << screen.client_output();
    // Neither a click nor Enter follows: the code box has to hold the focus already, and the six
    // digits alone must send SubmitOtp.
    ASSERT_TRUE(screen.type("123456"));

    auto conn = screen.server().connection(0, 2s);
    ASSERT_NE(conn, nullptr);
    ASSERT_TRUE(wait_for_count<cm::RequestCharacterList>(*conn)) << screen.client_output();
    // The request reaching the server does not mean the list is on screen, so the button's own
    // place is watched before it is clicked.
    auto shown = redrawn(screen, *code_step, around(at.create_new));
    ASSERT_TRUE(shown) << screen.client_output();
    (void)screen.screenshot("road_character_list");

    // Creation: colour, name and class, talents. Each click brings a change on a still screen.
    const auto click_and_settle = [&](Point p) {
        // Compares with the picture from the step before and then replaces it. On failure `shown`
        // is empty, and the caller's assertion must end drive() before it is used again.
        shown = screen.click(p.x, p.y) ? redrawn(screen, *shown, kWholeScreen) : std::nullopt;
        return shown.has_value();
    };
    ASSERT_TRUE(click_and_settle(at.create_new)) << screen.client_output();
    ASSERT_TRUE(click_and_settle(at.swatch)) << screen.client_output();
    ASSERT_TRUE(click_and_settle(at.colour_next)) << screen.client_output();
    ASSERT_TRUE(screen.type("Arin"));
    // Takes a new baseline with the name in it; otherwise the typed letters would pass for the
    // answer to the click on the class.
    shown = screen.settle();
    ASSERT_TRUE(shown) << screen.client_output();
    ASSERT_TRUE(click_and_settle(at.mage)) << screen.client_output();
    (void)screen.screenshot("road_character_create");
    ASSERT_TRUE(click_and_settle(at.name_next)) << screen.client_output();
    // The inn that follows never stands still, so this click waits for its message instead.
    // `shown` keeps the talents step, against which the new scene is then compared.
    ASSERT_TRUE(screen.click(at.create.x, at.create.y));
    ASSERT_TRUE(wait_for_count<cm::CreateCharacter>(*conn)) << screen.client_output();

    // The inn: a short walk right, still on the portal field, then the interact key.
    ASSERT_TRUE(new_scene(screen, *shown)) << screen.client_output();
    (void)screen.screenshot("road_inn");
    ASSERT_TRUE(screen.run_tool({"xdotool", "keydown", "d"}));
    // The first Move is enough, which keeps the walk short and the hero on the field. The key is
    // released before the result is asserted, so a failure does not leave it held down.
    const bool walked = wait_for_count<cm::Move>(*conn);
    ASSERT_TRUE(screen.run_tool({"xdotool", "keyup", "d"}));
    ASSERT_TRUE(walked) << screen.client_output();
    ASSERT_TRUE(screen.key("space"));
    ASSERT_TRUE(wait_for_count<cm::Connect>(*conn)) << screen.client_output();

    // The shard: the dummy 60 units right of the hero, who stands at the window's centre. The
    // button is held until the attack comes, so the cursor has reached the dummy by then.
    const support::Rgb dummy_colour = support::drawn(cp::dummy_normal_color(0));
    // 640 + 60 = 700 puts the dummy at (700, 360). About half of the 20 × 20 square there must
    // have its colour.
    shown = screen.wait_for([&](const Screenshot& s) {
        return s.count_near(690, 350, 710, 370, dummy_colour, 6) >= 200;
    });
    ASSERT_TRUE(shown) << screen.client_output();
    (void)screen.screenshot("road_world");
    ASSERT_TRUE(screen.move_mouse(700, 360));
    ASSERT_TRUE(screen.mouse_down());
    const bool attacked = wait_for_count<cm::Attack>(*conn);
    ASSERT_TRUE(screen.mouse_up());
    ASSERT_TRUE(attacked) << screen.client_output();
    // With no settings file, 1 is still the key for Ability1; F takes its place only further down.
    ASSERT_TRUE(screen.key("1"));
    ASSERT_TRUE(wait_for_count<cm::UseAbility1>(*conn)) << screen.client_output();

    // The pause menu, its Settings, and Ability1 rebound to F. Each step waits until the button
    // clicked next has been drawn: a menu's button by its face, as the hero goes on moving behind
    // (the cursor kept off it, so that it shows its idle face); a button of the settings panel by
    // its change, as the panel stands still.
    const auto wait_face = [&](const Face& f) {
        shown = screen.wait_for(
            [&](const Screenshot& s) { return support::near(s.at(f.at.x, f.at.y), f.colour, 6); });
        return shown.has_value();
    };
    // Each call moves the baseline on, so three calls in a row at the rebind button see three
    // changes: the tab opening, the button waiting for a key, and the new key.
    const auto then_redrawn_at = [&](Point p) {
        shown = redrawn(screen, *shown, around(p));
        return shown.has_value();
    };
    ASSERT_TRUE(screen.move_mouse(4, 4));
    ASSERT_TRUE(screen.key("Escape"));
    ASSERT_TRUE(wait_face(at.world_settings)) << screen.client_output();
    (void)screen.screenshot("road_pause_world");
    ASSERT_TRUE(screen.click(at.world_settings.at.x, at.world_settings.at.y));
    ASSERT_TRUE(wait_face(at.keybinds_tab)) << screen.client_output();
    ASSERT_TRUE(screen.click(at.keybinds_tab.at.x, at.keybinds_tab.at.y));
    ASSERT_TRUE(then_redrawn_at(at.rebind_ability1)) << screen.client_output();
    ASSERT_TRUE(screen.click(at.rebind_ability1.x, at.rebind_ability1.y));
    ASSERT_TRUE(then_redrawn_at(at.rebind_ability1)) << screen.client_output();
    ASSERT_TRUE(screen.key("f"));
    // Polls for the full size, so a file that is missing or only partly written is not taken for
    // the result.
    ASSERT_TRUE(screen.wait_for([&](const Screenshot&) {
        return file_bytes(settings_file).size() == 119U;
    })) << screen.client_output();
    const auto bytes = file_bytes(settings_file);
    // The file has been read anew since the wait, so its size is asserted again before byte 12 is
    // indexed.
    ASSERT_EQ(bytes.size(), 119U) << screen.client_output();
    EXPECT_EQ(bytes[12], 0x19);
    ASSERT_TRUE(then_redrawn_at(at.rebind_ability1)) << screen.client_output();
    (void)screen.screenshot("road_settings");
    ASSERT_TRUE(screen.key("Escape"));
    // Only a difference is asked for here, not two equal pictures: with the panel gone, the moving
    // world may show in this place.
    ASSERT_TRUE(screen.wait_for([&](const Screenshot& s) {
        return !same_in(s, *shown, around(at.rebind_ability1));
    })) << screen.client_output();

    // A death, and back to the inn.
    conn->send(sm::PlayerDied{kAccount, "Bat"});
    // Looks for the death screen's red, blended over its dark background, and needs more than 50
    // such pixels in the area.
    shown = screen.wait_for([&](const Screenshot& s) {
        return s.count_near(500, 240, 780, 320,
                            support::drawn({0.85F, 0.2F, 0.18F, 1.0F}, {0.12F, 0.04F, 0.05F, 1.0F}),
                            30) > 50;
    });
    ASSERT_TRUE(shown) << screen.client_output();
    (void)screen.screenshot("road_death");
    ASSERT_TRUE(screen.click(at.return_to_inn.x, at.return_to_inn.y));
    ASSERT_TRUE(wait_for_count<cm::RespawnChoice>(*conn)) << screen.client_output();
    shown = new_scene(screen, *shown);
    ASSERT_TRUE(shown) << screen.client_output();

    // Quit from the pause menu in the inn: exit code 0 within a second, nothing more sent.
    ASSERT_TRUE(screen.move_mouse(4, 4));
    ASSERT_TRUE(screen.key("Escape"));
    ASSERT_TRUE(wait_face(at.inn_quit)) << screen.client_output();
    (void)screen.screenshot("road_pause_inn");
    const std::size_t before_quit = support::game_messages(*conn).size();
    // Taken before the click, so the time needed to send the click counts towards the second
    // allowed.
    const auto clicked = std::chrono::steady_clock::now();
    ASSERT_TRUE(screen.click(at.inn_quit.at.x, at.inn_quit.at.y));
    // Waits longer than the limit checked below: an exit after 1.5 s still gives its code and
    // fails on time alone.
    const std::optional<int> code = screen.wait_client_exit(2s);
    const auto took = std::chrono::steady_clock::now() - clicked;
    ASSERT_TRUE(code.has_value()) << screen.client_output();
    EXPECT_EQ(*code, 0);
    EXPECT_LT(took, 1s);
    // The connection must have closed before the messages are counted again, so that a late frame
    // is included.
    EXPECT_TRUE(conn->wait_closed(2s));
    EXPECT_EQ(support::game_messages(*conn).size(), before_quit) << "a frame after Quit";

    // Every frame the server received, in order: the moves of the walk come as one run.
    const auto all = support::game_messages(*conn);
    // Create, Move, Move, Move, Connect becomes Create, Move, Connect, so the indices below hold
    // for any length of walk. A Move after some other message starts a new entry and upsets the
    // count of ten.
    std::vector<common::ClientMsg> rest;
    for (const auto& m : all) {
        if (const auto* move = std::get_if<cm::Move>(&m)) {
            // Checked before the `continue`, so the moves left out of `rest` are tested too.
            // Walking right alone gives a direction of length 1.
            EXPECT_NEAR(std::hypot(move->dir_x, move->dir_y), 1.0F, 1e-4F);
            EXPECT_GT(move->dt, 0.0F);
            if (!rest.empty() && std::holds_alternative<cm::Move>(rest.back())) {
                continue;
            }
        }
        rest.push_back(m);
    }
    std::vector<std::string> names;
    names.reserve(rest.size());
    for (const auto& m : rest) {
        // The variant index of each message, printed if the count is wrong, shows which kinds came
        // and in what order.
        names.push_back(std::to_string(m.index()));
    }
    // Fatal, because the lines below index up to 9. It also rules out a second Attack from the
    // held button and any message sent by the settings menu.
    ASSERT_EQ(rest.size(), 10U) << ::testing::PrintToString(names);
    EXPECT_EQ(rest[0], common::ClientMsg{cm::Handshake{14}});
    EXPECT_EQ(rest[1], common::ClientMsg{cm::RequestLoginOtp{kAddress}});
    EXPECT_EQ(rest[2], (common::ClientMsg{cm::SubmitOtp{kAddress, "123456"}}));
    EXPECT_EQ(rest[3], common::ClientMsg{cm::RequestCharacterList{}});
    // Fatal as well: std::get throws if the message is of another type.
    ASSERT_TRUE(std::holds_alternative<cm::CreateCharacter>(rest[4]));
    EXPECT_EQ(std::get<cm::CreateCharacter>(rest[4]).name, "Arin");
    EXPECT_EQ(std::get<cm::CreateCharacter>(rest[4]).character_class, common::CharacterClass::Mage);
    EXPECT_TRUE(std::holds_alternative<cm::Move>(rest[5]));
    EXPECT_EQ(rest[6], common::ClientMsg{cm::Connect{1}});
    EXPECT_EQ(rest[7], common::ClientMsg{cm::Attack{kDummyId}});
    ASSERT_TRUE(std::holds_alternative<cm::UseAbility1>(rest[8]));
    EXPECT_EQ(rest[9], common::ClientMsg{cm::RespawnChoice{common::RespawnDestination::Inn}});
}

}  // namespace whole_road
