#pragma once

#include "client/plugins/spritesheet.hpp"
#include "engine/app/prelude.hpp"
#include "engine/assets/assets.hpp"

namespace client::plugins {

// The inn's walls, doors, furniture and decoration: "inn.png", 32 × 32 cells, 16 by 16.
struct InnSheet : SheetHandles {};
inline constexpr SheetGrid kInnGrid{32.0F, 32.0F, 16, 16};

// Start-up: asks for the inn image and inserts InnSheet.
void load_inn_sheet(engine::Commands commands, engine::Res<engine::AssetServer> assets,
                    engine::ResMut<engine::AtlasLayouts> layouts);

struct InnSheetPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::plugins
