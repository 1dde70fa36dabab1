#pragma once

// The character screen: the account's character list with its "Enter" buttons and the three-step
// creation flow (colour; name, class and gender; talents).

#include <cstdint>
#include <string>
#include <vector>

#include "client/plugins/net.hpp"
#include "client/refusals.hpp"
#include "client/shared.hpp"
#include "client/state.hpp"
#include "common/models.hpp"
#include "engine/app/prelude.hpp"
#include "engine/ui/node.hpp"

namespace client::plugins {

inline constexpr std::uint8_t kNoClass = 255;

// The whole creation flow; `step` picks the panel shown (0 list, 1 colour, 2 name, class and
// appearance, 3 talents). Reset on every entry to the screen.
struct CharCreateState {
    std::string name;
    // Replaced by the class default whenever a different class is chosen.
    common::AbilityTalents talents;
    std::uint8_t gender = 0;
    bool name_focused = false;
    std::uint8_t step = 0;
    // 0 Warrior, 1 Archer, 2 Mage, 3 Paladin; kNoClass while none is chosen.
    std::uint8_t character_class = kNoClass;
    // The class that `talents` and the talent rows were last built for.
    std::uint8_t talents_built_for = kNoClass;
    common::PlayerColor color{0, 200, 150};
};

// Rows the list shows at most, far above any real account.
inline constexpr std::size_t kMaxCharacterRows = 256;

// The characters of the last CharacterList, in message order. Kept for the whole run.
struct CharListData {
    std::vector<common::Character> characters;
};

// Nodes of the screen's tree.
struct CharSelectRoot {};
struct CharListContent {};
struct SelectCharBtn {
    std::uint64_t character_id = 0;
};
struct ListPanel {};
struct ColorPanel {};
struct NameClassPanel {};
struct TalentPanel {};
struct CreateNewBtn {};
struct ColorSwatch {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};
struct ColorPreview {};
struct NameInputBox {};
struct NameInputText {};
struct ClassBtn {
    std::uint8_t value = 0;
};
struct GenderBtn {
    std::uint8_t value = 0;
};
struct TalentPanelContent {};
struct TalentOptionBtn {
    common::AbilitySlot slot = common::AbilitySlot::AutoAttack;
    std::uint8_t talent_id = 0;
};
struct BackBtn {};
struct ConfirmNameClassBtn {};
struct ConfirmTalentBtn {};

inline constexpr const char* kEmptyListText =
    "No characters to display - Create a new character now!";

// The swatch colour of palette row `row` (0 to 7, darker downwards) and column `column` (0 to 7,
// hue in 45-degree steps).
[[nodiscard]] common::PlayerColor palette_color(int row, int column);

// "Arin#0007    Warrior    Lv.3".
[[nodiscard]] std::string character_row_text(const common::Character& character);

struct CharacterPlugin {
    void build(engine::App& app) const;
};

namespace character {

using engine::Commands;
using engine::Interaction;
using engine::Query;
using engine::Res;
using engine::ResMut;
using engine::With;

// On entering CharacterSelect.
void setup_char_ui(ResMut<CharCreateState> state, Commands commands);
void request_char_list(ResMut<ServerSender> sender);
// On leaving it.
void cleanup_char_ui(Query<engine::Entity, With<CharSelectRoot>> roots, Commands commands);

// Per frame while in CharacterSelect.
// Keeps at most kMaxCharacterRows characters of a list; the rest are refused with a warning.
void handle_server_msgs(engine::EventReader<ServerMsgEvent> events, Res<StateEntry> entry,
                        ResMut<CharListData> list, ResMut<LocalCharacter> local,
                        ResMut<PendingInnRoster> roster, engine::NextState<GameState> next,
                        engine::Res<engine::Time> time, engine::Local<RefusalLog> refused,
                        Commands commands);
void handle_buttons(
    ResMut<CharCreateState> state, ResMut<ServerSender> sender,
    Query<const Interaction&, engine::Changed<Interaction>, With<CreateNewBtn>> create_new,
    Query<const Interaction&, const SelectCharBtn&, engine::Changed<Interaction>> select,
    Query<const Interaction&, const ColorSwatch&, engine::Changed<Interaction>> swatches,
    Query<const Interaction&, const ClassBtn&, engine::Changed<Interaction>> classes,
    Query<const Interaction&, const GenderBtn&, engine::Changed<Interaction>> genders,
    Query<const Interaction&, const TalentOptionBtn&, engine::Changed<Interaction>> talents,
    Query<const Interaction&, engine::Changed<Interaction>, With<NameInputBox>> name_box,
    Query<const Interaction&, engine::Changed<Interaction>, With<BackBtn>> back,
    Query<const Interaction&, engine::Changed<Interaction>, With<ConfirmNameClassBtn>> confirm,
    Query<const Interaction&, engine::Changed<Interaction>, With<ConfirmTalentBtn>> create,
    Query<engine::BackgroundColor&, With<ColorPreview>> previews);
void handle_name_input(ResMut<CharCreateState> state,
                       engine::EventReader<engine::ReceivedCharacter> typed,
                       engine::EventReader<engine::KeyboardInput> keys,
                       Query<engine::Text&, With<NameInputText>> name_text);
void refresh_list_panel(Res<CharListData> list,
                        Query<engine::Entity, With<CharListContent>> content, Commands commands);
void rebuild_talent_panel(ResMut<CharCreateState> state,
                          Query<engine::Entity, With<TalentPanelContent>> content,
                          Commands commands);
void sync_panels(Res<CharCreateState> state,
                 Query<engine::Node&, engine::Visibility&, With<ListPanel>> list_panel,
                 Query<engine::Node&, engine::Visibility&, With<ColorPanel>> color_panel,
                 Query<engine::Node&, engine::Visibility&, With<NameClassPanel>> name_panel,
                 Query<engine::Node&, engine::Visibility&, With<TalentPanel>> talent_panel);
void tint_talent_options(Res<CharCreateState> state,
                         Query<const TalentOptionBtn&, engine::BorderColor&> options);
void tint_color_swatches(Res<CharCreateState> state,
                         Query<const ColorSwatch&, engine::BorderColor&> swatches);
void tint_class_buttons(Res<CharCreateState> state,
                        Query<const ClassBtn&, engine::BorderColor&> buttons);
void tint_gender_buttons(Res<CharCreateState> state,
                         Query<const GenderBtn&, engine::BorderColor&> buttons);

}  // namespace character

}  // namespace client::plugins
