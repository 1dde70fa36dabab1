#pragma once

#include <cstdint>

#include "client/plugins/vocabulary.hpp"
#include "client/state.hpp"
#include "common/models.hpp"
#include "engine/app/prelude.hpp"
#include "engine/assets/assets.hpp"
#include "engine/render/sprite.hpp"

namespace client::plugins {

// An image cut into a grid of equal cells by an atlas layout. The image may still be loading (or
// never load); sprites made from it are drawn once it has arrived.
struct SheetHandles {
    engine::ImageHandle image;
    engine::AtlasLayoutHandle layout;
};

// Ground, border and decoration tiles: "sheet.png", 16 × 16 cells, 8 by 13.
struct TileSheet : SheetHandles {};
// Portal animations, one per row: "portals.png", 32 × 48 cells, 4 by 4.
struct PortalSheet : SheetHandles {};
// The bat; its first row is the flight loop: "bat.png", 32 × 32 cells, 4 by 4.
struct BatSheet : SheetHandles {};

struct GenderPair {
    engine::ImageHandle male;
    engine::ImageHandle female;
};

// One image per class and gender, all cut by one layout of 24 × 32 cells, 3 by 4. The second row
// (cells 3 to 5) is the attack, the third (cells 6 to 8) the idle loop.
struct HeroSheets {
    GenderPair warrior;
    GenderPair paladin;
    GenderPair mage;
    GenderPair archer;
    engine::AtlasLayoutHandle layout;

    [[nodiscard]] engine::ImageHandle image_for(common::CharacterClass character_class,
                                                common::Gender gender) const;
};

// Grid geometry of each sheet, in image points.
struct SheetGrid {
    float cell_width = 0.0F;
    float cell_height = 0.0F;
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
};
inline constexpr SheetGrid kTileGrid{16.0F, 16.0F, 8, 13};
inline constexpr SheetGrid kPortalGrid{32.0F, 48.0F, 4, 4};
inline constexpr SheetGrid kBatGrid{32.0F, 32.0F, 4, 4};
inline constexpr SheetGrid kHeroGrid{24.0F, 32.0F, 3, 4};

// First cell of the hero's idle loop and of its attack.
inline constexpr std::uint32_t kHeroIdleCell = 6;
inline constexpr std::uint32_t kHeroAttackCell = 3;

// A hero sprite's walk through cells 6, 7, 8.
struct HeroAnimation {
    engine::Timer timer = engine::Timer::repeating(0.28F);
    std::uint64_t frame = 0;
};

// A bat sprite's flight through cells 0 to 3.
struct BatAnimation {
    engine::Timer timer = engine::Timer::repeating(0.12F);
    std::uint64_t frame = 0;
};

// What a sheet sprite is spawned with: commands.spawn(b.sprite, b.transform, b.visibility, ...).
struct SheetSpriteBundle {
    engine::Sprite sprite;
    engine::Transform transform;
    engine::Visibility visibility = engine::Visibility::Inherited;
};

// One cell of `sheet` at `translation`, untinted, at its own size times 2 (a 16-point tile covers
// 32 world units), centred.
[[nodiscard]] SheetSpriteBundle tile_sprite(const SheetHandles& sheet, std::uint32_t cell,
                                            engine::Vec3 translation);

// Start-up: asks for the tile, portal, bat and hero images and inserts their sheet resources.
void load_sheet(engine::Commands commands, engine::Res<engine::AssetServer> assets,
                engine::ResMut<engine::AtlasLayouts> layouts);

// Step every hero sprite's loop; at most one cell per frame, whatever the frame time. While the
// attack animation plays in the world, the local hero is left to it.
void tick_hero_animation(engine::Res<engine::Time> time, engine::State<GameState> state,
                         engine::Option<engine::Res<AttackAnimTimer>> attack_anim,
                         engine::Query<engine::Entity, HeroAnimation&, engine::Sprite&> heroes,
                         engine::Query<engine::Entity, engine::With<LocalPlayer>> local_players);
// Step every bat sprite's loop the same way.
void tick_bat_animation(engine::Res<engine::Time> time,
                        engine::Query<BatAnimation&, engine::Sprite&> bats);

namespace labels {
// The hero and bat loops. The world's chain places them between its hit flash and its attack
// cooldown: `.before(labels::kSpriteAnimation)` and `.after(labels::kSpriteAnimation)`.
inline constexpr const char* kSpriteAnimation = "client::sprite_animation";
}  // namespace labels

// Loads the sheets at start-up and steps the hero loop in every state and the bat loop in the
// world.
struct SpritesheetPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::plugins
