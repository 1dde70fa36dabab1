#include "client/plugins/inn.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "client/net.hpp"
#include "client/refusals.hpp"
#include "client/ui_kit.hpp"

namespace client::plugins {

namespace inn {

namespace tile = common::tile;

// ---- the layout --------------------------------------------------------------------------------

bool layout_complete(const common::InnLayout& layout) {
    return static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height) ==
           layout.tiles.size();
}

const common::InnTileKind* tile_at(const common::InnLayout& layout, std::uint64_t column,
                                   std::uint64_t row) {
    if (column >= layout.width || row >= layout.height || !layout_complete(layout)) {
        return nullptr;
    }
    return &layout.tiles[row * layout.width + column];
}

float floor_shade(std::uint32_t column, std::uint32_t row) {
    const std::uint32_t step = ((31U * column) ^ (17U * row)) % 5U;
    return 0.3F + 0.015F * static_cast<float>(step);
}

engine::Color floor_color(std::uint32_t column, std::uint32_t row) {
    const float s = floor_shade(column, row);
    return {s, 0.72F * s, 0.46F * s, 1.0F};
}

std::uint32_t portal_sheet_row(std::uint8_t world_id) {
    switch (world_id) {
        case 2:
            return 1;
        case 3:
            return 2;
        case 4:
        case 5:
        case 6:
            return 3;
        default:
            return 0;
    }
}

namespace {

// Inn sheet cells.
constexpr std::uint32_t kWallCell = 33;
constexpr std::uint32_t kDoorCell = 54;
constexpr std::uint32_t kDoorBelowDoorCell = 70;
constexpr std::array<std::uint32_t, 4> kDecorationCells{135, 183, 185, 154};
constexpr std::uint32_t kCounterRightEnd = 165;
constexpr std::uint32_t kCounterMiddle = 164;
constexpr std::uint32_t kCounterLeftEnd = 163;
constexpr std::uint32_t kChestCell = 190;
constexpr std::array<std::uint64_t, 6> kPortalColumns{3, 9, 15, 21, 27, 33};

template <class Kind>
bool is(const common::InnTileKind* kind) {
    return kind != nullptr && std::holds_alternative<Kind>(*kind);
}

// A position of the scene from a server position; a coordinate the server left unusable counts
// as 0.
engine::Vec2 scene_position(float x, float y) {
    return {(std::isfinite(x) ? x : 0.0F) - kOffsetX, (std::isfinite(y) ? y : 0.0F) - kOffsetY};
}

bool finite(float x, float y) { return std::isfinite(x) && std::isfinite(y); }

// The pick among four that the tile's position makes: (c XOR 3r) AND 3.
std::uint32_t variant_of(std::uint32_t column, std::uint32_t row) {
    return (column ^ (3U * row)) & 3U;
}

std::uint32_t counter_cell(const common::InnLayout& layout, std::uint32_t column,
                           std::uint32_t row) {
    const bool left = column > 0 && is<tile::Counter>(tile_at(layout, column - 1ULL, row));
    const bool right = is<tile::Counter>(tile_at(layout, column + 1ULL, row));
    if (left == right) {
        return kCounterMiddle;
    }
    return left ? kCounterRightEnd : kCounterLeftEnd;
}

// Spawns the pieces of tiles and keeps their entities in `spawned`.
struct Ground {
    engine::Commands& commands;
    const InnSheet& inn_sheet;
    const PortalSheet& portal_sheet;
    std::vector<engine::Entity>& spawned;

    void square(engine::Vec2 at, engine::Color color) const {
        spawned.push_back(
            commands
                .spawn(engine::Sprite{{}, color, engine::Vec2{kTileSize, kTileSize}, std::nullopt},
                       engine::Transform::from_xyz(at.x, at.y, 0.0F), engine::Visibility::Inherited,
                       InnRoot{})
                .id());
    }
    void cell(engine::Vec2 at, float z, std::uint32_t index) const {
        spawned.push_back(
            commands
                .spawn(engine::Sprite{inn_sheet.image, engine::colors::kWhite, std::nullopt,
                                      engine::TextureAtlas{inn_sheet.layout, index}},
                       engine::Transform::from_xyz(at.x, at.y, z), engine::Visibility::Inherited,
                       InnRoot{})
                .id());
    }
    void portal(std::uint32_t column, std::uint32_t row, std::uint8_t world_id) const {
        const std::uint32_t sheet_row = portal_sheet_row(world_id);
        spawned.push_back(
            commands
                .spawn(
                    engine::Sprite{portal_sheet.image, engine::colors::kWhite, std::nullopt,
                                   engine::TextureAtlas{portal_sheet.layout, 4 * sheet_row}},
                    engine::Transform::from_xyz(kTileSize * static_cast<float>(column) - 800.0F,
                                                kTileSize * static_cast<float>(row) - 576.0F, 1.0F)
                        .with_scale(2.0F),
                    engine::Visibility::Inherited,
                    AnimatedPortal{engine::Timer::repeating(0.18F), 0, sheet_row}, InnRoot{})
                .id());
    }

    void tile_of(const common::InnLayout& layout, std::uint32_t c, std::uint32_t r) const {
        const common::InnTileKind& kind = *tile_at(layout, c, r);
        const engine::Vec2 at{kTileSize * static_cast<float>(c) - 816.0F,
                              kTileSize * static_cast<float>(r) - 560.0F};
        std::visit(
            [&](const auto& t) {
                using T = std::decay_t<decltype(t)>;
                if constexpr (std::is_same_v<T, tile::Void>) {
                    square(at, kVoidColor);
                } else if constexpr (std::is_same_v<T, tile::Floor>) {
                    square(at, floor_color(c, r));
                } else if constexpr (std::is_same_v<T, tile::Wall>) {
                    cell(at, 0.0F, kWallCell + variant_of(c, r));
                } else if constexpr (std::is_same_v<T, tile::Door>) {
                    square(at, floor_color(c, r));
                    const bool door_above = is<tile::Door>(tile_at(layout, c, r + 1ULL));
                    cell(at, 1.0F, door_above ? kDoorBelowDoorCell : kDoorCell);
                } else if constexpr (std::is_same_v<T, tile::Portal>) {
                    square(at, floor_color(c, r));
                    if (r == kPortalRow && std::find(kPortalColumns.begin(), kPortalColumns.end(),
                                                     c) != kPortalColumns.end()) {
                        portal(c, r, t.world_id);
                    }
                } else if constexpr (std::is_same_v<T, tile::Decoration>) {
                    // Furniture is drawn on transparency, over the floor.
                    square(at, floor_color(c, r));
                    cell(at, 1.0F, kDecorationCells[variant_of(c, r)]);
                } else if constexpr (std::is_same_v<T, tile::Spawn>) {
                    square(at, kSpawnColor);
                } else if constexpr (std::is_same_v<T, tile::Counter>) {
                    square(at, floor_color(c, r));
                    cell(at, 1.0F, counter_cell(layout, c, r));
                } else if constexpr (std::is_same_v<T, tile::Chest>) {
                    square(at, floor_color(c, r));
                    cell(at, 1.0F, kChestCell);
                }
            },
            kind);
    }
};

// ---- the ground around the camera -------------------------------------------------------------

std::uint64_t block_key(std::uint64_t column, std::uint64_t row) { return (row << 32U) | column; }

// The blocks of a layout that a square of half side `half` around `centre` (scene position)
// touches; empty when it lies outside the layout or the centre is unusable.
InnGround::Range blocks_near(const common::InnLayout& layout, engine::Vec2 centre, double half) {
    InnGround::Range range;
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || layout.width == 0 ||
        layout.height == 0) {
        return range;
    }
    const double block = static_cast<double>(kTileSize) * kGroundBlock;
    // Block b covers scene x from b × block − 832 up to the next block.
    const auto span = [&](double at, double offset, std::uint32_t tiles, std::uint64_t& first,
                          std::uint64_t& last) {
        const double last_block = std::ceil(static_cast<double>(tiles) / kGroundBlock) - 1.0;
        const double lo = std::floor((at + offset - half) / block);
        const double hi = std::floor((at + offset + half) / block);
        if (hi < 0.0 || lo > last_block) {
            return false;
        }
        first = static_cast<std::uint64_t>(std::max(lo, 0.0));
        last = static_cast<std::uint64_t>(std::min(hi, last_block));
        return true;
    };
    InnGround::Range r;
    if (!span(centre.x, kOffsetX, layout.width, r.first_column, r.last_column) ||
        !span(centre.y, kOffsetY, layout.height, r.first_row, r.last_row)) {
        return range;
    }
    return r;
}

bool contains(const InnGround::Range& r, std::uint64_t column, std::uint64_t row) {
    return column >= r.first_column && column <= r.last_column && row >= r.first_row &&
           row <= r.last_row;
}

// Spawns the blocks near `centre` that do not stand yet and removes those farther than the
// margin beyond. The view reaches half the window's diagonal from the camera, whatever its turn.
void update_ground(engine::Commands& commands, InnGround& ground, const InnSheet& inn_sheet,
                   const PortalSheet& portal_sheet, const engine::Window* window,
                   engine::Vec2 centre) {
    const common::InnLayout& l = ground.layout;
    if (!layout_complete(l)) {
        return;
    }
    const double width = window != nullptr ? window->width : engine::Window{}.width;
    const double height = window != nullptr ? window->height : engine::Window{}.height;
    const double view = std::sqrt(width * width + height * height) / 2.0;
    const InnGround::Range wanted = blocks_near(l, centre, view + kGroundMargin);
    if (wanted == ground.wanted) {
        return;
    }
    ground.wanted = wanted;
    const InnGround::Range kept = blocks_near(l, centre, view + 2.0 * kGroundMargin);
    for (auto it = ground.blocks.begin(); it != ground.blocks.end();) {
        if (contains(kept, it->first & 0xFFFFFFFFU, it->first >> 32U)) {
            ++it;
            continue;
        }
        for (const engine::Entity e : it->second) {
            commands.entity(e).despawn();
        }
        it = ground.blocks.erase(it);
    }
    if (wanted.first_column > wanted.last_column) {
        return;
    }
    for (std::uint64_t br = wanted.first_row; br <= wanted.last_row; ++br) {
        for (std::uint64_t bc = wanted.first_column; bc <= wanted.last_column; ++bc) {
            const auto [slot, fresh] = ground.blocks.try_emplace(block_key(bc, br));
            if (!fresh) {
                continue;
            }
            const Ground pieces{commands, inn_sheet, portal_sheet, slot->second};
            const std::uint64_t row_end =
                std::min<std::uint64_t>((br + 1) * kGroundBlock, l.height);
            const std::uint64_t column_end =
                std::min<std::uint64_t>((bc + 1) * kGroundBlock, l.width);
            for (std::uint64_t r = br * kGroundBlock; r < row_end; ++r) {
                for (std::uint64_t c = bc * kGroundBlock; c < column_end; ++c) {
                    pieces.tile_of(l, static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(r));
                }
            }
        }
    }
}

// Where the view is: the camera's place, or the local player's while there is no single camera.
template <class Cameras>
engine::Vec2 view_centre(Cameras& cameras, engine::Vec2 otherwise) {
    const engine::Transform* camera = cameras.single();
    return camera != nullptr ? camera->translation.xy() : otherwise;
}

// The sprite of a player: the hero (lightened tint, idle cell, scale 1.25) or the plain square,
// with its label and the label's shadow.
engine::EntityCommands spawn_inn_player(engine::Commands& commands, const HeroSheets* hero_sheets,
                                        common::CharacterClass character_class,
                                        common::Gender gender, engine::Color color, engine::Vec3 at,
                                        const std::string& label) {
    engine::Sprite sprite;
    float k = 1.0F;
    if (hero_sheets != nullptr) {
        const auto lighten = [](float c) { return 1.0F - kHeroTintShare + kHeroTintShare * c; };
        sprite.image = hero_sheets->image_for(character_class, gender);
        sprite.color = {lighten(color.r), lighten(color.g), lighten(color.b), 1.0F};
        sprite.texture_atlas = engine::TextureAtlas{hero_sheets->layout, kHeroIdleCell};
        k = kHeroSpriteScale;
    } else {
        sprite.color = color.with_alpha(1.0F);
        sprite.custom_size = engine::Vec2{kPlayerSquareSize, kPlayerSquareSize};
    }
    engine::EntityCommands e = commands.spawn(
        std::move(sprite), engine::Transform::from_xyz(at.x, at.y, at.z).with_scale(k),
        engine::Visibility::Inherited, InnRoot{});
    if (hero_sheets != nullptr) {
        e.insert(HeroAnimation{});
    }
    const std::string text = cut_label(label);
    const engine::Vec3 inverse{1.0F / k, 1.0F / k, 1.0F / k};
    e.with_children([&](engine::ChildBuilder& children) {
        children.spawn(engine::Text2d{text, kLabelFontSize, kLabelShadowColor},
                       engine::Transform{{1.0F / k, -29.0F / k, 0.2F}, 0.0F, inverse});
        children.spawn(engine::Text2d{text, kLabelFontSize, color.with_alpha(1.0F)},
                       engine::Transform{{0.0F, -28.0F / k, 0.3F}, 0.0F, inverse});
    });
    return e;
}

// ---- the HUD -----------------------------------------------------------------------------------

constexpr engine::Color kTopBarColor{0.05F, 0.03F, 0.01F, 0.88F};
constexpr engine::Color kPortalsTitleColor{0.65F, 0.5F, 0.25F, 1.0F};
constexpr engine::Color kSeparatorColor{0.45F, 0.32F, 0.15F, 0.6F};
constexpr engine::Color kTrainingColor{0.28F, 0.28F, 0.28F, 1.0F};
constexpr engine::Color kTrainingTextColor{0.8F, 0.8F, 0.8F, 1.0F};
constexpr engine::Color kNoticeColor{1.0F, 0.55F, 0.25F, 1.0F};
constexpr engine::Color kHelpBarColor{0.02F, 0.02F, 0.02F, 0.82F};
constexpr engine::Color kHelpTextColor{0.38F, 0.38F, 0.38F, 1.0F};
constexpr engine::Color kConnectedColor{0.4F, 0.7F, 0.45F, 1.0F};
constexpr engine::Color kDisconnectedColor{0.85F, 0.35F, 0.15F, 1.0F};
constexpr const char* kInitialStats = "-- fps  --ms  Connecting...";
// The room the network line takes at the top bar's right, its 12 from the edge included.
constexpr float kStatsRoom = 180.0F;
constexpr std::uint32_t kWildsLevel = 5;

struct PortalButtonLook {
    std::uint8_t world_id;
    const char* label;
    engine::Color background;
};
const std::array<PortalButtonLook, 6> kWorldButtons{{
    {1, "World 1 - Blue", {0.15F, 0.45F, 0.9F, 1.0F}},
    {2, "World 2 - Red", {0.8F, 0.18F, 0.18F, 1.0F}},
    {3, "World 3 - Gold", {0.7F, 0.5F, 0.05F, 1.0F}},
    {4, "World 4 - Gray", {0.38F, 0.38F, 0.43F, 1.0F}},
    {5, "World 5 - Gray", {0.3F, 0.3F, 0.36F, 1.0F}},
    {6, "", {0.1F, 0.32F, 0.14F, 1.0F}},
}};

void portal_button(engine::ChildBuilder& bar, std::uint8_t world_id, const std::string& label,
                   engine::Color background, engine::Color text_color, float margin_right) {
    kit::button(bar,
                {.layout = {.margin = kit::Edges::right(margin_right),
                            .padding = {12.0F, 5.0F},
                            .background = background},
                 .label = label,
                 .text = {.size = 12.0F, .color = text_color}},
                PortalBtn{world_id});
}

void spawn_inn_hud(engine::Commands& commands) {
    kit::panel(commands,
               {.width = kit::percent(100.0F),
                .height = kit::percent(100.0F),
                .flex_direction = engine::FlexDirection::Column,
                .justify_content = engine::JustifyContent::SpaceBetween},
               InnHud{})
        .with_children([&](engine::ChildBuilder& hud) {
            // The network line lies over the bar's right padding: the buttons keep clear of it on
            // both sides, so they stay centred, and wrap onto another line where the zoom makes
            // them wider than the room left.
            kit::panel(hud, {.padding = {8.0F + kStatsRoom, 8.0F},
                             .flex_wrap = engine::FlexWrap::Wrap,
                             .justify_content = engine::JustifyContent::Center,
                             .align_items = engine::AlignItems::Center,
                             .row_gap = 6.0F,
                             .column_gap = 6.0F,
                             .background = kTopBarColor})
                .with_children([&](engine::ChildBuilder& bar) {
                    kit::label(bar, "PORTALS", {.size = 12.0F, .color = kPortalsTitleColor});
                    kit::panel(bar, {.width = 1.0F,
                                     .height = 20.0F,
                                     .margin = kit::Edges::horizontal(6.0F),
                                     .background = kSeparatorColor});
                    portal_button(bar, 0, "Training", kTrainingColor, kTrainingTextColor, 6.0F);
                    for (const PortalButtonLook& b : kWorldButtons) {
                        const std::string label = b.world_id == 6
                                                      ? fmt::format("Wilds - Lv.{}", kWildsLevel)
                                                      : std::string(b.label);
                        portal_button(bar, b.world_id, label, b.background, engine::colors::kWhite,
                                      4.0F);
                    }
                    bar.spawn(
                        kit::node(
                            {.position_type = engine::PositionType::Absolute, .right = 12.0F}),
                        kit::text(kInitialStats, {.size = 11.0F, .color = kDisconnectedColor}),
                        StatsText{});
                });
            // Just below the bar: 44 from the top while the buttons take one line.
            kit::panel(hud, {.width = kit::percent(100.0F),
                             .margin = kit::Edges::top(3.0F),
                             .justify_content = engine::JustifyContent::Center})
                .with_children([](engine::ChildBuilder& row) {
                    kit::label(row, "", {.size = 14.0F, .color = kNoticeColor}, PortalNoticeText{});
                });
            kit::panel(hud, {.flex_grow = 1.0F});
            kit::panel(hud, {.padding = 6.0F, .column_gap = 20.0F, .background = kHelpBarColor})
                .with_children([](engine::ChildBuilder& bar) {
                    for (const char* line :
                         {"[w][a][s][d] - Move", "Hold Right Mouse to rotate camera",
                          "Press [space] while on or near a portal to enter that world.",
                          "[Esc] - Menu"}) {
                        kit::label(bar, line, {.size = 12.0F, .color = kHelpTextColor});
                    }
                });
        });
}

}  // namespace

// ---- the scene ---------------------------------------------------------------------------------

engine::Entity spawn_player_sprite(engine::Commands& commands, const HeroSheets* hero_sheets,
                                   common::CharacterClass character_class, common::Gender gender,
                                   engine::Color color, engine::Vec3 at, const std::string& label,
                                   std::uint64_t id) {
    return spawn_inn_player(commands, hero_sheets, character_class, gender, color, at, label)
        .insert(InnRemotePlayer{id})
        .id();
}

void setup_inn(engine::Commands commands, engine::Res<CurrentInnLayout> layout,
               engine::Res<LocalCharacter> character, engine::Res<InnSheet> inn_sheet,
               engine::Res<PortalSheet> portal_sheet,
               engine::Option<engine::Res<HeroSheets>> hero_sheets,
               engine::ResMut<PendingInnRoster> roster, engine::Res<engine::Time> time,
               engine::Local<RefusalLog> refused, engine::ResMut<InnGround> ground,
               engine::Option<engine::Res<engine::Window>> window,
               engine::Query<const engine::Transform&, engine::With<GameCamera>> cameras) {
    const common::InnLayout& l = layout->layout;
    const engine::Vec2 at = scene_position(character->x, character->y);
    *ground = InnGround{};
    if (layout_complete(l)) {
        ground->layout = l;
        update_ground(commands, *ground, *inn_sheet, *portal_sheet,
                      window ? &(*window).get() : nullptr, view_centre(cameras, at));
    } else {
        net_log()->warn("inn: a {}x{} layout with {} tiles is not drawn", l.width, l.height,
                        l.tiles.size());
    }

    const HeroSheets* sheets = hero_sheets ? &(*hero_sheets).get() : nullptr;
    spawn_inn_player(commands, sheets, character->character_class, character->gender,
                     player_color(character->color), engine::Vec3{at.x, at.y, 2.0F},
                     character->display_name())
        .insert(LocalPlayer{});

    const std::vector<common::PlayerSnapshot> players = std::move(roster->players);
    refused->add(roster->beyond_cap);
    roster->players.clear();
    roster->beyond_cap = 0;
    // The local player takes one of the places.
    std::size_t shown = 1;
    for (const common::PlayerSnapshot& p : players) {
        if (!finite(p.x, p.y)) {
            continue;
        }
        if (shown >= kMaxPlayers) {
            refused->add();
            continue;
        }
        ++shown;
        spawn_player_sprite(commands, sheets, p.character_class, p.gender, player_color(p.color),
                            engine::Vec3{p.x - kOffsetX, p.y - kOffsetY, 2.0F}, p.name, p.id);
    }
    refused->report(time->elapsed_secs_f64(), "inn", "players", kMaxPlayers);

    spawn_inn_hud(commands);
}

void stream_inn_ground(engine::Commands commands, engine::ResMut<InnGround> ground,
                       engine::Res<InnSheet> inn_sheet, engine::Res<PortalSheet> portal_sheet,
                       engine::Option<engine::Res<engine::Window>> window,
                       engine::Query<const engine::Transform&, engine::With<GameCamera>> cameras) {
    const engine::Transform* camera = cameras.single();
    if (camera == nullptr) {
        return;
    }
    // Only a camera that crossed into other blocks changes the ground.
    update_ground(commands, ground.bypass_change_detection(), *inn_sheet, *portal_sheet,
                  window ? &(*window).get() : nullptr, camera->translation.xy());
}

void cleanup_inn(engine::ResMut<InnGround> ground,
                 engine::Query<engine::Entity, engine::With<InnRoot>> scene,
                 engine::Query<engine::Entity, engine::With<InnHud>> huds,
                 engine::Commands commands) {
    *ground = InnGround{};
    for (const engine::Entity e : scene) {
        commands.entity(e).despawn_recursive();
    }
    for (const engine::Entity e : huds) {
        commands.entity(e).despawn_recursive();
    }
}

// ---- movement ----------------------------------------------------------------------------------

namespace {

// floor(v / 32) as an unsigned 32-bit index: negative and NaN give 0, too large the largest.
std::uint32_t tile_index(float v) {
    const double t = std::floor(static_cast<double>(v) / kTileSize);
    if (!(t > 0.0)) {
        return 0;
    }
    if (t >= 4294967295.0) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(t);
}

bool walkable(const common::InnLayout& layout, engine::Vec2 server) {
    const common::InnTileKind* kind = tile_at(layout, tile_index(server.x), tile_index(server.y));
    return kind != nullptr && !std::holds_alternative<tile::Wall>(*kind) &&
           !std::holds_alternative<tile::Chest>(*kind);
}

}  // namespace

void predict_local_movement(engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
                            engine::Res<engine::Time> time,
                            engine::Query<const GameCamera&> cameras,
                            engine::Option<engine::Res<CurrentInnLayout>> layout,
                            engine::Option<engine::Res<LocalPlayerDead>> dead,
                            engine::Res<AutoRun> auto_run, engine::Res<RebindingAction> rebinding,
                            engine::Res<HudEditMode> edit, LocalSpriteQuery local) {
    if (rebinding->action.has_value() || edit->active) {
        return;
    }
    if (dead && (*dead)->dead) {
        return;
    }
    engine::Mut<engine::Transform> transform = local.single();
    if (!transform) {
        return;
    }
    const engine::Vec2 input = movement_input(*keys, auto_run->on);
    const float length = input.length();
    if (length < 0.001F) {
        return;
    }
    const GameCamera* camera = cameras.single();
    const float yaw = camera != nullptr ? radians(camera->yaw_deg) : 0.0F;
    const engine::Vec2 n{input.x / length, input.y / length};
    const engine::Vec2 d{n.x * std::cos(yaw) - n.y * std::sin(yaw),
                         n.x * std::sin(yaw) + n.y * std::cos(yaw)};
    const float step = kWalkSpeed * time->delta_secs();

    const engine::Vec3 t = transform.read().translation;
    const engine::Vec2 p{t.x + kOffsetX, t.y + kOffsetY};
    const engine::Vec2 c{std::clamp(p.x + step * d.x, 0.0F, kMaxX),
                         std::clamp(p.y + step * d.y, 0.0F, kMaxY)};
    // Without a layout (the inn was entered before any) nothing is free.
    const auto free = [&](engine::Vec2 at) { return layout && walkable((*layout)->layout, at); };
    engine::Vec2 next = p;
    if (free(c)) {
        next = c;
    } else if (p.y >= 0.0F && free({c.x, p.y})) {
        next = {c.x, p.y};
    } else if (p.x >= 0.0F && free({p.x, c.y})) {
        next = {p.x, c.y};
    }
    if (next.x != p.x || next.y != p.y) {
        transform->translation.x = next.x - kOffsetX;
        transform->translation.y = next.y - kOffsetY;
    }
}

// ---- server messages ---------------------------------------------------------------------------

namespace {

// The sprites of other players by account id, in query order, kept up to date with the joins and
// departures this run issues (their commands are still pending).
struct RemoteIndex {
    struct Sprite {
        engine::Entity entity;
        // Spawned by this run: not in the query yet.
        bool pending = false;
        float scale = 1.0F;
    };
    std::unordered_map<std::uint64_t, std::vector<Sprite>> by_id;
    // Player sprites in the scene, the local one included.
    std::size_t players = 0;
};

}  // namespace

void handle_server_msgs(
    engine::EventReader<ServerMsgEvent> events, engine::Res<StateEntry> entry,
    engine::Res<LocalAccountId> account, engine::Option<engine::Res<HeroSheets>> hero_sheets,
    engine::NextState<GameState> next_state, engine::ResMut<PortalNotice> notice,
    LocalSpriteQuery local,
    engine::Query<engine::Entity, const InnRemotePlayer&, engine::Transform&> remotes,
    engine::Res<engine::Time> time, engine::Local<RefusalLog> refused, engine::Commands commands) {
    const double now = time->elapsed_secs_f64();
    const auto unread = messages_in_state(events, *entry, {GameState::InInn});
    if (unread.empty()) {
        refused->report(now, "inn", "players", kMaxPlayers);
        return;
    }
    namespace sm = common::server_msg;
    namespace delta = common::delta;
    const HeroSheets* sheets = hero_sheets ? &(*hero_sheets).get() : nullptr;
    const std::uint64_t local_id = account->id;

    std::optional<RemoteIndex> index;
    const auto remote_index = [&]() -> RemoteIndex& {
        if (!index.has_value()) {
            index.emplace();
            for (auto [e, remote, transform] : remotes) {
                index->by_id[remote.id].push_back({e, false, transform.read().scale.x});
                ++index->players;
            }
            index->players += local.count();
        }
        return *index;
    };

    const auto handle_delta = [&](const common::EntityDelta& d) {
        if (const auto* moved = std::get_if<delta::PlayerMoved>(&d)) {
            if (moved->id == local_id || !finite(moved->x, moved->y)) {
                return;
            }
            const auto it = remote_index().by_id.find(moved->id);
            if (it == remote_index().by_id.end()) {
                return;
            }
            const engine::Vec3 at{moved->x - kOffsetX, moved->y - kOffsetY, 2.0F};
            for (const RemoteIndex::Sprite& s : it->second) {
                if (s.pending) {
                    commands.entity(s.entity).insert(
                        engine::Transform::from_xyz(at.x, at.y, at.z).with_scale(s.scale));
                } else if (auto row = remotes.get(s.entity)) {
                    std::get<2>(*row)->translation = at;
                }
            }
        } else if (const auto* joined = std::get_if<delta::PlayerJoined>(&d)) {
            const common::PlayerSnapshot& p = joined->player;
            if (p.id == local_id || !finite(p.x, p.y)) {
                return;
            }
            RemoteIndex& sprites_by_id = remote_index();
            const auto it = sprites_by_id.by_id.find(p.id);
            if (it != sprites_by_id.by_id.end() && !it->second.empty()) {
                return;
            }
            if (sprites_by_id.players >= kMaxPlayers) {
                refused->add();
                return;
            }
            ++sprites_by_id.players;
            std::vector<RemoteIndex::Sprite>& sprites = sprites_by_id.by_id[p.id];
            const engine::Entity e = spawn_player_sprite(
                commands, sheets, p.character_class, p.gender, player_color(p.color),
                engine::Vec3{p.x - kOffsetX, p.y - kOffsetY, 2.0F}, p.name, p.id);
            sprites.push_back({e, true, sheets != nullptr ? kHeroSpriteScale : 1.0F});
        } else if (const auto* left = std::get_if<delta::PlayerLeft>(&d)) {
            const auto it = remote_index().by_id.find(left->id);
            if (it == remote_index().by_id.end() || it->second.empty()) {
                return;
            }
            commands.entity(it->second.front().entity).despawn_recursive();
            it->second.erase(it->second.begin());
            --remote_index().players;
        }
    };

    for (const ServerMsgEvent& event : unread) {
        if (const auto* rejected = std::get_if<sm::MovementRejected>(&event.msg)) {
            if (!finite(rejected->snap_x, rejected->snap_y)) {
                continue;
            }
            if (engine::Mut<engine::Transform> t = local.single()) {
                t->translation = {rejected->snap_x - kOffsetX, rejected->snap_y - kOffsetY, 2.0F};
            }
        } else if (std::holds_alternative<sm::WorldSnapshot>(event.msg)) {
            next_state.set(GameState::InWorld);
        } else if (const auto* update = std::get_if<sm::DeltaUpdate>(&event.msg)) {
            for (const common::EntityDelta& d : update->deltas) {
                handle_delta(d);
            }
        } else if (const auto* error = std::get_if<sm::Error>(&event.msg)) {
            notice->notice = PortalNotice::Shown{std::string(cut_for_display(error->message)),
                                                 engine::Timer::once(kNoticeSecs)};
        }
    }
    refused->report(now, "inn", "players", kMaxPlayers);
}

// ---- buttons, portals, HUD lines ---------------------------------------------------------------

void handle_portal_btn(engine::Query<const engine::Interaction&, const PortalBtn&,
                                     engine::Changed<engine::Interaction>>
                           buttons,
                       engine::ResMut<ServerSender> sender) {
    for (auto [interaction, button] : buttons) {
        if (interaction == engine::Interaction::Pressed) {
            (void)sender.bypass_change_detection().tx.try_send(
                common::client_msg::Connect{button.world_id});
        }
    }
}

void animate_portals(engine::Res<engine::Time> time,
                     engine::Query<AnimatedPortal&, engine::Sprite&> portals) {
    const float dt = time->delta_secs();
    for (auto [portal, sprite] : portals) {
        portal->timer.tick(dt);
        if (!portal.read().timer.just_finished()) {
            continue;
        }
        portal->frame = (portal.read().frame + 1) % 4;
        if (sprite.read().texture_atlas.has_value()) {
            sprite->texture_atlas->index =
                static_cast<std::uint32_t>(portal.read().frame) + 4 * portal.read().row;
        }
    }
}

void update_stats_text(engine::Res<NetStats> stats,
                       engine::Query<engine::Text&, engine::With<StatsText>> lines) {
    if (!stats.is_changed()) {
        return;
    }
    const bool connected = stats->connected;
    const std::string text = connected
                                 ? fmt::format("{} fps  {}ms  Connected", stats->fps, stats->rtt_ms)
                                 : std::string("-- fps  --ms  Disconnected");
    const engine::Color color = connected ? kConnectedColor : kDisconnectedColor;
    for (engine::Mut<engine::Text> line : lines) {
        if (line.read().sections.empty()) {
            continue;
        }
        if (line.read().sections.front().value != text) {
            line->sections.front().value = text;
        }
        line->sections.front().color = color;
    }
}

void tick_portal_notice(engine::Res<engine::Time> time, engine::ResMut<PortalNotice> notice,
                        engine::Query<engine::Text&, engine::With<PortalNoticeText>> lines) {
    if (notice.read().notice.has_value()) {
        notice->notice->timer.tick(time->delta_secs());
        if (notice.read().notice->timer.finished()) {
            notice->notice.reset();
        }
    }
    engine::Mut<engine::Text> line = lines.single();
    if (!line || line.read().sections.empty()) {
        return;
    }
    const std::string& shown =
        notice.read().notice.has_value() ? notice.read().notice->text : std::string();
    if (line.read().sections.front().value != shown) {
        line->sections.front().value = shown;
    }
}

}  // namespace inn

// ---- the plugin --------------------------------------------------------------------------------

void InnPlugin::build(engine::App& app) const {
    track_state_entries(app);
    app.init_resource<PendingInnRoster>();
    app.init_resource<inn::PortalNotice>();
    app.init_resource<inn::InnGround>();
    app.add_event<ServerMsgEvent>();

    // A death in the world must not leave the player frozen in the inn.
    app.add_systems(
        engine::OnEnter(GameState::InInn),
        engine::group(engine::system<inn::setup_inn>(), engine::system<reset_auto_run>(),
                      engine::system<reset_death_state>()));
    app.add_systems<inn::cleanup_inn>(engine::OnExit(GameState::InInn));

    // Movement reads this frame's yaw, and a key that completes a rebind never moves the player.
    app.add_systems(engine::Update,
                    engine::group(engine::system<inn::predict_local_movement>()
                                      .after(kCameraLabel)
                                      .before(labels::kSettingsMenu),
                                  engine::system<inn::stream_inn_ground>().after(kCameraLabel),
                                  engine::system<inn::handle_server_msgs>(),
                                  engine::system<inn::handle_portal_btn>(),
                                  engine::system<inn::animate_portals>(),
                                  engine::system<inn::update_stats_text>(),
                                  engine::system<inn::tick_portal_notice>())
                        .run_if(engine::in_state(GameState::InInn)));
}

}  // namespace client::plugins
