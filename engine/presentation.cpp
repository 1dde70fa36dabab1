/*
 * Registers the resources and systems of the presentation layer, spread over the frame's stages
 * from asset loading in First to drawing in Last, with labels fixing the order inside a stage. The
 * window plugin fills in the Window resource and hands the frame loop to SDL.
 */
#include "engine/presentation.hpp"

#include "engine/app/app.hpp"
#include "engine/sdl/backend.hpp"
#include "engine/window/window.hpp"

namespace engine {

void PresentationPlugin::build(App& app) const {
    app.init_resource<AssetServer>();
    app.init_resource<AtlasLayouts>();
    app.init_resource<FontLibrary>();
    app.init_resource<UiContext>();
    app.init_resource<PointerOverUi>();
    app.init_resource<UiScale>();
    app.add_systems(
        First, system(load_pending_assets).label(labels::kAssetLoad).after(labels::kInputUpdate));
    app.add_systems(PreUpdate, system(update_interaction).label(labels::kUiInteraction));
    app.add_systems(PreUpdate, system(scroll_ui));
    // Ordered after both propagation steps, so layout runs on this frame's transforms and
    // visibility.
    app.add_systems(PostUpdate, system(layout_ui)
                                    .label(labels::kUiLayout)
                                    .after(labels::kTransformPropagate)
                                    .after(labels::kVisibilityPropagate));
    app.add_systems(Last, system(render_frame).label(labels::kRender).after(labels::kEventUpdate));
}

void WindowPlugin::build(App& app) const {
    Window& w = app.world().resource_mut<Window>();
    w.title = config.title;
    w.width = config.width;
    w.height = config.height;
    // The app calls this runner with itself, so the lambda needs no capture.
    app.set_runner([](App& a) { return sdl::run(a); });
}

void DefaultPlugins::build(App& app) const {
    PresentationPlugin{}.build(app);
    WindowPlugin{window}.build(app);
}

}  // namespace engine
