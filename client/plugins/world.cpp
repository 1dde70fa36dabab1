#include "client/plugins/world.hpp"

#include <variant>

#include "engine/presentation.hpp"

namespace client::plugins {

// ---- snapshot buffers ----------------------------------------------------------------------

void SnapshotBuffer::push(float time, engine::Vec2 position) {
    samples.push_back(SnapshotSample{time, position});
    while (samples.size() > kCapacity) {
        samples.pop_front();
    }
}

std::optional<engine::Vec2> SnapshotBuffer::sample_at(float t) const {
    if (samples.empty()) {
        return std::nullopt;
    }
    const SnapshotSample& oldest = samples.front();
    const SnapshotSample& newest = samples.back();
    if (t <= oldest.time) {
        return oldest.position;
    }
    if (t >= newest.time) {
        return newest.position;
    }
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        const SnapshotSample& a = samples[i];
        const SnapshotSample& b = samples[i + 1];
        if (a.time <= t && t <= b.time) {
            float span = b.time - a.time;
            if (span < kMinSpan) {
                span = kMinSpan;
            }
            return a.position + (b.position - a.position) * ((t - a.time) / span);
        }
    }
    // Only reachable with times out of order.
    return newest.position;
}

// ---- helpers -------------------------------------------------------------------------------

engine::Condition in_world() { return engine::in_state(GameState::InWorld); }

engine::Vec2 movement_input(const engine::ButtonInput<engine::KeyCode>& keys, bool auto_run) {
    using engine::KeyCode;
    const float up = keys.any_pressed(KeyCode::KeyW, KeyCode::ArrowUp) ? 1.0F : 0.0F;
    const float down = keys.any_pressed(KeyCode::KeyS, KeyCode::ArrowDown) ? 1.0F : 0.0F;
    const float right = keys.any_pressed(KeyCode::KeyD, KeyCode::ArrowRight) ? 1.0F : 0.0F;
    const float left = keys.any_pressed(KeyCode::KeyA, KeyCode::ArrowLeft) ? 1.0F : 0.0F;
    engine::Vec2 d{right - left, up - down};
    if (auto_run && d.x == 0.0F && d.y == 0.0F) {
        d.y = 1.0F;
    }
    return d;
}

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

std::optional<std::pair<std::uint32_t, engine::Vec2>> closest_dummy_to_cursor(DummyQuery& dummies,
                                                                              engine::Vec2 point) {
    std::optional<std::pair<std::uint32_t, engine::Vec2>> best;
    float best_distance = 0.0F;
    for (auto [dummy, global] : dummies) {
        const engine::Vec2 at = global.translation().xy();
        const float d = (at - point).length();
        if (d >= kCursorPickRadius) {
            continue;
        }
        if (!best.has_value() || d < best_distance) {
            best = std::pair{dummy.id, at};
            best_distance = d;
        }
    }
    return best;
}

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
    if ((target->second - player->translation().xy()).length() > range) {
        return std::nullopt;
    }
    return target->first;
}

// ---- message systems -----------------------------------------------------------------------

void cache_shard_id(engine::EventReader<ServerMsgEvent> events,
                    engine::ResMut<CurrentShardId> shard) {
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
            roster->players = msg->players;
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

    // The world chain. A member of a later feature replaces its comment line with its system and
    // run condition, in place; the order below is the chain's order.
    app.add_systems(engine::Update,
                    engine::chain(
                        // 1
                        cache_shard_id,
                        // 2
                        cache_inn_roster
                        // 3 recv_server_messages
                        // 4 engine::system(sync_world_hp_bar).run_if(in_world())
                        // 5 handle_player_teleported
                        // 6 engine::system(tick_teleport_lerp).run_if(in_world())
                        // 7 engine::system(apply_snapshot_interpolation).run_if(in_world())
                        // 8 engine::system(predict_local_movement).run_if(in_world())
                        //       .after(camera_rotate)
                        // 9 engine::system(reconcile_local_player).run_if(in_world())
                        // 10 engine::system(tick_hit_flash).run_if(in_world())
                        // 11 engine::system(tick_bat_animation).run_if(in_world())
                        // 12 tick_hero_animation
                        // 13 engine::system(tick_attack_gcd).run_if(in_world())
                        // 14 engine::system(tick_attack_fx).run_if(in_world())
                        // 15 engine::system(handle_attack).run_if(in_world())
                        ));
}

}  // namespace client::plugins
