/*
 * Runs the character selection screen as four panels, of which the step in CharCreateState shows
 * one: 0 the list, 1 the colour, 2 name and class, 3 the talents. Button presses and typing write
 * that state, and the panel and outline systems redraw from it when it has changed. Server
 * messages fill the character list and the local character, and an inn snapshot moves the game on
 * to the inn. Entering the screen resets the state, builds the whole tree and asks for the list;
 * leaving it removes the tree.
 */
#include "client/plugins/character.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>
#include <variant>

#include "client/plugins/talent_rows.hpp"
#include "client/shared.hpp"
#include "client/ui_kit.hpp"

namespace client::plugins {

namespace colors = screen_colors;

namespace {

constexpr engine::Color kPanelColor = engine::Color::rgba(0.04F, 0.10F, 0.09F, 0.97F);
constexpr engine::Color kBackdrop = engine::Color::rgba(0.0F, 0.0F, 0.0F, 0.88F);
constexpr engine::Color kRowColor = engine::Color::rgba(0.1F, 0.1F, 0.1F, 0.5F);
constexpr engine::Color kNameBoxColor = engine::Color::rgb(0.0F, 0.10F, 0.08F);
// The preview's start colour is a fixed teal, not the creation state's colour.
constexpr engine::Color kPreviewStart = engine::Color::rgb(0.0F, 0.78F, 0.59F);
constexpr engine::Color kSwatchOutline = engine::Color::rgb(0.92F, 0.92F, 0.92F);
// Both name limits count UTF-8 bytes, not characters. This one is tested before a character is
// added: a name of 19 bytes still takes one more, a name of 20 takes none.
constexpr std::size_t kNameMaxBytesBeforeAppend = 19;
constexpr std::size_t kNameMinBytes = 2;

// Maps each channel from 0 to 255 onto 0 to 1, so 51 becomes 0.2.
engine::Color color_of(common::PlayerColor c) {
    return engine::Color::rgb(static_cast<float>(c.r) / 255.0F, static_cast<float>(c.g) / 255.0F,
                              static_cast<float>(c.b) / 255.0F);
}

const char* class_name(common::CharacterClass cls) {
    switch (cls) {
        case common::CharacterClass::Warrior:
            return "Warrior";
        case common::CharacterClass::Archer:
            return "Archer";
        case common::CharacterClass::Mage:
            return "Mage";
        case common::CharacterClass::Paladin:
            return "Paladin";
    }
    // Reached by a value outside the enum, which leaves the class part of the row text empty.
    return "";
}

// --- node recipes ---------------------------------------------------------------------------

kit::Style panel_style(float width, bool hidden) {
    kit::Style panel = screen_panel(width, kPanelColor);
    // The colour, name and talent panels start out this way; sync_panels shows each one when its
    // step comes.
    if (hidden) {
        panel.display = engine::Display::None;
    }
    return panel;
}

template <class Marker>
engine::EntityCommands spawn_panel(engine::ChildBuilder& parent, const kit::Style& style) {
    // Visibility is derived from the style's display, so the two agree from the moment the panel
    // is spawned.
    const bool hidden = style.display == engine::Display::None;
    return kit::panel(parent, style, Marker{},
                      hidden ? engine::Visibility::Hidden : engine::Visibility::Inherited);
}

template <class Marker>
engine::EntityCommands spawn_panel(engine::ChildBuilder& parent, float width, bool hidden) {
    return spawn_panel<Marker>(parent, panel_style(width, hidden));
}

void heading(engine::ChildBuilder& parent, const char* text) {
    kit::label(parent, text, {.size = 24.0F, .color = colors::kAccent});
}

void label(engine::ChildBuilder& parent, const std::string& text, float size, engine::Color color) {
    kit::label(parent, text, {.size = size, .color = color});
}

// A hover-tinted button of the given width holding one label (none without `text`).
template <class Marker>
engine::EntityCommands btn_node(engine::ChildBuilder& parent, float width, Marker marker,
                                const char* text, float font_size, float border = 0.0F) {
    // A positive border starts out transparent but already takes up its room, so the outline
    // systems can mark a selected button by colour alone without shifting its neighbours. With a
    // border of 0 the edges stay at their default.
    return kit::button(parent,
                       {.layout = {.width = width,
                                   .padding = {12.0F, 10.0F},
                                   .border = border > 0.0F ? kit::Edges(border) : kit::Edges(),
                                   .justify_content = engine::JustifyContent::Center,
                                   .align_items = engine::AlignItems::Center,
                                   .border_color = engine::colors::kTransparent},
                        .tint = colors::kButtonTint,
                        .label = text != nullptr ? text : "",
                        .text = {.size = font_size, .color = colors::kLightText}},
                       std::move(marker));
}

constexpr kit::Style kRow{.column_gap = 12.0F};

void divider(engine::ChildBuilder& parent) {
    kit::panel(parent,
               {.width = kit::percent(100.0F), .height = 1.0F, .background = colors::kGreyText});
}

// Back has the same marker on all three creation panels, and Continue the same one on the colour
// and name panels; handle_buttons tells from the current step where a press leads. The last step
// has a marker of its own because its press sends the creation request instead of moving on.
void back_and_confirm(engine::ChildBuilder& panel, bool final_step) {
    kit::panel(panel, kRow).with_children([&](engine::ChildBuilder& row) {
        btn_node(row, 160.0F, BackBtn{}, "\xe2\x86\x90 Back", 14.0F);
        if (final_step) {
            btn_node(row, 220.0F, ConfirmTalentBtn{}, "\xe2\x9a\x94 Create Character!", 15.0F);
        } else {
            btn_node(row, 220.0F, ConfirmNameClassBtn{}, "Continue \xe2\x86\x92", 14.0F);
        }
    });
}

// --- the four panels ------------------------------------------------------------------------

void spawn_list_panel(engine::ChildBuilder& root) {
    // No taller than the window: more rows than fit scroll between the heading and Create.
    kit::Style list = panel_style(500.0F, false);
    list.max_height = kit::percent(100.0F);
    spawn_panel<ListPanel>(root, list).with_children([](engine::ChildBuilder& panel) {
        heading(panel, "Choose Your Character");
        // refresh_list_panel finds this node by its marker and replaces what is in it. The
        // heading, the divider and the Create button are its siblings, so they outlive each
        // refresh.
        kit::panel(panel,
                   {.min_height = 80.0F,
                    .flex_direction = engine::FlexDirection::Column,
                    .row_gap = 8.0F,
                    .overflow = engine::Overflow::scroll_y()},
                   CharListContent{});
        divider(panel);
        btn_node(panel, 420.0F, CreateNewBtn{}, "+ Create New Character", 15.0F);
    });
}

void spawn_color_panel(engine::ChildBuilder& root) {
    spawn_panel<ColorPanel>(root, 540.0F, true).with_children([](engine::ChildBuilder& panel) {
        heading(panel, "Choose Your Color");
        label(panel, "Click a swatch to pick your character's color.", 13.0F, colors::kGreyText);

        // Keeps its start colour until a swatch is pressed, when handle_buttons repaints it.
        kit::panel(panel,
                   {.width = 48.0F,
                    .height = 48.0F,
                    .border = 2.0F,
                    .align_self = engine::AlignSelf::Center,
                    .background = kPreviewStart,
                    .border_color = colors::kLightText},
                   ColorPreview{});

        // The width is what makes the grid: a swatch takes 40 plus a margin of 3 on both sides, so
        // 46, and 8 of them fill 368 exactly before the line wraps. A change to the swatch size or
        // margin has to change this width too.
        kit::panel(panel, {.width = 368.0F,
                           .flex_wrap = engine::FlexWrap::Wrap,
                           .align_self = engine::AlignSelf::Center})
            .with_children([](engine::ChildBuilder& swatches) {
                // The row sets the brightness and the column the hue. Swatches are added row by
                // row, so wrapping puts each palette row on a line of its own.
                for (int row = 0; row < 8; ++row) {
                    for (int column = 0; column < 8; ++column) {
                        const common::PlayerColor c = palette_color(row, column);
                        // The marker carries the same bytes the swatch is painted with. They
                        // become the chosen colour on a press, and tint_color_swatches compares
                        // them to find the swatch to outline.
                        kit::button(swatches,
                                    {.layout = {.width = 40.0F,
                                                .height = 40.0F,
                                                .margin = 3.0F,
                                                .border = 3.0F,
                                                .background = color_of(c),
                                                .border_color = engine::colors::kTransparent}},
                                    ColorSwatch{c.r, c.g, c.b});
                    }
                }
            });
        back_and_confirm(panel, false);
    });
}

struct ClassEntry {
    // Stored in the creation state on a press and cast to CharacterClass later, so it has to match
    // that enum's numbering.
    std::uint8_t value;
    const char* name;
    const char* description;
};
// The buttons appear in this order.
constexpr ClassEntry kClassEntries[] = {
    {0, "Warrior", "Frontline fighter with heavy armor and powerful melee attacks."},
    {1, "Archer", "Swift ranged combatant skilled in hit-and-run tactics."},
    {2, "Mage", "Arcane spellcaster dealing heavy elemental damage from range."},
    {3, "Paladin", "Holy warrior combining sturdy defense with healing light."},
};

void spawn_name_class_panel(engine::ChildBuilder& root) {
    spawn_panel<NameClassPanel>(root, 540.0F, true).with_children([](engine::ChildBuilder& panel) {
        heading(panel, "Name & Class");
        label(panel, "Character name (2-20 chars):", 13.0F, colors::kGreyText);

        // The box is a button so that a press on it reaches handle_buttons as an Interaction.
        kit::button(panel,
                    {.layout = {.width = 420.0F,
                                .height = 40.0F,
                                .padding = {10.0F, 0.0F},
                                .border = 1.0F,
                                .align_items = engine::AlignItems::Center,
                                .background = kNameBoxColor,
                                .border_color = colors::kGreyText}},
                    NameInputBox{})
            .with_children([](engine::ChildBuilder& c) {
                // handle_name_input looks this text up by its marker and keeps it equal to the
                // typed name.
                kit::label(c, "_", {.size = 16.0F, .color = colors::kLightText}, NameInputText{});
            });

        label(panel, "Choose class:", 13.0F, colors::kGreyText);
        kit::panel(panel,
                   {.flex_wrap = engine::FlexWrap::Wrap, .row_gap = 8.0F, .column_gap = 8.0F})
            .with_children([](engine::ChildBuilder& classes) {
                for (const ClassEntry& entry : kClassEntries) {
                    // The null text leaves the button without a label of its own, which makes the
                    // font size of 0 irrelevant; name and description are stacked inside it as
                    // children instead.
                    btn_node(classes, 200.0F, ClassBtn{entry.value}, nullptr, 0.0F, 2.0F)
                        .with_children([&](engine::ChildBuilder& button) {
                            kit::panel(button, {.flex_direction = engine::FlexDirection::Column})
                                .with_children([&](engine::ChildBuilder& texts) {
                                    label(texts, entry.name, 16.0F, colors::kLightText);
                                    label(texts, entry.description, 10.0F, colors::kGreyText);
                                });
                        });
                }
            });

        label(panel, "Appearance:", 13.0F, colors::kGreyText);
        kit::panel(panel, kRow).with_children([](engine::ChildBuilder& row) {
            // The numbers 0 and 1 go into the creation state and are cast to Gender when the
            // character is sent, so they have to follow that enum's numbering.
            btn_node(row, 140.0F, GenderBtn{0}, "Male", 14.0F, 2.0F);
            btn_node(row, 140.0F, GenderBtn{1}, "Female", 14.0F, 2.0F);
        });
        back_and_confirm(panel, false);
    });
}

void spawn_talent_panel(engine::ChildBuilder& root) {
    spawn_panel<TalentPanel>(root, 540.0F, true).with_children([](engine::ChildBuilder& panel) {
        heading(panel, "Choose Your Talents");
        label(panel,
              "Pick one talent for each ability below. You can change these\n"
              "later from the character menu.",
              13.0F, colors::kGreyText);
        // Empty until a class is picked; rebuild_talent_panel then fills it, and replaces the rows
        // when the class changes.
        kit::panel(panel, {.flex_direction = engine::FlexDirection::Column, .row_gap = 10.0F},
                   TalentPanelContent{});
        back_and_confirm(panel, true);
    });
}

// --- the typed name -------------------------------------------------------------------------

// Letters, digits and other numerals of any script, and "_".
bool is_name_character(UChar32 c) {
    // Tested apart because the underscore is neither alphabetic nor a numeral.
    if (c == U'_') {
        return true;
    }
    // The Alphabetic property is wider than the letter categories: it also holds many dependent
    // vowel signs, which some scripts need to spell a name.
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0) {
        return true;
    }
    // Digits such as 7 and other numerals such as a superscript 2 pass here; spaces, punctuation
    // and control characters do not.
    const auto category = static_cast<UCharCategory>(u_charType(c));
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
           category == U_OTHER_NUMBER;
}

// The first character of `text` with its byte length; a negative character when there is none
// or it is malformed.
std::pair<UChar32, std::size_t> first_character(std::string_view text) {
    if (text.empty()) {
        return {-1, 0};
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // A UTF-8 character takes at most 4 bytes, so looking at 8 never cuts the first one short, and
    // the length fits the signed 32-bit offsets of ICU however long the text is.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 8));
    std::int32_t offset = 0;
    UChar32 c = 0;
    // Moves offset past the character, which makes it the byte length to return, and sets c to a
    // negative value for a malformed sequence.
    U8_NEXT(bytes, offset, length, c);
    return {c, static_cast<std::size_t>(offset)};
}

bool is_white_space(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0; }

// The name without leading and trailing Unicode white space.
std::string trimmed(std::string_view name) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    std::int32_t begin = 0;
    // Both scans step by whole characters, since white space can take several bytes: the
    // ideographic space U+3000 takes three.
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        // A malformed sequence counts as part of the name and ends the scan, so it is kept.
        if (c < 0 || !is_white_space(c)) {
            break;
        }
        begin = next;
    }
    std::int32_t end = length;
    // For an empty name, or one of white space alone, begin already equals end here; the loop is
    // skipped and the result is empty.
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !is_white_space(c)) {
            break;
        }
        end = previous;
    }
    return std::string(
        name.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

// Guards both the move from step 2 to the talents and the creation request itself. The class test
// matters for the request, where the number is cast to CharacterClass and kNoClass must not get
// through.
bool ready_to_create(const CharCreateState& s) {
    return s.character_class != kNoClass && s.name.size() >= kNameMinBytes;
}

engine::Color outline(bool selected, engine::Color on) {
    return selected ? on : engine::colors::kTransparent;
}

}  // namespace

// Converts from hue, saturation and value with the saturation fixed at 0.85. Columns are 45
// degrees of hue apart, so 8 of them go once round the circle, and each row down is darker.
common::PlayerColor palette_color(int row, int column) {
    // Rows 0 to 7 run from 1.0 down to 0.16. The floor of 0.05 takes effect only from row 8 on,
    // where the formula would give 0.04.
    const float v = std::max(1.0F + static_cast<float>(row) * -0.12F, 0.05F);
    // c is the distance between the strongest and the weakest channel; m is the base that is added
    // to all three at the end.
    const float c = v * 0.85F;
    const float m = v - c;
    const float h = static_cast<float>(column) * 45.0F;
    // x is the channel between the strongest and the weakest, and it rises and falls with the hue.
    // Column 1 has a hue of 45: 45 / 60 is 0.75, which is 0.25 away from 1, so x is 0.75 of c.
    const float x = c * (1.0F - std::fabs(std::fmod(h / 60.0F, 2.0F) - 1.0F));
    float r = 0.0F;
    float g = 0.0F;
    float b = 0.0F;
    // Each 60-degree sector sets two channels and leaves the third at 0, so that one ends up at m
    // alone.
    if (h < 60.0F) {
        r = c, g = x;
    } else if (h < 120.0F) {
        r = x, g = c;
    } else if (h < 180.0F) {
        g = c, b = x;
    } else if (h < 240.0F) {
        g = x, b = c;
    } else if (h < 300.0F) {
        r = x, b = c;
    } else {
        r = c, b = x;
    }
    // Adds the base and truncates to a byte; the clamp keeps a rounding error from leaving the
    // byte's range. Row 0, column 0 has r = 0.85 and m = 0.15, which gives 255, 38, 38.
    const auto byte = [m](float channel) {
        return static_cast<std::uint8_t>(std::clamp((channel + m) * 255.0F, 0.0F, 255.0F));
    };
    return common::PlayerColor{byte(r), byte(g), byte(b)};
}

std::string character_row_text(const common::Character& character) {
    // The name is shortened in a copy, so the character passed in keeps its full one and
    // display_name() works from the short one.
    common::Character shown = character;
    shown.name = std::string(cut_for_display(character.name));
    return fmt::format("{}    {}    Lv.{}", shown.display_name(),
                       class_name(character.character_class), character.progress.level);
}

namespace character {

// Starts from a fresh state on each entry, so a creation broken off earlier leaves no name, class
// or step behind.
void setup_char_ui(ResMut<CharCreateState> state, Commands commands) {
    *state = CharCreateState{};
    kit::panel(commands,
               {.width = kit::percent(100.0F),
                .height = kit::percent(100.0F),
                .justify_content = engine::JustifyContent::Center,
                .align_items = engine::AlignItems::Center,
                .overflow = engine::Overflow::scroll_y(),
                .background = kBackdrop},
               CharSelectRoot{})
        .with_children([](engine::ChildBuilder& panels) {
            // All four panels are built at once and then only shown or hidden, so moving between
            // steps spawns no panel and loses none of their contents.
            spawn_list_panel(panels);
            spawn_color_panel(panels);
            spawn_name_class_panel(panels);
            spawn_talent_panel(panels);
        });
}

// Sending is not a change to the sender resource, so change detection is bypassed. The result of
// try_send is dropped: nothing here retries a request that could not be queued.
void request_char_list(ResMut<ServerSender> sender) {
    (void)sender.bypass_change_detection().tx.try_send(
        common::ClientMsg{common::client_msg::RequestCharacterList{}});
}

// The panels are all descendants of the root, so removing it recursively clears the whole screen.
void cleanup_char_ui(Query<engine::Entity, With<CharSelectRoot>> roots, Commands commands) {
    for (const engine::Entity root : roots) {
        commands.entity(root).despawn_recursive();
    }
}

void handle_server_msgs(engine::EventReader<ServerMsgEvent> events, Res<StateEntry> entry,
                        ResMut<CharListData> list, ResMut<LocalCharacter> local,
                        ResMut<PendingInnRoster> roster, engine::NextState<GameState> next,
                        engine::Res<engine::Time> time, engine::Local<RefusalLog> refused,
                        Commands commands) {
    namespace sm = common::server_msg;
    for (const ServerMsgEvent& event :
         messages_in_state(events, *entry, {GameState::CharacterSelect})) {
        if (const auto* msg = std::get_if<sm::CharacterList>(&event.msg)) {
            const std::vector<common::Character>& all = msg->characters;
            // A list longer than kMaxCharacterRows is cut to its first entries. The number left
            // out goes into the refusal log, which gets its report call after the loop.
            const std::size_t kept = std::min(all.size(), kMaxCharacterRows);
            // Replaces the former list as a whole. This write is also what makes
            // refresh_list_panel rebuild the rows.
            list->characters.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept));
            refused->add(all.size() - kept);
        } else if (const auto* created = std::get_if<sm::CharacterCreated>(&event.msg)) {
            const common::Character& c = created->character;
            LocalCharacter& l = *local;
            // Copied field by field, so the position held in the local character stays untouched;
            // that comes with the inn snapshot below.
            l.id = c.id;
            l.name = c.name;
            l.discriminator = c.discriminator;
            l.character_class = c.character_class;
            l.gender = c.gender;
            l.color = c.color;
            l.ability_talents = c.ability_talents;
            l.stats = c.stats;
            l.level = c.progress.level;
            l.xp = c.progress.xp;
        } else if (const auto* snapshot = std::get_if<sm::InnSnapshot>(&event.msg)) {
            commands.insert_resource(CurrentInnLayout{snapshot->layout});
            // A position that is not finite is dropped, as the world drops it.
            if (std::isfinite(snapshot->your_x) && std::isfinite(snapshot->your_y)) {
                local->x = snapshot->your_x;
                local->y = snapshot->your_y;
            }
            // This is the one place that leaves the screen. Neither a created character nor a
            // press on Enter changes the game state by itself; both wait for the server's
            // snapshot.
            next.set(GameState::InInn);
        } else if (const auto* inn_roster = std::get_if<sm::InnRoster>(&event.msg)) {
            // A roster that comes in while this screen is still current is handed to
            // PendingInnRoster instead of being dropped.
            roster->take(inn_roster->players);
        }
    }
    refused->report(time->elapsed_secs_f64(), "character list", "characters", kMaxCharacterRows);
}

// Goes through the kinds of buttons in a fixed order and turns presses into writes to the creation
// state or messages to the server. Create comes last, so a choice pressed in the same run is
// already in the state when the request is built. Nothing is redrawn here except the colour
// preview; the other systems follow the changed state.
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
    Query<engine::BackgroundColor&, With<ColorPreview>> previews) {
    auto& tx = sender.bypass_change_detection().tx;

    for (const Interaction& interaction : create_new) {
        if (pressed_now(interaction)) {
            state->step = 1;
        }
    }
    // Only the id is sent, and the creation state is left alone.
    for (const auto& [interaction, button] : select) {
        if (pressed_now(interaction)) {
            (void)tx.try_send(
                common::ClientMsg{common::client_msg::SelectCharacter{button.character_id}});
        }
    }
    for (const auto& [interaction, swatch] : swatches) {
        if (pressed_now(interaction)) {
            const common::PlayerColor chosen{swatch.r, swatch.g, swatch.b};
            state->color = chosen;
            // Painted here directly, because no other system derives the preview from the state.
            for (engine::Mut<engine::BackgroundColor> preview : previews) {
                preview->color = color_of(chosen);
            }
        }
    }
    for (const auto& [interaction, button] : classes) {
        if (pressed_now(interaction)) {
            state->character_class = button.value;
        }
    }
    for (const auto& [interaction, button] : genders) {
        if (pressed_now(interaction)) {
            state->gender = button.value;
        }
    }
    for (const auto& [interaction, option] : talents) {
        if (pressed_now(interaction)) {
            // A slot holds one talent id, so pressing another option of the same slot replaces the
            // earlier pick.
            state->talents.set(option.slot, option.talent_id);
        }
    }
    for (const Interaction& interaction : name_box) {
        if (pressed_now(interaction)) {
            state->name_focused = true;
        }
    }
    for (const Interaction& interaction : back) {
        if (pressed_now(interaction)) {
            const std::uint8_t step = state.read().step;
            // Step 3 goes back to 2, 2 to 1, and anything else to the list at 0. Only the step is
            // written, so colour, name, class and talents are still there when the player comes
            // forward again.
            state->step = step == 2 ? 1 : step == 3 ? 2 : 0;
        }
    }
    for (const Interaction& interaction : confirm) {
        if (!pressed_now(interaction)) {
            continue;
        }
        const CharCreateState& s = state.read();
        // The two cases exclude each other, so one press moves one step at most. The colour step
        // has no condition, as the state holds a colour from the start.
        if (s.step == 1) {
            state->step = 2;
        } else if (s.step == 2 && ready_to_create(s)) {
            // Without a class or with too short a name the press has no effect and step 2 stays.
            state->step = 3;
        }
    }
    for (const Interaction& interaction : create) {
        // Tested again right where the message is built, so the request does not rely on how step
        // 3 was reached.
        const CharCreateState& s = state.read();
        if (!pressed_now(interaction) || !ready_to_create(s)) {
            continue;
        }
        (void)tx.try_send(common::ClientMsg{common::client_msg::CreateCharacter{
            trimmed(s.name), static_cast<common::CharacterClass>(s.character_class),
            static_cast<common::Gender>(s.gender), s.color, s.talents}});
    }
}

void handle_name_input(ResMut<CharCreateState> state,
                       engine::EventReader<engine::ReceivedCharacter> typed,
                       engine::EventReader<engine::KeyboardInput> keys,
                       Query<engine::Text&, With<NameInputText>> name_text) {
    // Outside step 2 the typed characters and keys stay unread, so one typed just before the step
    // begins still counts.
    if (state.read().step != 2) {
        return;
    }
    // Every press of Backspace and every repeat of a held one deletes a character.
    for (const engine::KeyboardInput& k : keys.read()) {
        // All deletions of a run come before all additions, because keys and typed text are read
        // from two separate streams. The test for an empty name keeps a press with nothing to
        // delete from marking the state as changed.
        if (k.key == engine::KeyCode::Backspace && k.state == engine::ButtonState::Pressed &&
            !state.read().name.empty()) {
            pop_last_character(state->name);
        }
    }
    for (const engine::ReceivedCharacter& event : typed.read()) {
        // Only the first character of an event's text is considered; whatever follows it is
        // ignored.
        const auto [c, length] = first_character(event.text);
        // Empty or malformed text yields a negative character and is skipped. The name test also
        // stops control characters, such as those Enter or Backspace may deliver as text.
        if (c < 0 || !is_name_character(c)) {
            continue;
        }
        if (state.read().name.size() > kNameMaxBytesBeforeAppend) {
            continue;
        }
        state->name.append(event.text, 0, length);
    }

    // The name itself is already updated at this point; only showing it depends on there being
    // exactly one text node.
    if (name_text.count() != 1) {
        return;
    }
    for (engine::Mut<engine::Text> text : name_text) {
        const std::string& name = state.read().name;
        // Replaces the text only when it differs, so a run without typing leaves the node alone.
        // The section count is tested first, which keeps sections[0] within bounds.
        if (text.read().sections.size() != 1 || text.read().sections[0].value != name) {
            *text = kit::text(name, {.size = 16.0F, .color = colors::kLightText});
        }
    }
}

void refresh_list_panel(Res<CharListData> list,
                        Query<engine::Entity, With<CharListContent>> content, Commands commands) {
    // The rows depend on nothing but the list, so they are rebuilt only after it has been written.
    if (!list.is_changed()) {
        return;
    }
    const auto target = content.single();
    if (!target) {
        return;
    }
    const engine::Entity node = *target;
    // The old rows go before the new ones are added, so the panel holds exactly the current list
    // and no row appears twice.
    commands.entity(node).despawn_descendants().with_children([&](engine::ChildBuilder& rows) {
        if (list->characters.empty()) {
            // An empty list gets one line of text in place of rows.
            label(rows, kEmptyListText, 14.0F, colors::kGreyText);
            return;
        }
        for (const common::Character& character : list->characters) {
            kit::panel(rows, {.padding = 8.0F,
                              .align_items = engine::AlignItems::Center,
                              .column_gap = 12.0F,
                              .background = kRowColor})
                .with_children([&](engine::ChildBuilder& cells) {
                    kit::panel(cells, {.width = 24.0F,
                                       .height = 24.0F,
                                       .flex_shrink = 0.0F,
                                       .background = color_of(character.color)});
                    // A text too long for the row is cut with an ellipsis.
                    kit::label(cells, character_row_text(character),
                               {.size = 15.0F,
                                .color = colors::kLightText,
                                .wrap = engine::TextWrap::Ellipsis});
                    // An empty cell that grows: it takes up the free width and pushes the Enter
                    // button to the right end of the row.
                    kit::panel(cells, {.flex_grow = 1.0F});
                    // Like the colour square, the button does not shrink, so in a narrow row it is
                    // the text that gives way. Its marker carries the id that handle_buttons
                    // sends.
                    kit::button(cells,
                                {.layout = {.padding = {16.0F, 8.0F}, .flex_shrink = 0.0F},
                                 .tint = colors::kButtonTint,
                                 .label = "Enter",
                                 .text = {.size = 14.0F, .color = colors::kLightText}},
                                SelectCharBtn{character.id});
                });
        }
    });
}

void rebuild_talent_panel(ResMut<CharCreateState> state,
                          Query<engine::Entity, With<TalentPanelContent>> content,
                          Commands commands) {
    const std::uint8_t cls = state.read().character_class;
    // talents_built_for remembers which class the rows belong to. Pressing the same class again
    // therefore keeps the picked talents, while a different class starts over.
    if (cls == kNoClass || cls == state.read().talents_built_for) {
        return;
    }
    const auto character_class = static_cast<common::CharacterClass>(cls);
    // The defaults go into the state together with the new rows, so a player who touches no option
    // still sends a choice that belongs to the class. Talents picked for the former class are
    // overwritten.
    state->talents = common::AbilityTalents::default_for(character_class);
    state->talents_built_for = cls;

    const auto target = content.single();
    if (!target) {
        return;
    }
    commands.entity(*target).despawn_descendants().with_children([&](engine::ChildBuilder& rows) {
        spawn_talent_rows(
            rows, character_class, TalentRowStyle{232.0F, 12.0F},
            [](engine::EntityCommands& button, common::AbilitySlot slot, std::uint8_t talent_id) {
                // Tags each option with its slot and talent, which handle_buttons stores on a
                // press and tint_talent_options compares with the state.
                button.insert(TalentOptionBtn{slot, talent_id});
            });
    });
}

namespace {
// A display of None takes the panel out of the layout, so the hidden ones leave no gap and the
// shown one can be centred. Visibility is switched along with it to keep the pair in agreement, as
// spawn_panel set it up.
template <class Q>
void show_panel(Q& panels, bool shown) {
    for (auto [node, visibility] : panels) {
        node->display = shown ? engine::Display::Flex : engine::Display::None;
        *visibility = shown ? engine::Visibility::Visible : engine::Visibility::Hidden;
    }
}
}  // namespace

void sync_panels(Res<CharCreateState> state,
                 Query<engine::Node&, engine::Visibility&, With<ListPanel>> list_panel,
                 Query<engine::Node&, engine::Visibility&, With<ColorPanel>> color_panel,
                 Query<engine::Node&, engine::Visibility&, With<NameClassPanel>> name_panel,
                 Query<engine::Node&, engine::Visibility&, With<TalentPanel>> talent_panel) {
    // Any write to the state counts as a change, so a typed letter also brings the panels through
    // here and sets them to the values they already have.
    if (!state.is_changed()) {
        return;
    }
    const std::uint8_t step = state->step;
    // Each step from 0 to 3 matches exactly one of these tests, so showing one panel hides the
    // other three.
    show_panel(list_panel, step == 0);
    show_panel(color_panel, step == 1);
    show_panel(name_panel, step == 2);
    show_panel(talent_panel, step == 3);
}

void tint_talent_options(Res<CharCreateState> state,
                         Query<const TalentOptionBtn&, engine::BorderColor&> options) {
    if (!state.is_changed()) {
        return;
    }
    // Goes over all options and not just the newly picked one, so the former pick of the slot
    // loses its outline in the same pass.
    for (auto [option, border] : options) {
        border->color =
            outline(state->talents.get(option.slot) == option.talent_id, colors::kAccent);
    }
}

void tint_color_swatches(Res<CharCreateState> state,
                         Query<const ColorSwatch&, engine::BorderColor&> swatches) {
    if (!state.is_changed()) {
        return;
    }
    const common::PlayerColor chosen = state->color;
    for (auto [swatch, border] : swatches) {
        // Compares the bytes, which works because the state's colour is copied from a swatch
        // marker. As long as the state holds a colour that is not in the palette, no swatch is
        // outlined.
        const bool selected = swatch.r == chosen.r && swatch.g == chosen.g && swatch.b == chosen.b;
        border->color = outline(selected, kSwatchOutline);
    }
}

void tint_class_buttons(Res<CharCreateState> state,
                        Query<const ClassBtn&, engine::BorderColor&> buttons) {
    if (!state.is_changed()) {
        return;
    }
    const std::uint8_t chosen = state->character_class;
    for (auto [button, border] : buttons) {
        // kNoClass is tested apart, so an unset class outlines no button whatever number it stands
        // for.
        border->color = outline(chosen != kNoClass && chosen == button.value, colors::kAccent);
    }
}

void tint_gender_buttons(Res<CharCreateState> state,
                         Query<const GenderBtn&, engine::BorderColor&> buttons) {
    if (!state.is_changed()) {
        return;
    }
    for (auto [button, border] : buttons) {
        // There is no unset value to exclude here: the button whose number equals the state's
        // gender is outlined, even before any press.
        border->color = outline(state->gender == button.value, colors::kAccent);
    }
}

}  // namespace character

void CharacterPlugin::build(engine::App& app) const {
    track_state_entries(app);
    using namespace character;
    // Created with the plugin and not with the screen, because setup_char_ui already takes the
    // creation state as a parameter on the first entry.
    app.init_resource<CharCreateState>();
    app.init_resource<CharListData>();
    app.add_systems(engine::OnEnter(GameState::CharacterSelect), setup_char_ui, request_char_list);
    app.add_systems(engine::OnExit(GameState::CharacterSelect), cleanup_char_ui);
    // One run condition covers the whole group, so outside character selection none of these
    // systems handles buttons or typing or touches the panels.
    app.add_systems(
        engine::Update,
        engine::group(handle_server_msgs, handle_buttons, handle_name_input, refresh_list_panel,
                      rebuild_talent_panel, sync_panels, tint_talent_options, tint_color_swatches,
                      tint_class_buttons, tint_gender_buttons)
            .run_if(engine::in_state(GameState::CharacterSelect)));
    kit::add_button_tints(app);
}

}  // namespace client::plugins
