// Compiled by the compile-error tests, once per parameter form (KESTRUNE_CASE); every form but
// the accepted one must fail with the state's own message.
#include "engine/app/app.hpp"

namespace {

enum class Screen { Title, World };

#if KESTRUNE_CASE == 0
void system_under_test(engine::State<Screen>, engine::NextState<Screen>) {}
#elif KESTRUNE_CASE == 1
void system_under_test(engine::Res<engine::State<Screen> >) {}
#elif KESTRUNE_CASE == 2
void system_under_test(engine::ResMut<engine::State<Screen> >) {}
#elif KESTRUNE_CASE == 3
void system_under_test(engine::Option<engine::Res<engine::State<Screen> > >) {}
#elif KESTRUNE_CASE == 4
void system_under_test(engine::Res<engine::NextState<Screen> >) {}
#elif KESTRUNE_CASE == 5
void system_under_test(engine::ResMut<engine::NextState<Screen> >) {}
#endif

}  // namespace

void register_system_under_test(engine::App& app) {
    app.add_systems(engine::Update, system_under_test);
}
