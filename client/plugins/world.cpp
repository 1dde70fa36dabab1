/*
 * Turns server messages into the world the player sees and keeps it in step with them.
 * recv_server_messages hands each message to an overload of MessageRun::handle, which writes
 * resources, queues spawns and colour changes, or appends positions to snapshot buffers. A world
 * snapshot is only stored and a state change requested; spawn_world_entities builds the players
 * from it on entry, and cleanup_world removes them on exit. Because queued commands are not yet
 * visible to queries, MessageRun keeps an index of ids that it updates itself during a run.
 * WorldPlugin::build fixes the order in which messages, teleports, interpolation and prediction
 * run.
 */
#include "client/plugins/world.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "client/id_map.hpp"
#include "client/net.hpp"
#include "client/refusals.hpp"
#include "engine/presentation.hpp"

namespace client::plugins {

// ---- helpers -------------------------------------------------------------------------------

engine::Vec2 movement_input(const engine::ButtonInput<engine::KeyCode>& keys, bool auto_run) {
    using engine::KeyCode;
    // Keys of one direction do not add up, and opposite ones cancel: W with S gives 0. W with D
    // gives (1, 1), which is not normalised here.
    const float up = keys.any_pressed(KeyCode::KeyW, KeyCode::ArrowUp) ? 1.0F : 0.0F;
    const float down = keys.any_pressed(KeyCode::KeyS, KeyCode::ArrowDown) ? 1.0F : 0.0F;
    const float right = keys.any_pressed(KeyCode::KeyD, KeyCode::ArrowRight) ? 1.0F : 0.0F;
    const float left = keys.any_pressed(KeyCode::KeyA, KeyCode::ArrowLeft) ? 1.0F : 0.0F;
    engine::Vec2 d{right - left, up - down};
    // Auto-run only fills in when the keys amount to nothing, so a sideways key alone moves purely
    // sideways. W and S held together also count as nothing, and auto-run then goes forward.
    if (auto_run && d.x == 0.0F && d.y == 0.0F) {
        d.y = 1.0F;
    }
    return d;
}

// Gives no position when there is no window, no single camera or no cursor position; callers must
// treat that as no target rather than as the origin.
std::optional<engine::Vec2> cursor_world_pos(const engine::Window* window,
                                             GameCameraQuery& cameras) {
    if (window == nullptr) {
        return std::nullopt;
    }
    const engine::GlobalTransform* camera = cameras.single();
    if (camera == nullptr || !window->cursor_position.has_value()) {
        return std::nullopt;
    }
    // The window keeps the cursor in logical units already (physical / scale factor).
    return engine::viewport_to_world(*camera, *window, *window->cursor_position);
}

// Returns the id and the position together, so that the caller can measure the range without
// looking the dummy up again.
std::optional<std::pair<std::uint32_t, engine::Vec2>> closest_dummy_to_cursor(DummyQuery& dummies,
                                                                              engine::Vec2 point) {
    std::optional<std::pair<std::uint32_t, engine::Vec2>> best;
    float best_distance = 0.0F;
    for (auto [dummy, global] : dummies) {
        const engine::Vec2 at = global.translation().xy();
        const float d = (at - point).length();
        // The radius is exclusive: a dummy exactly kCursorPickRadius away is not picked.
        if (d >= kCursorPickRadius) {
            continue;
        }
        // The strict comparison keeps the earlier dummy in query order when two are equally near.
        if (!best.has_value() || d < best_distance) {
            best = std::pair{dummy.id, at};
            best_distance = d;
        }
    }
    return best;
}

// Two separate distances decide: the pick radius is measured from the cursor to the dummy, the
// range from the player to the dummy. The cheap exits come first, so the dummies are searched only
// when there is a cursor and a player.
std::optional<std::uint32_t> cursor_ability_target(const engine::Window* window,
                                                   GameCameraQuery& cameras, DummyQuery& dummies,
                                                   LocalPlayerQuery& local_player, float range) {
    const std::optional<engine::Vec2> cursor = cursor_world_pos(window, cameras);
    if (!cursor.has_value()) {
        return std::nullopt;
    }
    const engine::GlobalTransform* player = local_player.single();
    if (player == nullptr) {
        return std::nullopt;
    }
    const auto target = closest_dummy_to_cursor(dummies, *cursor);
    if (!target.has_value()) {
        return std::nullopt;
    }
    // The range is inclusive. Only the dummy nearest the cursor is tested; when it is too far off,
    // a slightly farther one within range is not tried instead.
    if ((target->second - player->translation().xy()).length() > range) {
        return std::nullopt;
    }
    return target->first;
}

// ---- entity looks ----------------------------------------------------------------------------

engine::Color dummy_normal_color(std::uint8_t kind) {
    switch (kind) {
        case 0:
            return {0.78F, 0.33F, 0.08F, 1.0F};
        case 1:
            return {0.85F, 0.08F, 0.08F, 1.0F};
        // White leaves a sprite's image untinted, as a bat needs. A bat spawned without its sheet
        // therefore appears as a white square.
        default:
            return engine::colors::kWhite;
    }
}

engine::Color dummy_despawned_color(std::uint8_t kind) {
    if (kind == 2) {
        return {1.0F, 1.0F, 1.0F, 0.25F};
    }
    return {0.39F, 0.17F, 0.04F, 0.3F};
}

float bar_fill_ratio(std::int32_t hp, std::int32_t max_hp) {
    // Without a usable maximum the bar counts as full, which also keeps the division below away
    // from zero.
    if (max_hp <= 0) {
        return 1.0F;
    }
    return std::clamp(static_cast<float>(hp) / static_cast<float>(max_hp), 0.0F, 1.0F);
}

// A sprite is placed by its centre, so shrinking it alone would pull in both ends. For width W and
// f = 0.25 the fill is W/4 wide and moves 3W/8 to the left; its left edge stays at -3W/8 - W/8 =
// -W/2.
void update_dummy_bar(const HpBarFill& fill, engine::Sprite& sprite, engine::Transform& transform,
                      std::int32_t hp) {
    const float f = bar_fill_ratio(hp, fill.max_hp);
    sprite.custom_size = engine::Vec2{kDummyBarWidth * f, kBarHeight};
    transform.translation.x = (1.0F - f) * -(kDummyBarWidth / 2.0F);
}

// Maps each byte to [0, 1], so 255 becomes 1.0 and 51 becomes 0.2. The alpha is fixed at opaque.
engine::Color player_color(common::PlayerColor c) {
    return {static_cast<float>(c.r) / 255.0F, static_cast<float>(c.g) / 255.0F,
            static_cast<float>(c.b) / 255.0F, 1.0F};
}

// Limits the length of names before they become text entities. The result is a string of its own,
// so it does not depend on the lifetime of the text passed in.
std::string cut_label(std::string_view text) {
    return std::string(cut_for_display(text, kMaxLabelBytes));
}

namespace {

// The player sprite of a hero (lightened tint, idle cell, scale 1.25) or the plain square.
struct PlayerLook {
    engine::Sprite sprite;
    float scale = 1.0F;
    // Set only together with a sheet image; spawn_player_sprite then adds HeroAnimation, which the
    // plain square does without.
    bool animated = false;
};

PlayerLook player_look(const HeroSheets* hero_sheets, common::CharacterClass character_class,
                       common::Gender gender, engine::Color color) {
    PlayerLook look;
    if (hero_sheets != nullptr) {
        // Mixes the colour towards white, so that the image's own shading shows through. With a
        // share of 0.5, a component of 0.2 becomes 1 + 0.5 * (0.2 - 1) = 0.6, and a component of 1
        // stays 1.
        const auto lighten = [](float c) { return 1.0F + kHeroTintShare * (c - 1.0F); };
        look.sprite.image = hero_sheets->image_for(character_class, gender);
        look.sprite.color = {lighten(color.r), lighten(color.g), lighten(color.b), 1.0F};
        look.sprite.texture_atlas = engine::TextureAtlas{hero_sheets->layout, kHeroIdleCell};
        look.scale = kHeroSpriteScale;
        look.animated = true;
    } else {
        look.sprite.color = color.with_alpha(1.0F);
        look.sprite.custom_size = engine::Vec2{kPlayerSquareSize, kPlayerSquareSize};
    }
    return look;
}

// The name shadow and the name label under a player sprite of scale b.
void spawn_name_label(engine::ChildBuilder& children, const std::string& text, engine::Color color,
                      float b) {
    // Children inherit the parent's scale, so sizes and offsets are divided by it to come out in
    // world units. At b = 1.25 the label sits at -28 / 1.25 = -22.4 locally, which is -28 in the
    // world.
    const engine::Vec3 inverse{1.0F / b, 1.0F / b, 1.0F / b};
    // The shadow lies one world unit to the right of and below the label, and its z of 0.2 puts it
    // behind the label at 0.3.
    children.spawn(engine::Text2d{text, kLabelFontSize, kLabelShadowColor},
                   engine::Transform{{1.0F / b, -29.0F / b, 0.2F}, 0.0F, inverse});
    children.spawn(engine::Text2d{text, kLabelFontSize, color.with_alpha(1.0F)},
                   engine::Transform{{0.0F, -28.0F / b, 0.3F}, 0.0F, inverse});
}

// The common base of local and remote players. The buffer starts empty, and the returned commands
// let the caller add the marker and the children that tell the two apart.
engine::EntityCommands spawn_player_sprite(engine::Commands& commands, const PlayerLook& look,
                                           engine::Vec2 at) {
    engine::EntityCommands e = commands.spawn(
        look.sprite, engine::Transform::from_xyz(at.x, at.y, 0.0F).with_scale(look.scale),
        engine::Visibility::Inherited, SnapshotBuffer{});
    if (look.animated) {
        e.insert(HeroAnimation{});
    }
    return e;
}

// The gate for coordinates taken from messages: a NaN or an infinity stored in a transform or a
// buffer would spread through all later arithmetic, so such entries are dropped first.
bool finite(float x, float y) { return std::isfinite(x) && std::isfinite(y); }

// The local player's tree from its snapshot entry.
void spawn_local(engine::Commands& commands, const common::PlayerSnapshot& p,
                 const HeroSheets* hero_sheets, const WidgetLayout& bar, const std::string& label) {
    const engine::Color color = player_color(p.color);
    const PlayerLook look = player_look(hero_sheets, p.character_class, p.gender, color);
    const float b = look.scale;
    const float f = bar_fill_ratio(p.hp, p.max_hp);
    spawn_player_sprite(commands, look, server_to_world(p.x, p.y))
        .insert(LocalPlayer{})
        .with_children([&](engine::ChildBuilder& children) {
            // Cancels the sprite's scale and applies the layout's own. With a layout scale of 1
            // and b = 1.25 the anchor gets 0.8, and the bars come out kLocalBarWidth wide in the
            // world.
            const float s = bar.scale / b;
            children
                .spawn(
                    HpBarAnchor{},
                    engine::Transform{
                        {bar.offset_x / b, (kBarLift + bar.offset_y) / b, 0.0F}, 0.0F, {s, s, s}},
                    engine::Visibility::Inherited)
                .with_children([&](engine::ChildBuilder& bars) {
                    bars.spawn(engine::Sprite{{},
                                              kBarBackgroundColor,
                                              engine::Vec2{kLocalBarWidth, kBarHeight},
                                              std::nullopt},
                               engine::Transform::from_xyz(0.0F, 0.0F, 0.0F));
                    // Uses the same width, shift and colour rules as sync_world_hp_bar, so the
                    // first redraw does not make the bar jump. The z of 0.1 keeps the fill in
                    // front of its background, and HpBarFill is what later marks it as the part to
                    // resize.
                    bars.spawn(
                        engine::Sprite{{},
                                       f <= kLowBarShare ? kLocalBarLowColor : kLocalBarColor,
                                       engine::Vec2{kLocalBarWidth * f, kBarHeight},
                                       std::nullopt},
                        engine::Transform::from_xyz((1.0F - f) * -(kLocalBarWidth / 2.0F), 0.0F,
                                                    0.1F),
                        HpBarFill{p.max_hp});
                });
            spawn_name_label(children, label, color, b);
        });
}

}  // namespace

// Expects finite coordinates, which both callers check. The returned entity may exist only as a
// queued command, so it can be stored or given further commands, but queries do not find it yet.
engine::Entity spawn_remote(engine::Commands& commands, const HeroSheets* hero_sheets,
                            common::CharacterClass character_class, common::Gender gender,
                            std::uint64_t account_id, float x, float y, engine::Color color,
                            const std::string& name) {
    const PlayerLook look = player_look(hero_sheets, character_class, gender, color);
    const std::string label = cut_label(name);
    return spawn_player_sprite(commands, look, server_to_world(x, y))
        .insert(RemotePlayer{account_id})
        .with_children([&](engine::ChildBuilder& children) {
            spawn_name_label(children, label, color, look.scale);
        })
        .id();
}

engine::Entity spawn_dummy(engine::Commands& commands, const common::server_msg::SpawnDummy& msg,
                           const BatSheet* bat_sheet) {
    const auto kind = static_cast<std::uint8_t>(msg.kind);
    const engine::Vec2 at = server_to_world(msg.x, msg.y);
    engine::Sprite sprite{{}, dummy_normal_color(kind), std::nullopt, std::nullopt};
    float scale = 1.0F;
    // Needs both the kind and a loaded sheet; otherwise the dummy is a coloured square and gets no
    // BatAnimation.
    const bool bat = msg.kind == common::MobKind::Bat && bat_sheet != nullptr;
    if (bat) {
        sprite.image = bat_sheet->image;
        sprite.texture_atlas = engine::TextureAtlas{bat_sheet->layout, 0};
        scale = kBatSpriteScale;
    } else {
        sprite.custom_size = engine::Vec2{kDummySquareSize, kDummySquareSize};
    }
    // The bar's centre lies 17 above the dummy's in world units whatever the sprite's scale.
    const float h = kDummyBarLift / scale;
    const float f = bar_fill_ratio(msg.hp, msg.max_hp);
    engine::EntityCommands e =
        commands.spawn(sprite, engine::Transform::from_xyz(at.x, at.y, 0.0F).with_scale(scale),
                       engine::Visibility::Inherited, Dummy{msg.id, kind}, SnapshotBuffer{});
    if (bat) {
        e.insert(BatAnimation{});
    }
    e.with_children([&](engine::ChildBuilder& children) {
        // Background first, then the fill at a slightly higher z. Only the lift is corrected for
        // the sprite's scale; the bar's width and height follow that scale, at spawn as in
        // update_dummy_bar.
        children.spawn(
            engine::Sprite{
                {}, kBarBackgroundColor, engine::Vec2{kDummyBarWidth, kBarHeight}, std::nullopt},
            engine::Transform::from_xyz(0.0F, h, 0.0F));
        children.spawn(
            engine::Sprite{
                {}, kDummyBarColor, engine::Vec2{kDummyBarWidth * f, kBarHeight}, std::nullopt},
            engine::Transform::from_xyz((1.0F - f) * -(kDummyBarWidth / 2.0F), h, 0.1F),
            HpBarFill{msg.max_hp});
    });
    return e.id();
}

// ---- message systems -----------------------------------------------------------------------

void cache_shard_id(engine::EventReader<ServerMsgEvent> events,
                    engine::ResMut<CurrentShardId> shard) {
    // With several snapshots in one batch the last one decides the shard.
    for (const ServerMsgEvent& e : events.read()) {
        if (const auto* snapshot = std::get_if<common::server_msg::WorldSnapshot>(&e.msg)) {
            shard->id = snapshot->state.shard_id;
        }
    }
}

void cache_inn_roster(engine::EventReader<ServerMsgEvent> events,
                      engine::ResMut<PendingInnRoster> roster) {
    for (const ServerMsgEvent& e : events.read()) {
        if (const auto* msg = std::get_if<common::server_msg::InnRoster>(&e.msg)) {
            roster->take(msg->players);
        }
    }
}

namespace {

// An entity found for an id; `fresh` when it was spawned in this run and exists only as pending
// commands.
struct Found {
    engine::Entity entity;
    bool fresh = false;
};

}  // namespace

// Who carries which id. Each part is built on the first message of a run that needs it and kept
// up to date with the spawns and removals that the run itself issues (their commands are still
// pending); the parts built are kept for later runs while the queries they were built from read
// the same (no entity came or went, no id was written).
struct MessageIndexCache {
    // Account id → the first remote player with it (query order).
    IdMap<std::uint64_t, Found> remotes;
    // Dummy id → the first dummy with it that has a buffer and is no player.
    IdMap<std::uint32_t, Found> movers;
    // Dummy id → every dummy with it, in query order.
    IdMap<std::uint32_t, std::vector<engine::Entity>> dummies;
    // Counts entities rather than ids, the local player included, and is what kMaxPlayers is
    // compared with. Two remote players with the same id count twice, though remotes holds only
    // the first.
    std::size_t players = 0;
    // Counts dummies with and without a buffer, so it can be larger than the number of movers.
    std::size_t dummy_count = 0;
    // Empty when the query does not give exactly one entity; moves of the local player are then
    // ignored.
    std::optional<engine::Entity> local_buffer;
    // Each flag covers a group of members: this one remotes, players and local_buffer;
    // movers_built covers movers and dummy_count; lists_built covers dummies. A member may be read
    // only after its group's accessor has run.
    bool players_built = false;
    bool movers_built = false;
    bool lists_built = false;
    // The queries' reading when the parts were last known to hold.
    std::uint64_t revision = 0;
    // Joins and spawns refused at the caps, reported at the end of a run.
    RefusalLog players_refused;
    RefusalLog dummies_refused;
};

namespace {

using RemoteQuery =
    engine::Query<engine::Entity, const RemotePlayer&, engine::Without<LocalPlayer>>;
using DummyIndexQuery = engine::Query<engine::Entity, const Dummy&>;
using MovableDummyQuery =
    engine::Query<engine::Entity, engine::With<Dummy>, engine::With<SnapshotBuffer>,
                  engine::Without<RemotePlayer>, engine::Without<LocalPlayer>>;
using LocalMarkerQuery = engine::Query<engine::Entity, engine::With<LocalPlayer>>;
using BufferQuery = engine::Query<SnapshotBuffer&, engine::Option<const TeleportLerp&>>;
namespace msg = common::server_msg;

// Appends a sample when the entity still has a buffer and is not gliding (the local player's
// samples are kept during a glide).
void push_sample(engine::Commands& commands, engine::Entity e, SnapshotSample sample,
                 bool while_gliding) {
    // The conditions are tested when the command is applied, after the spawn queued before it.
    // Until then the entity may have been removed or have started a glide. The captures are
    // copies, because the run is over by that time.
    commands.add([e, sample, while_gliding](engine::World& w) {
        if (!w.has<SnapshotBuffer>(e) || (!while_gliding && w.has<TeleportLerp>(e))) {
            return;
        }
        w.get_mut<SnapshotBuffer>(e)->push(sample.time, sample.position);
    });
}

enum class DummyLook : std::uint8_t { Normal, Hit, Despawned };

engine::Color dummy_color(DummyLook look, std::uint8_t kind) {
    switch (look) {
        case DummyLook::Normal:
            return dummy_normal_color(kind);
        case DummyLook::Hit:
            return kDummyHitColor;
        case DummyLook::Despawned:
            break;
    }
    return dummy_despawned_color(kind);
}

// Sets a dummy's colour and, with hit points, resizes the bars among its children.
void change_dummy(engine::Commands& commands, engine::Entity e, DummyLook look,
                  std::optional<std::int32_t> bar_hp) {
    // Deferred, so it also works on a dummy spawned earlier in the same batch, whose components
    // and children do not exist before its commands are applied.
    commands.add([e, look, bar_hp](engine::World& w) {
        const Dummy* dummy = w.get<Dummy>(e);
        if (dummy == nullptr) {
            return;
        }
        if (engine::Sprite* sprite = w.get_mut<engine::Sprite>(e)) {
            sprite->color = dummy_color(look, dummy->kind);
        }
        const engine::Children* children = w.get<engine::Children>(e);
        if (!bar_hp.has_value() || children == nullptr) {
            return;
        }
        // The bar's background is a child as well but has no HpBarFill. The chain of null checks
        // passes over it and over a child that lacks a sprite or a transform.
        for (const engine::Entity child : *children) {
            const HpBarFill* fill = w.get<HpBarFill>(child);
            engine::Sprite* sprite = fill != nullptr ? w.get_mut<engine::Sprite>(child) : nullptr;
            engine::Transform* transform =
                sprite != nullptr ? w.get_mut<engine::Transform>(child) : nullptr;
            if (transform != nullptr) {
                update_dummy_bar(*fill, *sprite, *transform, *bar_hp);
            }
        }
    });
}

// One run of the message handler: what the messages write, and the index of who carries which id.
struct MessageRun {
    RemoteQuery& remote_query;
    DummyIndexQuery& dummy_query;
    MovableDummyQuery& movable_query;
    LocalMarkerQuery& local_players;
    BufferQuery& buffers;
    MessageIndexCache& index;
    engine::Commands& commands;
    WorldExtras& extras;
    engine::ResMut<LocalAccountId>& account;
    engine::ResMut<PendingWorldSpawn>& pending_spawn;
    engine::ResMut<CurrentWorldPortals>& portals;
    engine::ResMut<LocalPlayerHp>& hp;
    engine::ResMut<LocalPlayerDead>& dead;
    engine::ResMut<LocalCharacter>& character;
    engine::EventWriter<PlayerDiedEvent>& deaths;
    engine::NextState<GameState>& next_state;
    // Starts as a copy of the account id. LoginOk updates both, so later messages of the same
    // batch already compare with the new id.
    std::uint64_t local_id = 0;
    // One time for the whole run: the samples of a batch share it, however many messages carry
    // them.
    float now = 0.0F;
    // Entities spawned or removed in this run: the index then names pending ones.
    bool reshaped = false;

    // The reading of every query the index is built from.
    [[nodiscard]] std::uint64_t revision() const {
        return remote_query.revision() + dummy_query.revision() + movable_query.revision() +
               local_players.revision() + extras.local_buffers.revision();
    }
    // Before the first message: the parts built earlier hold while nothing they were built from
    // changed.
    void begin() {
        // A different reading means that an entity came or went, or that an id was written,
        // outside this run. The stored entities may then be stale, so the parts are rebuilt on
        // next use.
        if (index.revision != revision()) {
            forget_index();
        }
    }
    // After the last message.
    void end() {
        // Entries added in this run are marked fresh and name entities that were still pending.
        // Kept, they would send later samples down the deferred path for good; dropping the index
        // lets the next run read the real entities.
        if (reshaped) {
            forget_index();
        }
        index.revision = revision();
    }
    // Lowers only the flags; the maps keep their old contents until the next build clears them.
    // The refusal logs are left alone, as they span several runs.
    void forget_index() {
        index.players_built = false;
        index.movers_built = false;
        index.lists_built = false;
    }

    MessageIndexCache& players() {
        if (!index.players_built) [[unlikely]] {
            build_players();
        }
        return index;
    }
    void build_players() {
        index.players_built = true;
        index.remotes.clear();
        index.players = 0;
        for (auto [e, remote] : remote_query) {
            // try_emplace keeps the first entity for a repeated id, while the count below still
            // goes up for each one.
            index.remotes.try_emplace(remote.account_id, Found{e, false});
            ++index.players;
        }
        // The remote query excludes the local player, so it is added here to make the total cover
        // both.
        index.players += local_players.count();
        index.local_buffer.reset();
        if (const auto local = extras.local_buffers.single()) {
            index.local_buffer = *local;
        }
    }

    MessageIndexCache& movers() {
        if (!index.movers_built) {
            index.movers_built = true;
            index.movers.clear();
            index.dummy_count = 0;
            for (auto [e, dummy] : dummy_query) {
                // A dummy without a buffer cannot take samples, so it is left out of movers but
                // still counted towards the cap.
                if (movable_query.contains(e)) {
                    index.movers.try_emplace(dummy.id, Found{e, false});
                }
                ++index.dummy_count;
            }
        }
        return index;
    }

    MessageIndexCache& lists() {
        if (!index.lists_built) {
            index.lists_built = true;
            index.dummies.clear();
            for (auto [e, dummy] : dummy_query) {
                // Returns the list already there for a repeated id, so all dummies with that id
                // end up together.
                index.dummies.try_emplace(dummy.id).push_back(e);
            }
        }
        return index;
    }

    // Every dummy with this id.
    [[nodiscard]] const std::vector<engine::Entity>* dummies(std::uint32_t id) {
        // The pointer leads into the index and holds only until the map changes. The handlers that
        // walk it merely queue commands and add no entries.
        return lists().dummies.find(id);
    }

    // Appends now to an existing entity's buffer, or defers it for one spawned in this run.
    void append(Found target, SnapshotSample sample, bool while_gliding) {
        // A fresh entity is not in the queries yet; looking it up below would find nothing and
        // lose the sample.
        if (target.fresh) {
            push_sample(commands, target.entity, sample, while_gliding);
            return;
        }
        if (auto row = buffers.get(target.entity)) {
            auto& [buffer, glide] = *row;
            // Samples of a gliding remote player or dummy are dropped here, since it was not asked
            // to keep them; the local player's call passes true and keeps them.
            if (while_gliding || glide == nullptr) {
                buffer->push(sample.time, sample.position);
            }
        }
    }

    // ---- the messages ----

    void handle(const msg::LoginOk& m) {
        account->id = m.account_id;
        local_id = m.account_id;
    }

    void handle(const msg::InnSnapshot& m) {
        commands.insert_resource(CurrentInnLayout{m.layout});
        // Coordinates that are not finite leave the old position in place, but the change to the
        // inn still happens.
        if (finite(m.your_x, m.your_y)) {
            character->x = m.your_x;
            character->y = m.your_y;
        }
        next_state.set(GameState::InInn);
    }

    // Spawns nothing itself. The players wait in PendingWorldSpawn until the state change runs
    // spawn_world_entities, so they must be stored before the transition takes place.
    void handle(const msg::WorldSnapshot& m) {
        pending_spawn->take(m.state.players);
        // Cleared first, so that the portals of the zone just left do not mix with the new ones.
        portals->portals.clear();
        for (const common::ZonePortal& portal : m.state.portals) {
            if (finite(portal.x, portal.y)) {
                portals->portals.push_back(portal);
            }
        }
        next_state.set(GameState::InWorld);
    }

    void handle(const msg::DeltaUpdate& m) {
        for (const common::EntityDelta& d : m.deltas) {
            // Deltas are applied in the order sent, so a join followed by a move in one update
            // finds the new player in the index. Kinds without an overload fall to the empty
            // template.
            std::visit([this](const auto& one) { handle(one); }, d);
        }
    }

    void handle(const common::delta::PlayerMoved& m) {
        if (!finite(m.x, m.y)) {
            return;
        }
        const SnapshotSample sample{now, server_to_world(m.x, m.y)};
        if (m.id == local_id) {
            // The accessor must run before index.local_buffer is read. The local buffer comes from
            // a query, so it is an existing entity and is passed as not fresh.
            if (players().local_buffer.has_value()) {
                append(Found{*index.local_buffer, false}, sample, true);
            }
            return;
        }
        if (const Found* found = players().remotes.find(m.id)) {
            append(*found, sample, false);
        }
    }

    void handle(const common::delta::PlayerJoined& m) {
        const common::PlayerSnapshot& p = m.player;
        // The order of the tests matters. Outside the world the index is not even built; inside
        // it, contains() builds the index, and index.players can then be read below. A second join
        // for a known id changes nothing.
        if (p.id == local_id || extras.state.get() != GameState::InWorld ||
            players().remotes.contains(p.id) || !finite(p.x, p.y)) {
            return;
        }
        if (index.players >= kMaxPlayers) {
            index.players_refused.add();
            return;
        }
        const HeroSheets* sheets = extras.hero_sheets ? &(*extras.hero_sheets).get() : nullptr;
        const engine::Entity e = spawn_remote(commands, sheets, p.character_class, p.gender, p.id,
                                              p.x, p.y, player_color(p.color), p.name);
        // Recorded at once, because the remote query cannot see this entity during the run. A move
        // later in the batch then finds it and, as it is fresh, is deferred.
        index.remotes.try_emplace(p.id, Found{e, true});
        ++index.players;
        reshaped = true;
    }

    void handle(const common::delta::PlayerLeft& m) {
        if (extras.state.get() != GameState::InWorld) {
            return;
        }
        const Found* found = players().remotes.find(m.id);
        if (found == nullptr) {
            return;
        }
        // The entity is read through the pointer before the erase that ends the pointer's
        // validity. Removing the id also lets the same player join again within this batch.
        commands.entity(found->entity).despawn_recursive();
        index.remotes.erase(m.id);
        --index.players;
        reshaped = true;
    }

    void handle(const common::delta::DummyMoved& m) {
        if (!finite(m.x, m.y)) {
            return;
        }
        if (const Found* found = movers().movers.find(m.id)) {
            append(*found, SnapshotSample{now, server_to_world(m.x, m.y)}, false);
        }
    }

    void handle(const msg::SpawnDummy& m) {
        if (!finite(m.x, m.y)) {
            return;
        }
        // Both parts must be built before the spawn is recorded. Built later in the run, they
        // would be read from queries that do not contain the pending dummy, and this entry would
        // be lost.
        movers();
        lists();
        if (index.dummy_count >= kMaxDummies) {
            index.dummies_refused.add();
            return;
        }
        const BatSheet* bat = extras.bat_sheet ? &(*extras.bat_sheet).get() : nullptr;
        const engine::Entity e = spawn_dummy(commands, m, bat);
        // A repeated id adds this entity to the list, so damage reaches both, while movers keeps
        // the first one as the receiver of moves.
        index.dummies.try_emplace(m.id).push_back(e);
        index.movers.try_emplace(m.id, Found{e, true});
        ++index.dummy_count;
        reshaped = true;
    }

    void handle(const msg::DespawnDummy& m) {
        if (const auto* list = dummies(m.id)) {
            for (const engine::Entity e : *list) {
                // The dummy stays in the world and in the index, only faded. A later DummyRespawn
                // finds it by its id and restores the colour and the bar.
                change_dummy(commands, e, DummyLook::Despawned, std::nullopt);
            }
        }
    }

    void handle(const msg::Damage& m) {
        if (const auto* list = dummies(m.target_id)) {
            for (const engine::Entity e : *list) {
                // The hit colour and the new bar length go together, and HitFlash marks the dummy
                // for tick_hit_flash.
                change_dummy(commands, e, DummyLook::Hit, m.remaining_hp);
                commands.entity(e).insert(HitFlash{});
            }
        }
    }

    void handle(const msg::DummyRespawn& m) {
        if (const auto* list = dummies(m.id)) {
            for (const engine::Entity e : *list) {
                change_dummy(commands, e, DummyLook::Normal, m.hp);
            }
        }
    }

    void handle(const msg::PlayerDamaged& m) {
        // Damage to other players is ignored. Writing LocalPlayerHp is all that is needed for the
        // bars, which redraw on that change; sync_world_hp_bar comes next in the chain.
        if (m.player_id == local_id) {
            *hp = LocalPlayerHp{m.remaining_hp, m.max_hp};
        }
    }

    void handle(const msg::PlayerDied& m) {
        if (m.player_id == local_id) {
            dead->dead = true;
            // The death screen shows the killer's name cut; so much is kept.
            deaths.send(PlayerDiedEvent{std::string(cut_for_display(m.killed_by))});
        }
    }

    void handle(const msg::XpGained& m) {
        character->xp = m.new_xp;
        character->level = m.new_level;
        character->stats.atk = m.new_atk;
        character->stats.def = m.new_def;
        character->stats.max_hp = m.new_max_hp;
        // Ordinary experience leaves the current hit points alone even though the stats are
        // refreshed. A level-up fills them: with a new maximum of 120 both the character and the
        // bars show 120 of 120.
        if (m.leveled_up) {
            character->stats.hp = m.new_max_hp;
            *hp = LocalPlayerHp{m.new_max_hp, m.new_max_hp};
            extras.level_ups.send(LevelUpEvent{m.new_level});
        }
    }

    // The other messages are other systems' (or nobody's).
    template <class M>
    void handle(const M&) {}
};

}  // namespace

void recv_server_messages(
    engine::EventReader<ServerMsgEvent> events, engine::ResMut<LocalAccountId> account,
    engine::ResMut<PendingWorldSpawn> pending_spawn, engine::ResMut<CurrentWorldPortals> portals,
    engine::ResMut<LocalPlayerHp> hp, engine::ResMut<LocalPlayerDead> dead,
    engine::ResMut<LocalCharacter> character, engine::EventWriter<PlayerDiedEvent> deaths,
    engine::NextState<GameState> next_state, WorldExtras extras, RemoteQuery remotes,
    DummyIndexQuery dummies, MovableDummyQuery movable_dummies, LocalMarkerQuery local_players,
    BufferQuery buffers, engine::Local<std::shared_ptr<MessageIndexCache>> cache,
    engine::Commands commands) {
    // The cache is kept in the system's local state and created on the first run, which is how the
    // index and the refusal counts survive from one frame to the next.
    if (*cache == nullptr) {
        *cache = std::make_shared<MessageIndexCache>();
    }
    MessageIndexCache& index = **cache;
    const double now = extras.time->elapsed_secs_f64();
    // Refusals of earlier runs that waited for their second are reported even without news.
    const auto report_refusals = [&] {
        index.players_refused.report(now, "world", "players", kMaxPlayers);
        index.dummies_refused.report(now, "world", "dummies", kMaxDummies);
    };
    const auto unread = events.read();
    if (unread.empty()) {
        report_refusals();
        return;
    }
    MessageRun run{.remote_query = remotes,
                   .dummy_query = dummies,
                   .movable_query = movable_dummies,
                   .local_players = local_players,
                   .buffers = buffers,
                   .index = index,
                   .commands = commands,
                   .extras = extras,
                   .account = account,
                   .pending_spawn = pending_spawn,
                   .portals = portals,
                   .hp = hp,
                   .dead = dead,
                   .character = character,
                   .deaths = deaths,
                   .next_state = next_state,
                   .local_id = account.read().id,
                   .now = extras.time->elapsed_secs()};
    // begin() must come before the first lookup and end() after the last. In between the index is
    // kept correct by the handlers, not by the queries.
    run.begin();
    for (const ServerMsgEvent& event : unread) {
        std::visit([&run](const auto& m) { run.handle(m); }, event.msg);
    }
    run.end();
    report_refusals();
}

// Reads the same events as recv_server_messages with a reader of its own and runs after it in the
// chain. Moves already appended from this batch are therefore wiped by the clear below.
void handle_player_teleported(
    engine::EventReader<ServerMsgEvent> events, engine::Res<engine::Time> time,
    engine::Res<LocalAccountId> account,
    engine::Query<engine::Entity, engine::Transform&, SnapshotBuffer&, engine::With<LocalPlayer>>
        local_players,
    engine::Query<engine::Entity, const RemotePlayer&, engine::Transform&, SnapshotBuffer&,
                  engine::Without<LocalPlayer>>
        remotes,
    engine::Commands commands) {
    // Built at the first teleport of a remote player and reused for the rest of the batch; frames
    // without one pay nothing.
    std::optional<IdMap<std::uint64_t, engine::Entity>> remote_index;
    for (const ServerMsgEvent& event : events.read()) {
        const auto* m = std::get_if<common::server_msg::PlayerTeleported>(&event.msg);
        if (m == nullptr || !finite(m->x, m->y)) {
            continue;
        }
        const engine::Vec2 target = server_to_world(m->x, m->y);
        const float now = time->elapsed_secs();
        std::optional<engine::Entity> chosen;
        if (m->id == account->id) {
            if (auto local = local_players.single()) {
                chosen = std::get<0>(*local);
            }
        } else {
            if (!remote_index.has_value()) {
                remote_index.emplace();
                for (auto [e, remote, transform, buffer] : remotes) {
                    remote_index->try_emplace(remote.account_id, e);
                }
            }
            if (const engine::Entity* e = remote_index->find(m->id)) {
                chosen = *e;
            }
        }
        if (!chosen.has_value()) {
            continue;
        }
        engine::Mut<engine::Transform> transform;
        engine::Mut<SnapshotBuffer> buffer;
        // The row is fetched again from the query that has just supplied the entity, so it is
        // present and can be dereferenced without a test.
        if (m->id == account->id) {
            auto row = local_players.get(*chosen);
            transform = std::get<1>(*row);
            buffer = std::get<2>(*row);
        } else {
            auto row = remotes.get(*chosen);
            transform = std::get<2>(*row);
            buffer = std::get<3>(*row);
        }
        // Old samples would let the interpolation pull the sprite back towards where it came from.
        // With the target as the only sample, position_at returns it for all ordinary times,
        // before or after now.
        buffer->samples.clear();
        buffer->push(now, target);
        const engine::Vec2 from = transform.read().translation.xy();
        // A glide from a position that is not finite could not stay finite: it is a snap.
        if (m->travel_ms == 0 || !finite(from.x, from.y)) {
            // Only x and y are set, which leaves the depth as it was.
            transform->translation.x = target.x;
            transform->translation.y = target.y;
        } else {
            // The travel time arrives in milliseconds and is kept in seconds: 250 becomes 0.25.
            // While this component is present, recv_server_messages drops samples for remote
            // players.
            commands.entity(*chosen).insert(
                TeleportLerp{from, target, 0.0F, static_cast<float>(m->travel_ms) / 1000.0F});
        }
    }
}

// ---- entry, exit and the local bar ---------------------------------------------------------

void PendingWorldSpawn::take(const std::vector<common::PlayerSnapshot>& snapshot) {
    // A snapshot may list far more than the cap; only what can be spawned is copied.
    players.clear();
    // Both fields start over, so a second snapshot before entry replaces the first instead of
    // adding to it.
    beyond_cap = 0;
    IdMap<std::uint64_t, bool> ids;
    for (const common::PlayerSnapshot& p : snapshot) {
        // Such entries are skipped without being counted as refused; beyond_cap is for usable
        // players that found no room.
        if (!finite(p.x, p.y) || ids.contains(p.id)) {
            continue;
        }
        if (players.size() < kMaxPlayers) {
            // Ids are noted only for accepted players, so this map too holds at most kMaxPlayers
            // entries however long the snapshot is.
            ids.try_emplace(p.id, true);
            players.push_back(p);
        } else {
            ++beyond_cap;
        }
    }
}

void spawn_world_entities(engine::Commands commands, engine::ResMut<PendingWorldSpawn> pending,
                          engine::Res<LocalAccountId> account, engine::ResMut<LocalPlayerHp> hp,
                          engine::Res<LocalCharacter> character,
                          engine::Option<engine::Res<HeroSheets>> hero_sheets,
                          engine::Option<engine::Res<HudLayout>> layout,
                          engine::Res<engine::Time> time, engine::Local<RefusalLog> refused) {
    // Takes the list out of the resource. A moved-from vector has unspecified contents, so it is
    // cleared as well; entering again without a new snapshot then spawns nothing.
    const std::vector<common::PlayerSnapshot> players = std::move(pending->players);
    pending->players.clear();
    // Reads the count and sets it to zero in one step, so the same refusals are not added again on
    // the next entry.
    refused->add(std::exchange(pending->beyond_cap, 0));
    const HeroSheets* sheets = hero_sheets ? &(*hero_sheets).get() : nullptr;
    // Without a stored layout the bar takes its place from a default HudLayout.
    const WidgetLayout bar =
        layout ? (*layout)->get(HudWidget::HpBarWorld) : HudLayout{}.get(HudWidget::HpBarWorld);
    bool local_spawned = false;
    IdMap<std::uint64_t, bool> remote_ids;
    std::size_t count = 0;
    for (const common::PlayerSnapshot& p : players) {
        if (!finite(p.x, p.y)) {
            continue;
        }
        const bool local = p.id == account->id;
        // The local player is tracked by a flag and the others by id, so each is spawned once.
        // Repeats are passed over before they can use up a place under the cap.
        if (local ? local_spawned : remote_ids.contains(p.id)) {
            continue;
        }
        if (count >= kMaxPlayers) {
            refused->add();
            continue;
        }
        ++count;
        if (local) {
            local_spawned = true;
            *hp = LocalPlayerHp{p.hp, p.max_hp};
            // The label comes from the local character's display name, not from the snapshot entry
            // as it does for remote players.
            spawn_local(commands, p, sheets, bar, cut_label(character->display_name()));
        } else {
            remote_ids.try_emplace(p.id, true);
            spawn_remote(commands, sheets, p.character_class, p.gender, p.id, p.x, p.y,
                         player_color(p.color), p.name);
        }
    }
    refused->report(time->elapsed_secs_f64(), "world", "players", kMaxPlayers);
}

void reset_death_state(engine::ResMut<LocalPlayerDead> dead) { dead->dead = false; }

void reset_auto_run(engine::ResMut<AutoRun> auto_run) { auto_run->on = false; }

void cleanup_world(engine::Query<engine::Entity, engine::With<LocalPlayer>> local_players,
                   engine::Query<engine::Entity, engine::With<RemotePlayer>> remotes,
                   engine::Query<engine::Entity, engine::With<Dummy>> dummies,
                   engine::Query<engine::Entity, engine::With<AttackFx>> effects,
                   engine::Commands commands) {
    for (const engine::Entity e : local_players) {
        commands.entity(e).despawn_recursive();
    }
    for (const engine::Entity e : remotes) {
        commands.entity(e).despawn_recursive();
    }
    for (const engine::Entity e : dummies) {
        commands.entity(e).despawn_recursive();
    }
    // Effects are removed without recursion, unlike the sprites above, which carry bars and name
    // labels as children.
    for (const engine::Entity e : effects) {
        commands.entity(e).despawn();
    }
}

// Walks down from the player to its HpBarAnchor and on to the fill. Dummies carry HpBarFill too,
// so going through the hierarchy is what keeps their bars out of this.
void sync_world_hp_bar(
    engine::Res<LocalPlayerHp> hp,
    engine::Query<const engine::Children&, engine::With<LocalPlayer>> players,
    engine::Query<const engine::Children&, engine::With<HpBarAnchor>> anchors,
    engine::Query<engine::Sprite&, engine::Transform&, engine::With<HpBarFill>> fills) {
    if (!hp.is_changed()) {
        return;
    }
    const engine::Children* children = players.single();
    if (children == nullptr) {
        return;
    }
    // The maximum comes from the resource and not from HpBarFill, whose value dates from the spawn
    // and would be out of date after a level-up.
    const float f = bar_fill_ratio(hp->hp, hp->max_hp);
    for (const engine::Entity child : *children) {
        // The shadow and the name label are children without an anchor, so they yield null here.
        const engine::Children* bars = anchors.get(child);
        if (bars == nullptr) {
            continue;
        }
        for (const engine::Entity bar : *bars) {
            auto fill = fills.get(bar);
            if (!fill.has_value()) {
                continue;
            }
            auto& [sprite, transform] = *fill;
            sprite->color = f <= kLowBarShare ? kLocalBarLowColor : kLocalBarColor;
            sprite->custom_size = engine::Vec2{kLocalBarWidth * f, kBarHeight};
            // Moves the centre left by half of the lost width, which holds the left edge still: at
            // f = 0.5 the shift is a quarter of kLocalBarWidth.
            transform->translation.x = (1.0F - f) * -(kLocalBarWidth / 2.0F);
        }
    }
}

// ---- the plugin ----------------------------------------------------------------------------

void WorldPlugin::build(engine::App& app) const {
    app.init_resource<LocalAccountId>();
    app.init_resource<PendingWorldSpawn>();
    app.init_resource<LocalPlayerHp>();
    app.init_resource<LocalPlayerDead>();
    app.init_resource<CurrentWorldPortals>();
    app.init_resource<CurrentShardId>();
    app.init_resource<AutoAttackToggle>();
    app.init_resource<AutoRun>();
    app.init_resource<AttackGcd>();
    // The roster is the inn's; the world's message systems fill it in every state.
    app.init_resource<PendingInnRoster>();

    app.add_event<PlayerDiedEvent>();
    app.add_event<LevelUpEvent>();
    // Read by the message systems in every state.
    app.add_event<ServerMsgEvent>();

    // These run once on each entry. Dead and auto-run flags are cleared here because their
    // resources outlive a stay in the world.
    app.add_systems(
        engine::OnEnter(GameState::InWorld),
        engine::group(engine::system<spawn_world_entities>(), engine::system<reset_death_state>(),
                      engine::system<reset_auto_run>()));
    app.add_systems<cleanup_world>(engine::OnExit(GameState::InWorld));

    // The world chain, in this order.
    app.add_systems(
        engine::Update,
        engine::chain(
            engine::system<cache_shard_id>(), engine::system<cache_inn_roster>(),
            engine::system<recv_server_messages>(),
            engine::system<sync_world_hp_bar>().run_if(in_world()),
            engine::system<handle_player_teleported>(),
            engine::system<tick_teleport_lerp>().run_if(in_world()),
            engine::system<apply_snapshot_interpolation>().run_if(in_world()),
            engine::system<predict_local_movement>().run_if(in_world()).after(camera_rotate),
            engine::system<reconcile_local_player>().run_if(in_world()),
            engine::system<tick_hit_flash>().run_if(in_world()).before(labels::kSpriteAnimation),
            // The sprite loops (SpritesheetPlugin) run here.
            engine::system<tick_attack_gcd>().run_if(in_world()).after(labels::kSpriteAnimation),
            engine::system<tick_attack_fx>().run_if(in_world()),
            // Before the settings menu's chain, so the frame that ends a rebind or the
            // edit mode still holds the attack back
            engine::system<handle_attack>().run_if(in_world()).before(labels::kSettingsMenu)));
}

}  // namespace client::plugins
