/*
 * Times the drawing and the layout of the presentation layer without opening a window. The two
 * render cases build the same scene of tiles, named players and HUD: one times render_frame on it,
 * the other captures that frame once, merges its batches into one and times only the submission,
 * which gives a floor to compare with. The layout case builds a separate tree of panels and times
 * layout_ui alone. Scenes are updated before timing starts, so first-frame work stays out of the
 * figures.
 */
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/one_batch.hpp"
#include "engine/app/app.hpp"
#include "engine/presentation.hpp"
#include "engine/transform/transform.hpp"
#include "engine/window/window.hpp"

namespace {

using namespace engine;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

App make_app() {
    App app;
    app.add_plugins(PresentationPlugin{});
    app.world().insert_resource(RendererSlot{Renderer::offscreen(kWidth, kHeight)});
    return app;
}

// A 128 × 208 sheet of 16 × 16 tiles (8 × 13), each cell its own colour.
ImageHandle make_sheet(const AssetServer& assets) {
    std::vector<std::uint8_t> rgba(128 * 208 * 4);
    for (int y = 0; y < 208; ++y) {
        for (int x = 0; x < 128; ++x) {
            // Red carries the cell number and green and blue shade within the cell. Pixel (20, 35)
            // lies in cell 2 * 8 + 1 = 17 and gets red 34, green 116, blue 75. The last cell, 103,
            // gives red 206, so nothing overflows a byte.
            const int cell = (y / 16) * 8 + x / 16;
            std::uint8_t* p = &rgba[(y * 128 + x) * 4];
            p[0] = static_cast<std::uint8_t>(cell * 2);
            p[1] = static_cast<std::uint8_t>(100 + (x % 16) * 4);
            p[2] = static_cast<std::uint8_t>(60 + (y % 16) * 5);
            p[3] = 255;
        }
    }
    return assets.add_rgba(128, 208, rgba);
}

// The wilds fully revealed: 140 × 140 tiles at scale 2, a turned camera, 300 players with a
// name each, and a HUD of 200 nodes.
void build_wilds(App& app) {
    World& w = app.world();
    const ImageHandle sheet = make_sheet(w.resource<AssetServer>());
    // The grid has to match the sheet: 8 columns by 13 rows make 104 tiles, the same 104 that
    // bounds the tile index below.
    const AtlasLayoutHandle layout =
        w.resource_mut<AtlasLayouts>().add(TextureAtlasLayout::from_grid({16, 16}, 8, 13));
    w.spawn(Camera2d{}, Transform::from_xyz(200, -150, 0).with_rotation(0.5F));
    for (int y = 0; y < 140; ++y) {
        for (int x = 0; x < 140; ++x) {
            Sprite s;
            s.image = sheet;
            // Mixes the tiles so that neighbours differ: a step in x moves the index by 7, a step
            // in y by 3, modulo 104. Tile (10, 20) gets 130 % 104 = 26.
            s.texture_atlas =
                TextureAtlas{layout, static_cast<std::uint32_t>((x * 7 + y * 3) % 104)};
            // A 16-unit tile at scale 2 covers 32, equal to the spacing, so the ground has no
            // gaps. It runs from -2240 to 2208 on both axes, and z -10 keeps it behind the players
            // at 0.
            w.spawn(s, Transform::from_xyz(static_cast<float>(x - 70) * 32.0F,
                                           static_cast<float>(y - 70) * 32.0F, -10.0F)
                           .with_scale(2.0F));
        }
    }
    for (int i = 0; i < 300; ++i) {
        Sprite body;
        body.color = Color::rgb(0.2F + static_cast<float>(i % 7) * 0.1F, 0.4F, 0.8F);
        body.custom_size = Vec2{40, 40};
        // Steps by about the golden angle while the radius grows with the square root of i, which
        // spreads the players evenly over a disc. Player 0 stands on the camera's centre, player
        // 299 about 519 units away.
        const float angle = static_cast<float>(i) * 2.399F;
        const float radius = 30.0F * std::sqrt(static_cast<float>(i));
        const Entity p = w.spawn(body, Transform::from_xyz(200 + radius * std::cos(angle),
                                                           -150 + radius * std::sin(angle), 0));
        const Entity label = w.spawn(Text2d{"Player " + std::to_string(i), 12, colors::kWhite},
                                     Transform::from_xyz(0, 30, 0.3F));
        // The label's position is relative to its player: 30 up, and 0.3 forward so that it draws
        // over the body.
        w.add_child(p, label);
    }
    // HUD: a column of 20 rows, each a background box with a label and 8 small squares.
    Node root;
    root.position_type = PositionType::Absolute;
    root.left = Val::px(12);
    root.top = Val::px(12);
    root.flex_direction = FlexDirection::Column;
    root.row_gap = Val::px(2);
    const Entity hud = w.spawn(root, BackgroundColor{Color::rgba(0, 0, 0, 0.5F)});
    // Counts the root too. A full row adds 10 nodes, so 19 rows reach 191, and the twentieth stops
    // at 7 squares to end on exactly 200.
    int nodes = 1;
    for (int r = 0; nodes < 200; ++r) {
        Node row;
        row.column_gap = Val::px(4);
        row.padding = UiRect::all(Val::px(2));
        row.align_items = AlignItems::Center;
        const Entity re = w.spawn(row, BackgroundColor{Color::rgba(0.1F, 0.1F, 0.2F, 0.8F)});
        w.add_child(hud, re);
        ++nodes;
        const Entity t =
            w.spawn(Node{}, Text::from_section("Row " + std::to_string(r), 12, colors::kWhite));
        w.add_child(re, t);
        ++nodes;
        for (int k = 0; k < 8 && nodes < 200; ++k, ++nodes) {
            Node sq;
            sq.width = Val::px(10);
            sq.height = Val::px(10);
            const Entity se = w.spawn(sq, BackgroundColor{Color::rgb(0.8F, 0.2F, 0.2F)});
            w.add_child(re, se);
        }
    }
    app.update();
    app.update();
}

void BM_Render_Wilds(benchmark::State& state) {
    App app = make_app();
    build_wilds(app);
    World& w = app.world();
    Renderer& r = *w.resource_mut<RendererSlot>().renderer;
    for (auto _ : state) {
        render_frame(w);
        // SDL queues draw commands; flushing runs them inside the iteration, so that their cost is
        // timed rather than left for later.
        SDL_RenderFlush(r.sdl());
    }
    state.counters["quads"] = static_cast<double>(r.quads_last_frame());
}
BENCHMARK(BM_Render_Wilds)->Unit(benchmark::kMillisecond);

void BM_Render_Wilds_limit(benchmark::State& state) {
    App app = make_app();
    build_wilds(app);
    World& w = app.world();
    Renderer& r = *w.resource_mut<RendererSlot>().renderer;
    // Capture is on for one untimed frame only and goes off again before the loop, so recording
    // adds nothing to the timed submissions.
    r.set_capture(true);
    render_frame(w);
    const std::vector<Renderer::Batch> batches = bench::one_batch(r.captured());
    r.set_capture(false);
    // Each quad has four vertices. one_batch returns exactly one batch even for an empty capture,
    // so front() always has an element.
    const std::size_t quads = batches.front().vertices.size() / 4;
    for (auto _ : state) {
        r.submit(batches);
        SDL_RenderFlush(r.sdl());
    }
    state.counters["quads"] = static_cast<double>(quads);
}
BENCHMARK(BM_Render_Wilds_limit)->Unit(benchmark::kMillisecond);

// A 1,000-node tree of the screens' kind: overlays with centred panels, rows of labels and
// buttons, wrap grids of swatches; laid out by the app's layout system with texts already
// shaped (as on every frame after the first).
void BM_Layout_Hud(benchmark::State& state) {
    App app;
    app.add_plugins(PresentationPlugin{});
    World& w = app.world();
    int nodes = 0;
    // Adds one node and counts it. A null parent makes a root, which is how each overlay starts a
    // tree of its own.
    const auto spawn = [&](Node n, Entity parent) {
        const Entity e = w.spawn(n);
        if (!parent.is_null()) {
            w.add_child(parent, e);
        }
        ++nodes;
        return e;
    };
    int panel_index = 0;
    // The limit is tested between groups, not before each node, so the total overshoots. A full
    // overlay holds 83 nodes; twelve make 996, and the thirteenth adds an overlay, a panel, one
    // row of four and an empty grid, ending at 1003.
    while (nodes < 1000) {
        Node overlay;
        overlay.position_type = PositionType::Absolute;
        overlay.width = Val::percent(100);
        overlay.height = Val::percent(100);
        overlay.justify_content = JustifyContent::Center;
        overlay.align_items = AlignItems::Center;
        const Entity o = spawn(overlay, Entity::null());
        // The layers cycle through 0, 10, 20 and 30, so several overlays share each one.
        w.insert(o, GlobalZIndex{panel_index % 4 * 10});
        Node panel;
        panel.flex_direction = FlexDirection::Column;
        panel.width = Val::px(400);
        panel.padding = UiRect::all(Val::px(18));
        panel.row_gap = Val::px(10);
        const Entity p = spawn(panel, o);
        for (int r = 0; r < 12 && nodes < 1000; ++r) {
            Node row;
            row.justify_content = JustifyContent::SpaceBetween;
            row.align_items = AlignItems::Center;
            const Entity re = spawn(row, p);
            const Entity label = spawn(Node{}, re);
            w.insert(label,
                     Text::from_section("Setting number " + std::to_string(r), 15, colors::kWhite));
            Node btn;
            btn.width = Val::px(110);
            btn.height = Val::px(28);
            btn.justify_content = JustifyContent::Center;
            btn.align_items = AlignItems::Center;
            btn.border = UiRect::all(Val::px(2));
            const Entity b = spawn(btn, re);
            w.insert(b, Button{});
            const Entity bl = spawn(Node{}, b);
            w.insert(bl, Text::from_section("Change", 14, colors::kWhite));
        }
        Node grid;
        // Fits eight swatches a line: 40 wide plus a margin of 3 on either side is 46, and 8 * 46
        // = 368. The 32 swatches thus wrap into four lines, as long as the border counts within
        // the 40.
        grid.width = Val::px(368);
        grid.flex_wrap = FlexWrap::Wrap;
        const Entity g = spawn(grid, p);
        for (int s = 0; s < 32 && nodes < 1000; ++s) {
            Node sw;
            sw.width = Val::px(40);
            sw.height = Val::px(40);
            sw.border = UiRect::all(Val::px(3));
            sw.margin = UiRect::all(Val::px(3));
            spawn(sw, g);
        }
        ++panel_index;
    }
    // Runs one whole frame first so that the texts are shaped; the loop then calls the layout
    // system directly, on a tree that stays the same.
    app.update();
    for (auto _ : state) {
        layout_ui(w);
    }
    state.counters["nodes"] = nodes;
    // The flags multiply the node count by the iterations, divide by the elapsed time and invert
    // the result, giving seconds per node. A layout of 1003 nodes in 100.3 microseconds shows as
    // 100 nanoseconds.
    state.counters["per_node"] = benchmark::Counter(
        static_cast<double>(nodes),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Layout_Hud)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
