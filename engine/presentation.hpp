#pragma once

#include <string>

#include "engine/assets/assets.hpp"
#include "engine/color/color.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/sprite.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/text_layout.hpp"
#include "engine/ui/ui_systems.hpp"

namespace engine {

class App;

// Labels of the presentation systems, for before()/after().
namespace labels {
inline constexpr const char* kAssetLoad = "engine::asset_load";
inline constexpr const char* kUiInteraction = "engine::ui_interaction";
inline constexpr const char* kUiLayout = "engine::ui_layout";
inline constexpr const char* kRender = "engine::render";
}  // namespace labels

// Assets, atlas layouts, the default font, the UI layer and drawing; works headless. Drawing
// happens only when a RendererSlot resource holds a renderer (a window's, or one made with
// Renderer::offscreen for tests).
struct PresentationPlugin {
    void build(App& app) const;
};

struct WindowConfig {
    std::string title = "kestrune";
    float width = 1280.0F;
    float height = 720.0F;
};

// The primary window through SDL: sets the Window resource and the frame runner.
struct WindowPlugin {
    WindowConfig config;
    void build(App& app) const;
};

// What the client adds: the presentation layer and a real window.
struct DefaultPlugins {
    WindowConfig window;
    void build(App& app) const;
};

}  // namespace engine
