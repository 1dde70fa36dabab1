/*
 * Answers the interact key by finding a portal near the local player and queueing one message for
 * the server. The inn and the world have separate systems, each bound to its game state: the inn
 * looks at tiles of the layout, the world at circles around portal positions. Both first convert
 * the sprite's scene position back to server coordinates, and both stop at the first portal found,
 * so a press sends at most one request. A full queue drops that request, and the player has to
 * press again.
 */
#include "client/plugins/interact.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <variant>

#include "client/plugins/inn.hpp"

namespace client::plugins {

namespace {

// floor(v / 32) as a signed 32-bit index: NaN gives 0, values beyond the range its ends.
std::int32_t tile_index(float v) {
    // Floor rather than truncation keeps negative positions out of tile 0: -1 / 32 is -0.03, which
    // gives -1.
    const double t = std::floor(static_cast<double>(v) / inn::kTileSize);
    if (std::isnan(t)) {
        return 0;
    }
    // The limits are tested before the cast, because converting an out-of-range floating-point
    // value to an integer is undefined.
    if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(t);
}

// The interact key went down in this frame, and no key is being rebound nor the HUD edited.
bool interact_pressed(const engine::ButtonInput<engine::KeyCode>& keys, const KeyBindings& bindings,
                      const RebindingAction& rebinding, const HudEditMode& edit) {
    // Checked before the key, so a press meant for the rebinding or the HUD editor does not also
    // trigger a portal.
    if (rebinding.action.has_value() || edit.active) {
        return false;
    }
    return keys.just_pressed(bindings.get(Action::Interact));
}

}  // namespace

void interact_in_inn(engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
                     engine::Res<KeyBindings> bindings, engine::Res<RebindingAction> rebinding,
                     engine::Res<HudEditMode> edit,
                     engine::Option<engine::Res<CurrentInnLayout>> layout,
                     InteractPlayerQuery player, engine::ResMut<ServerSender> sender) {
    if (!interact_pressed(*keys, *bindings, *rebinding, *edit) || !layout) {
        return;
    }
    const engine::Transform* transform = player.single();
    if (transform == nullptr) {
        return;
    }
    // Scene (0, 0) is server (832, 576), which is column 26, row 18. The 64-bit type keeps the
    // plus and minus one below from overflowing at the ends of the 32-bit range.
    const std::int64_t tc = tile_index(transform->translation.x + inn::kOffsetX);
    const std::int64_t tr = tile_index(transform->translation.y + inn::kOffsetY);
    const common::InnLayout& l = (*layout)->layout;
    for (std::int64_t r = tr - 1; r <= tr + 1; ++r) {
        for (std::int64_t c = tc - 1; c <= tc + 1; ++c) {
            // Negative indices must be skipped before the unsigned casts, which would wrap them to
            // huge values. The upper edges need no test, as tile_at returns null there.
            if (r < 0 || c < 0) {
                continue;
            }
            const common::InnTileKind* kind =
                inn::tile_at(l, static_cast<std::uint64_t>(c), static_cast<std::uint64_t>(r));
            if (const auto* portal =
                    kind != nullptr ? std::get_if<common::tile::Portal>(kind) : nullptr) {
                (void)sender.bypass_change_detection().tx.try_send(
                    common::client_msg::Connect{portal->world_id});
                // Leaves both loops, so with several portals nearby the lowest row wins, then the
                // lowest column.
                return;
            }
        }
    }
}

void interact_in_world(engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
                       engine::Res<KeyBindings> bindings, engine::Res<RebindingAction> rebinding,
                       engine::Res<HudEditMode> edit, engine::Res<LocalPlayerDead> dead,
                       engine::Res<CurrentWorldPortals> portals, InteractPlayerQuery player,
                       engine::ResMut<ServerSender> sender) {
    // Unlike in the inn, a dead player cannot interact here.
    if (dead->dead || !interact_pressed(*keys, *bindings, *rebinding, *edit)) {
        return;
    }
    const engine::Transform* transform = player.single();
    if (transform == nullptr) {
        return;
    }
    const float x = transform->translation.x + kServerToWorldOffset;
    const float y = transform->translation.y + kServerToWorldOffset;
    for (const common::ZonePortal& portal : portals->portals) {
        const float dx = x - portal.x;
        const float dy = y - portal.y;
        // The distance is measured from the player's position to the portal's centre, in server
        // units. When portals overlap, the first in the list ends the search; the message names no
        // portal, so the choice makes no difference.
        if (std::sqrt(dx * dx + dy * dy) <= portal.radius) {
            (void)sender.bypass_change_detection().tx.try_send(common::client_msg::LeaveWorld{});
            return;
        }
    }
}

void InteractPlugin::build(engine::App& app) const {
    // Before the settings menu, so the key that completes a rebind does not interact as well.
    app.add_systems(engine::Update, engine::system<interact_in_inn>()
                                        .run_if(engine::in_state(GameState::InInn))
                                        .before(labels::kSettingsMenu));
    app.add_systems(
        engine::Update,
        engine::system<interact_in_world>().run_if(in_world()).before(labels::kSettingsMenu));
}

}  // namespace client::plugins
