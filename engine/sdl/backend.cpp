/*
 * Runs an app inside a real SDL window and turns SDL's events into the engine's raw input. The
 * runner sets up SDL, window and renderer in that order, then loops: it copies the window's size
 * into the Window resource, drains events into the InputQueue, updates the app, drains again,
 * sleeps for as long as the pacer asks, and applies what the app changed in Window. Window thus
 * carries data both ways, with size and scale going in and title, cursor flags and close request
 * coming out. Teardown goes in reverse, the renderer before the window and the window before SDL.
 */
#include "engine/sdl/backend.hpp"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "engine/app/app.hpp"
#include "engine/render/renderer.hpp"
#include "engine/sdl/keymap.hpp"
#include "engine/time/frame_pacer.hpp"
#include "engine/window/window.hpp"

namespace engine::sdl {

namespace {

MouseButton mouse_button(Uint8 b) {
    switch (b) {
        case SDL_BUTTON_LEFT:
            return MouseButton::Left;
        case SDL_BUTTON_RIGHT:
            return MouseButton::Right;
        case SDL_BUTTON_MIDDLE:
            return MouseButton::Middle;
        case SDL_BUTTON_X1:
            return MouseButton::Back;
        case SDL_BUTTON_X2:
            return MouseButton::Forward;
        default:
            // Buttons without a name of their own keep SDL's number.
            return MouseButton::other(b);
    }
}

// Keeps the Window resource in step with the real window, writing only what differs.
void sync_window(World& world, SDL_Window* window, Renderer& renderer) {
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window, &w, &h);
    const int pw = renderer.width();
    // Physical pixels per window coordinate: a window 800 wide with 1600 pixels of output gives 2.
    // A zero width on either side falls back to 1, which avoids a division by zero and a scale of
    // 0.
    const float ratio = w > 0 && pw > 0 ? static_cast<float>(pw) / static_cast<float>(w) : 1.0F;
    const Window& current = world.resource<Window>();
    // Exact float comparison is fine here, since the same integers convert to the same floats each
    // frame and an unchanged window causes no write.
    if (current.width != static_cast<float>(w) || current.height != static_cast<float>(h) ||
        current.scale_factor != ratio) {
        Window& mut = world.resource_mut<Window>();
        mut.width = static_cast<float>(w);
        mut.height = static_cast<float>(h);
        mut.scale_factor = ratio;
    }
}

// One refresh of the window's display; zero when SDL does not know the rate.
std::chrono::nanoseconds display_period(SDL_Window* window) {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window);
    // The checks run left to right, so a negative display index is not passed on, and a rate of 0
    // does not reach the division below.
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0) {
        return std::chrono::nanoseconds::zero();
    }
    // Integer division drops the fraction: 60 Hz gives 16,666,666 ns and 144 Hz gives 6,944,444
    // ns.
    return std::chrono::nanoseconds(1'000'000'000LL / mode.refresh_rate);
}

// Builds the alternative in place (moving a temporary variant trips GCC's
// maybe-uninitialized check).
template <class T, class... A>
void push(InputQueue& queue, A&&... args) {
    queue.events.emplace_back(std::in_place_type<T>, T{std::forward<A>(args)...});
}

}  // namespace

bool translate_event(const SDL_Event& event, float pixel_ratio, InputQueue& queue) {
    switch (event.type) {
        case SDL_QUIT:
            return true;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    return true;
                case SDL_WINDOWEVENT_ENTER: {
                    // Motion events only come with movement; an entering cursor has a place now.
                    int x = 0;
                    int y = 0;
                    // SDL reports this position in window coordinates, so it is scaled just as in
                    // the motion case and both yield physical pixels.
                    SDL_GetMouseState(&x, &y);
                    push<raw::CursorMoved>(queue, Vec2{static_cast<float>(x) * pixel_ratio,
                                                       static_cast<float>(y) * pixel_ratio});
                    break;
                }
                case SDL_WINDOWEVENT_LEAVE:
                    push<raw::CursorLeft>(queue);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    push<raw::FocusLost>(queue);
                    break;
                default:
                    break;
            }
            break;
        case SDL_KEYDOWN:
            // A held key sends further key-down events; the flag tells those repeats from the
            // first press.
            push<raw::KeyDown>(queue, keycode_from_scancode(event.key.keysym.scancode),
                               event.key.repeat != 0);
            break;
        case SDL_KEYUP:
            push<raw::KeyUp>(queue, keycode_from_scancode(event.key.keysym.scancode));
            break;
        case SDL_TEXTINPUT:
            push<raw::Text>(queue, event.text.text);
            break;
        case SDL_MOUSEMOTION:
            // The relative motion stays unscaled while the position is scaled. With a ratio of 2,
            // a move of 3 that ends at x = 100 queues a motion of 3 and a cursor x of 200.
            push<raw::Motion>(queue, Vec2{static_cast<float>(event.motion.xrel),
                                          static_cast<float>(event.motion.yrel)});
            push<raw::CursorMoved>(queue, Vec2{static_cast<float>(event.motion.x) * pixel_ratio,
                                               static_cast<float>(event.motion.y) * pixel_ratio});
            break;
        case SDL_MOUSEBUTTONDOWN:
            push<raw::MouseDown>(queue, mouse_button(event.button.button), event.button.clicks);
            break;
        case SDL_MOUSEBUTTONUP:
            push<raw::MouseUp>(queue, mouse_button(event.button.button));
            break;
        case SDL_MOUSEWHEEL: {
            // With a flipped direction SDL delivers negated amounts, so multiplying by -1 undoes
            // it: a preciseY of 1.5 is queued as -1.5.
            const float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0F : 1.0F;
            push<raw::Wheel>(queue, MouseScrollUnit::Line, event.wheel.preciseX * flip,
                             event.wheel.preciseY * flip);
            break;
        }
        default:
            break;
    }
    return false;
}

std::string no_display_message(const char* requested_driver, const char* current_driver) {
    // An explicitly chosen driver is accepted even if it shows nothing, so a run on "dummy" by
    // request goes ahead. An empty string counts as no choice.
    const bool requested = requested_driver != nullptr && requested_driver[0] != '\0';
    if (requested || current_driver == nullptr) {
        return {};
    }
    const std::string current = current_driver;
    if (current != "offscreen" && current != "dummy") {
        return {};
    }
    return "no display: the game window cannot be shown (SDL found no display and fell back to "
           "its \"" +
           current +
           "\" video driver, which draws nowhere); start the game from a desktop session, or set "
           "SDL_VIDEODRIVER to choose a video driver";
}

int run(App& app) {
    World& world = app.world();
    // SDL reads this hint when a texture is created, so it is set before the renderer exists; "0"
    // selects nearest-neighbour sampling.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "cannot start SDL video (is there a display?): %s\n", SDL_GetError());
        return 1;
    }
    // SDL_GetHint also reads the SDL_VIDEODRIVER environment variable.
    if (const std::string problem =
            no_display_message(SDL_GetHint(SDL_HINT_VIDEODRIVER), SDL_GetCurrentVideoDriver());
        !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        SDL_Quit();
        return 1;
    }
    // A copy rather than a reference, so the values the window was opened with stay available
    // while the resource changes.
    const Window initial = world.resource<Window>();
    SDL_Window* window =
        SDL_CreateWindow(initial.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         static_cast<int>(initial.width), static_cast<int>(initial.height),
                         SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) {
        std::fprintf(stderr, "cannot open the window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    auto renderer = Renderer::for_window(window);
    if (renderer == nullptr) {
        // The error text is printed before the cleanup calls, which could replace it.
        std::fprintf(stderr, "cannot create a renderer: %s\n", SDL_GetError());
        SDL_DestroyWindow(window);
        SDL_Quit();
        return 1;
    }
    // Moving the unique_ptr into the slot leaves the renderer at the same address, so this pointer
    // stays valid as long as the slot keeps that renderer.
    Renderer* r = renderer.get();
    FramePacer pacer(r->vsync(), display_period(window));
    world.insert_resource(RendererSlot{std::move(renderer)});
    SDL_StartTextInput();

    std::string title = initial.title;
    // These start values match SDL's own initial state, a visible and free cursor, so other flags
    // in Window are applied after the first frame.
    bool cursor_visible = true;
    bool cursor_locked = false;
    int code = 0;
    bool close = false;
    const auto poll = [&] {
        // Read once per drain; the loop calls sync_window before the first drain of a frame, so
        // the ratio matches the current output size.
        const float ratio = world.resource<Window>().scale_factor;
        SDL_Event event;
        auto& queue = world.resource_mut<InputQueue>();
        while (SDL_PollEvent(&event) != 0) {
            if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) {
                r->forget_textures();
            }
            // The call stands to the left of || so that events after a close request are still
            // translated; the other way round, short-circuiting would skip them. Once set, close
            // stays set.
            close = translate_event(event, ratio, queue) || close;
        }
    };
    for (;;) {
        sync_window(world, window, *r);
        poll();
        // A close seen by the second drain of a frame is acted on here in the next round, before
        // another update runs.
        if (close) {
            break;
        }
        app.update();
        // What came during the frame was made looking at the picture before it; what comes from
        // here on, at this frame's.
        poll();
        world.resource_mut<InputQueue>().push(raw::FrameShown{});
        // SDL_Delay rather than a standard sleep: SDL asks for a fine system timer where the
        // default one is coarse. Sleeping a little short is made up by the pacer's schedule.
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(pacer.after_frame(wall_now()));
        if (wait.count() > 0) {
            SDL_Delay(static_cast<Uint32>(wait.count()));
        }
        // Checked ahead of close_requested, so when both are set in one frame the exit's code is
        // returned instead of 0.
        if (auto exit = app.exit_requested()) {
            code = *exit;
            break;
        }
        const Window& w = world.resource<Window>();
        if (w.close_requested) {
            break;
        }
        // Compared with the last title applied, so SDL is called only on a change.
        if (w.title != title) {
            title = w.title;
            SDL_SetWindowTitle(window, title.c_str());
        }
        if (w.cursor_visible != cursor_visible || w.cursor_locked != cursor_locked) {
            cursor_visible = w.cursor_visible;
            cursor_locked = w.cursor_locked;
            // A hidden, locked cursor (turning the camera) uses relative mode, which keeps raw
            // motion coming at the window's edge; a visible one is only confined.
            const bool relative = cursor_locked && !cursor_visible;
            // Relative mode and grab exclude each other: locked and hidden gives relative mode,
            // locked and visible gives the grab, and an unlocked cursor gets neither.
            SDL_SetRelativeMouseMode(relative ? SDL_TRUE : SDL_FALSE);
            SDL_SetWindowGrab(window, cursor_locked && !relative ? SDL_TRUE : SDL_FALSE);
            SDL_ShowCursor(cursor_visible ? SDL_ENABLE : SDL_DISABLE);
        }
    }
    // The renderer draws into this window, so it is released while the window still exists; r must
    // not be used after this.
    world.remove_resource<RendererSlot>();
    SDL_DestroyWindow(window);
    SDL_Quit();
    return code;
}

}  // namespace engine::sdl
