// The assembled shell: states and shared resources as the client starts.

#include <gtest/gtest.h>

#include "client/shared.hpp"
#include "client/state.hpp"
#include "tests/support/headless_app.hpp"

namespace {

TEST(Shell, StartsInTitleWithTheDefaultCharacter) {
    engine::App app = support::headless_app();
    app.update();
    EXPECT_EQ(app.world().resource<engine::detail::CurrentState<client::GameState>>().value,
              client::GameState::Title);

    const auto& c = app.world().resource<client::LocalCharacter>();
    EXPECT_EQ(c.id, 0U);
    EXPECT_EQ(c.name, "");
    EXPECT_EQ(c.character_class, common::CharacterClass::Mage);
    EXPECT_EQ(c.gender, common::Gender::Male);
    EXPECT_EQ(c.color, (common::PlayerColor{0, 200, 150}));
    EXPECT_TRUE(c.ability_talents.entries.empty());
    EXPECT_EQ(c.stats, (common::Stats{100, 100, 10, 5, 4.0F}));
    EXPECT_EQ(c.level, 1U);
    EXPECT_EQ(c.xp, 0U);
    EXPECT_EQ(app.world().resource<client::StoredToken>().token, "");
    // The inn layout is absent at the start, not present with default values, so code that runs
    // this early must check for it before reading it.
    EXPECT_FALSE(app.world().contains_resource<client::CurrentInnLayout>());
}

TEST(Shell, GameStatesKeepTheirOrderAndNames) {
    using client::GameState;
    const std::pair<GameState, const char*> states[] = {
        {GameState::Title, "Title"},
        {GameState::AwaitingOtp, "AwaitingOtp"},
        {GameState::CharacterSelect, "CharacterSelect"},
        {GameState::InInn, "InInn"},
        {GameState::InWorld, "InWorld"},
    };
    for (std::size_t i = 0; i < std::size(states); ++i) {
        // The table's index doubles as the expected number, from Title = 0 to InWorld = 4. A state
        // inserted in the middle shifts the later ones and fails here.
        EXPECT_EQ(static_cast<std::size_t>(states[i].first), i);
        EXPECT_EQ(client::to_string(states[i].first), states[i].second);
    }
    // An empty initialiser gives an enum the value zero, so Title is the default state just as
    // long as it keeps that number.
    EXPECT_EQ(GameState{}, GameState::Title);
}

TEST(Shell, DisplayNamePadsTheDiscriminatorToFourDigits) {
    const std::tuple<const char*, std::uint16_t, const char*> cases[] = {
        {"Arin", 7, "Arin#0007"},      {"Arin", 0, "Arin#0000"}, {"Arin", 1234, "Arin#1234"},
        {"Arin", 12345, "Arin#12345"}, {"", 65535, "#65535"},
    };
    // Four digits is a minimum width: 7 becomes 0007, while 12345 keeps all five digits. 65535 is
    // the largest value the type holds, and an empty name leaves the # in front.
    for (const auto& [name, disc, expected] : cases) {
        client::LocalCharacter c;
        c.name = name;
        c.discriminator = disc;
        EXPECT_EQ(c.display_name(), expected);
    }
}

}  // namespace
