/*
 * Cuts the inn image into a grid of 16 by 16 cells once at start-up and leaves the image and
 * layout handles together in the InnSheet resource, which setup_inn takes as a parameter.
 */
#include "client/plugins/innsheet.hpp"

namespace client::plugins {

void load_inn_sheet(engine::Commands commands, engine::Res<engine::AssetServer> assets,
                    engine::ResMut<engine::AtlasLayouts> layouts) {
    const engine::ImageHandle image = assets->load("inn.png");
    const engine::AtlasLayoutHandle layout = layouts->add(engine::TextureAtlasLayout::from_grid(
        engine::Vec2{kInnGrid.cell_width, kInnGrid.cell_height}, kInnGrid.columns, kInnGrid.rows));
    commands.insert_resource(InnSheet{{image, layout}});
}

void InnSheetPlugin::build(engine::App& app) const {
    app.add_systems(engine::Startup, load_inn_sheet);
}

}  // namespace client::plugins
