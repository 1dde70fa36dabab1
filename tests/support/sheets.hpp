#pragma once

// The two asset folders the build draws: the art beside the client, and the probe pack in which
// every cell is one flat colour naming its sheet and cell (tools/make_assets/probe_palette.hpp).

#include <filesystem>

#include "engine/app/app.hpp"
#include "engine/assets/assets.hpp"
#include "tools/make_assets/probe_palette.hpp"

namespace support {

[[nodiscard]] inline std::filesystem::path art_asset_dir() { return KESTRUNE_ASSET_DIR; }
[[nodiscard]] inline std::filesystem::path probe_asset_dir() { return KESTRUNE_PROBE_ASSET_DIR; }

// Makes the app load its images from `dir`; call before the first frame.
inline void use_assets(engine::App& app, const std::filesystem::path& dir) {
    app.insert_resource(engine::AssetServer(dir));
}
inline void use_probe_assets(engine::App& app) { use_assets(app, probe_asset_dir()); }

}  // namespace support
