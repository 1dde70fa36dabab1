/*
 * Loads the sheet images at start-up, pairs each with an atlas layout, and then walks hero and bat
 * sprites through their loop cells. load_sheet publishes the handles as resources; image_for and
 * tile_sprite turn such handles into what a spawner needs. The animation state sits on the
 * sprite's own entity as a timer and a frame counter, so sprites spawned at different moments stay
 * out of step. Both tick systems leave the stepping to step_loop and differ in the sprites they
 * skip, the loop length and the first cell.
 */
#include "client/plugins/spritesheet.hpp"

namespace client::plugins {

using engine::Commands;
using engine::Res;
using engine::ResMut;

namespace {

// Adds a new layout on each call, so it is called once per sheet and the handle is shared from
// there.
engine::AtlasLayoutHandle add_layout(engine::AtlasLayouts& layouts, const SheetGrid& grid) {
    return layouts.add(engine::TextureAtlasLayout::from_grid(
        engine::Vec2{grid.cell_width, grid.cell_height}, grid.columns, grid.rows));
}

// Advances one loop; the cell moves only when a period ended, and by one step however many ended.
// The sprite is written only on a step, so watchers of it see no change between steps.
template <class Animation>
void step_loop(Animation& anim, const engine::Mut<engine::Sprite>& sprite, float delta,
               std::uint64_t frames, std::uint32_t first_cell) {
    // The timer is ticked before the early return, so frames shorter than a period still add up.
    // With a 0.12 s period, a frame of 0.30 s ends two periods but moves one cell.
    if (!anim.timer.tick(delta).just_finished()) {
        return;
    }
    // Keeps frame within 0 to frames - 1, so frames must not be zero. In the hero loop frame 2
    // becomes (2 + 1) % 3 = 0, and the index goes from 8 back to 6.
    anim.frame = (anim.frame + 1) % frames;
    // The sprite must have an atlas here; both callers skip those without one before calling.
    sprite->texture_atlas->index = first_cell + static_cast<std::uint32_t>(anim.frame);
}

}  // namespace

engine::ImageHandle HeroSheets::image_for(common::CharacterClass character_class,
                                          common::Gender gender) const {
    // The switch has no default, so this start value keeps the pointer valid for a class outside
    // the four cases.
    const GenderPair* pair = &warrior;
    switch (character_class) {
        case common::CharacterClass::Warrior:
            pair = &warrior;
            break;
        case common::CharacterClass::Paladin:
            pair = &paladin;
            break;
        case common::CharacterClass::Mage:
            pair = &mage;
            break;
        case common::CharacterClass::Archer:
            pair = &archer;
            break;
    }
    return gender == common::Gender::Female ? pair->female : pair->male;
}

// Cells count from 0 along each row. The number is not checked against the grid here; for the tile
// sheet the last one is 8 * 13 - 1 = 103.
SheetSpriteBundle tile_sprite(const SheetHandles& sheet, std::uint32_t cell,
                              engine::Vec3 translation) {
    SheetSpriteBundle bundle;
    bundle.sprite.image = sheet.image;
    bundle.sprite.color = engine::colors::kWhite;
    bundle.sprite.texture_atlas = engine::TextureAtlas{sheet.layout, cell};
    bundle.transform = engine::Transform::from_translation(translation).with_scale(2.0F);
    return bundle;
}

void load_sheet(Commands commands, Res<engine::AssetServer> assets,
                ResMut<engine::AtlasLayouts> layouts) {
    const engine::ImageHandle tiles = assets->load("sheet.png");
    // The inner braces fill the SheetHandles base, the outer ones the sheet type derived from it.
    commands.insert_resource(TileSheet{{tiles, add_layout(*layouts, kTileGrid)}});

    const engine::ImageHandle portals = assets->load("portals.png");
    commands.insert_resource(PortalSheet{{portals, add_layout(*layouts, kPortalGrid)}});

    const engine::ImageHandle bat = assets->load("bat.png");
    commands.insert_resource(BatSheet{{bat, add_layout(*layouts, kBatGrid)}});

    HeroSheets heroes;
    // One layout serves all eight hero images, so every one of them must keep the same grid.
    heroes.layout = add_layout(*layouts, kHeroGrid);
    // Braced lists evaluate left to right: the images are asked for in this order.
    heroes.warrior = {assets->load("warrior_m.png"), assets->load("warrior_f.png")};
    heroes.paladin = {assets->load("paladin_m.png"), assets->load("paladin_f.png")};
    heroes.mage = {assets->load("mage_m.png"), assets->load("mage_f.png")};
    heroes.archer = {assets->load("archer_m.png"), assets->load("archer_f.png")};
    commands.insert_resource(heroes);
}

void tick_hero_animation(Res<engine::Time> time, engine::State<GameState> state,
                         engine::Option<Res<AttackAnimTimer>> attack_anim,
                         engine::Query<engine::Entity, HeroAnimation&, engine::Sprite&> heroes,
                         engine::Query<engine::Entity, engine::With<LocalPlayer>> local_players) {
    const float delta = time->delta_secs();
    // The attack frames play only in the world; a timer standing still elsewhere holds nothing.
    const bool attacking =
        state.get() == GameState::InWorld && attack_anim && (*attack_anim)->active;
    for (auto [entity, anim, sprite] : heroes) {
        // The atlas test guards the dereference in step_loop. Skipping the local hero also leaves
        // its timer unticked, so its idle loop resumes at the frame where it stopped.
        if (!sprite.read().texture_atlas || (attacking && local_players.get(entity).has_value())) {
            continue;
        }
        step_loop(*anim, sprite, delta, 3, kHeroIdleCell);
    }
}

void tick_bat_animation(Res<engine::Time> time,
                        engine::Query<BatAnimation&, engine::Sprite&> bats) {
    const float delta = time->delta_secs();
    for (auto [anim, sprite] : bats) {
        if (!sprite.read().texture_atlas) {
            continue;
        }
        step_loop(*anim, sprite, delta, 4, 0);
    }
}

void SpritesheetPlugin::build(engine::App& app) const {
    app.add_systems(engine::Startup, load_sheet);
    // The run condition belongs to the bat system alone, so the hero loop still runs when it
    // fails. The label covers both, which lets other systems order themselves around the pair.
    app.add_systems(engine::Update,
                    engine::chain(engine::system<tick_bat_animation>().run_if(in_world()),
                                  engine::system<tick_hero_animation>())
                        .label(labels::kSpriteAnimation));
}

}  // namespace client::plugins
