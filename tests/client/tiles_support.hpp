#pragma once

// A headless world with the sheets of the probe pack whose images arrive only when the test says
// so, the shard ground and the wilds, entered and left through server messages.

#include <filesystem>
#include <map>
#include <vector>

#include "client/plugins/spritesheet.hpp"
#include "client/plugins/tiles.hpp"
#include "client/plugins/wilds.hpp"
#include "tests/client/world_support.hpp"
#include "tests/support/sheets.hpp"

namespace tiles_test {

using namespace world_test;
using client::plugins::TileSheet;
using client::plugins::TilesSpawned;
using client::plugins::WildsDiscovered;
using client::plugins::WildsTile;
using client::plugins::WorldTile;

class GroundApp : public WorldApp {
  protected:
    // The folder the sheets are loaded from.
    virtual std::filesystem::path asset_dir() { return support::probe_asset_dir(); }

    void SetUp() override {
        support::use_assets(app_, asset_dir());
        app_.init_resource<engine::AtlasLayouts>();
        // As the client adds them: the sheets and the ground before the world, the wilds after.
        app_.add_plugins(client::plugins::SpritesheetPlugin{}, client::plugins::TilePlugin{});
        WorldApp::SetUp();
        app_.add_plugins(client::plugins::WildsPlugin{});
    }

    // The images asked for so far finish loading (nothing loads them on its own here).
    void load_images() { (void)world().resource<engine::AssetServer>().process_pending(); }

    // A world snapshot of this shard with the local player at server position (x, y), and the
    // frame in which the state changes.
    void enter(std::uint8_t shard, float x = 480, float y = 480,
               std::vector<common::ZonePortal> portals = {}) {
        msg::WorldSnapshot s;
        s.state.shard_id = shard;
        s.state.players = {player(kLocalId, x, y)};
        s.state.portals = std::move(portals);
        frame({s});
        app_.update();
        ASSERT_EQ(state(), GameState::InWorld);
    }
    // A second snapshot while in the world: only the shard and the portals change.
    void change_shard(std::uint8_t shard) {
        frame({world_snapshot({player(kLocalId, 480, 480)}, shard)});
    }
    // To the inn and its scene.
    void leave_for_inn() {
        frame({msg::InnSnapshot{}});
        app_.update();
        ASSERT_EQ(state(), GameState::InInn);
    }
    // The local player jumps to server position (x, y); the new tile counts from the next system
    // that looks.
    void teleport(float x, float y) { send(msg::PlayerTeleported{kLocalId, x, y, 0}); }

    template <class Marker>
    std::size_t count() {
        return world().query<Entity, engine::With<Marker>>().count();
    }
    // How many entities with Marker show each cell of the tile sheet.
    template <class Marker>
    std::map<std::uint32_t, int> cells() {
        std::map<std::uint32_t, int> out;
        for (const engine::Sprite& s :
             world().query<const engine::Sprite&, engine::With<Marker>>()) {
            ++out[s.texture_atlas ? s.texture_atlas->index : 9999];
        }
        return out;
    }
    const TileSheet& tile_sheet() { return world().resource<TileSheet>(); }
    bool tiles_spawned() { return world().resource<TilesSpawned>().spawned; }
    const WildsDiscovered& discovered() { return world().resource<WildsDiscovered>(); }
};

}  // namespace tiles_test
