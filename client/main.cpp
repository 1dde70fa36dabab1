// The game client: assembles the application and hands it to the frame runner.

#include <fmt/format.h>

#include "client/net.hpp"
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
#include "client/plugins/settings_menu.hpp"
#include "client/plugins/spritesheet.hpp"
#include "client/plugins/talent_select.hpp"
#include "client/plugins/tiles.hpp"
#include "client/plugins/title.hpp"
#include "client/plugins/ui.hpp"
#include "client/plugins/wilds.hpp"
#include "client/plugins/world.hpp"
#include "client/shared.hpp"
#include "client/state.hpp"
#include "common/protocol.hpp"
#include "engine/app/prelude.hpp"
#include "engine/presentation.hpp"

int main() {
    client::init_logging();

    engine::App app;
    // The window, assets, UI and drawing; every image is sampled nearest-neighbour.
    app.add_plugins(engine::DefaultPlugins{engine::WindowConfig{
        fmt::format("kestrune-v{}", common::PROTOCOL_VERSION), 1280.0F, 720.0F}});

    app.init_state<client::GameState>();
    app.init_resource<client::StoredToken>();
    app.init_resource<client::LocalCharacter>();

    // The client's plugins, in four calls. NetPlugin starts the connection worker as it is added.
    app.add_plugins(client::plugins::NetPlugin{}, client::plugins::SpritesheetPlugin{},
                    client::plugins::InnSheetPlugin{}, client::plugins::TitlePlugin{},
                    client::plugins::CharacterPlugin{}, client::plugins::CharacterPanePlugin{},
                    client::plugins::InnPlugin{}, client::plugins::TilePlugin{});
    app.add_plugins(client::plugins::WorldPlugin{}, client::plugins::WildsPlugin{},
                    client::plugins::InputPlugin{}, client::plugins::CameraPlugin{},
                    client::plugins::UiPlugin{}, client::plugins::EscapeMenuPlugin{},
                    client::plugins::DeathScreenPlugin{}, client::plugins::InteractPlugin{},
                    client::plugins::SettingsPlugin{});
    app.add_plugins(client::plugins::AbilitiesPlugin{});
    app.add_plugins(client::plugins::TalentSelectPlugin{});

    // The workers are detached and never joined: end the process without running static
    // destructors under their feet.
    engine::exit_process(app.run());
}
