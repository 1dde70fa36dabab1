/*
 * Builds an app that tests advance by hand, one `update()` per frame, with its window size set as
 * plain data and its input queued for the next update.
 */
#pragma once

// A headless app with the presentation layer, and helpers to feed it the pointer.
#include "engine/app/app.hpp"
#include "engine/input/input_events.hpp"
#include "engine/presentation.hpp"
#include "engine/transform/transform.hpp"
#include "engine/window/window.hpp"

namespace pres_test {

inline engine::App headless_app(bool with_renderer = false, int width = 1280, int height = 720) {
    engine::App app;
    app.add_plugins(engine::PresentationPlugin{});
    // Set before the first update, because percentage sizes of root nodes resolve against this
    // window size.
    auto& w = app.world().resource_mut<engine::Window>();
    w.width = static_cast<float>(width);
    w.height = static_cast<float>(height);
    if (with_renderer) {
        app.world().insert_resource(
            engine::RendererSlot{engine::Renderer::offscreen(width, height)});
    }
    return app;
}

inline void push(engine::App& app, engine::RawInput e) {
    app.world().resource_mut<engine::InputQueue>().push(std::move(e));
}

inline void move_cursor(engine::App& app, float x, float y) {
    push(app, engine::raw::CursorMoved{engine::Vec2{x, y}});
}

// Call it just for an app built with `with_renderer` set: the pointer in the slot is dereferenced
// unchecked.
inline engine::Renderer& renderer(engine::App& app) {
    return *app.world().resource_mut<engine::RendererSlot>().renderer;
}

}  // namespace pres_test
