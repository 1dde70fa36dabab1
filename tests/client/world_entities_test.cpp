// The world's entity trees: players with their sprites, labels and the local bar, dummies with
// theirs, and the local bar kept in step with the hit points.

#include <string>

#include "tests/client/world_support.hpp"

namespace world_test {
namespace {

using client::plugins::BatAnimation;
using client::plugins::BatSheet;
using client::plugins::HeroAnimation;
using client::plugins::HeroSheets;
using client::plugins::HudLayout;
using client::plugins::HudWidget;
using client::plugins::LocalPlayerHp;
using client::plugins::WidgetLayout;
using engine::Color;
using engine::Vec2;
using engine::Vec3;

// The two fill colours of the local bar: red up to and including 30 % of the maximum, green above
// it.
constexpr Color kGreen{0.0F, 0.85F, 0.4F, 1.0F};
constexpr Color kRed{0.85F, 0.15F, 0.1F, 1.0F};

// Every handle has its own number, so a sprite with the wrong class or the wrong one of the two
// sheets shows up as a wrong id. The second of each pair is the female sheet.
HeroSheets hero_sheets() {
    HeroSheets h;
    h.warrior = {{1}, {2}};
    h.paladin = {{3}, {4}};
    h.mage = {{5}, {6}};
    h.archer = {{7}, {8}};
    h.layout = engine::AtlasLayoutHandle{9};
    return h;
}

// Offsets below a scaled sprite are quotients such as 26 / 1.25, which floats do not hold exactly,
// hence the tolerance.
void expect_vec3(const Vec3& got, const Vec3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-4F);
    EXPECT_NEAR(got.y, want.y, 1e-4F);
    EXPECT_NEAR(got.z, want.z, 1e-4F);
}

class WorldEntities : public WorldApp {
  protected:
    // Works for both trees, although the fill sits at different depths: under the anchor for the
    // local player, directly under the entity for a dummy.
    Entity fill_of(Entity owner) { return child_with<HpBarFill>(owner); }
};

TEST_F(WorldEntities, TheLocalPlayerWithoutSheetsIsAPlainSquareWithItsBarAndLabel) {
    // Position (480, 500) becomes world (0, 20), as 480 is taken off each axis.
    enter_world({player(kLocalId, 480, 500, 30, 100, "ServerName")});
    const Entity local = only_local();
    EXPECT_EQ(sprite(local).custom_size, (Vec2{40, 40}));
    EXPECT_EQ(sprite(local).color, (Color{1.0F, 0.0F, 0.4F, 1.0F}));
    EXPECT_FALSE(sprite(local).texture_atlas.has_value());
    EXPECT_FALSE(world().has<HeroAnimation>(local));
    expect_vec3(transform(local).translation, {0, 20, 0});
    EXPECT_EQ(transform(local).scale, (Vec3{1, 1, 1}));

    const std::vector<Entity> below = children(local);
    // The order of the children is relied on below: the bar anchor, then the label's shadow, then
    // the label.
    ASSERT_EQ(below.size(), 3U);
    const Entity anchor = below[0];
    EXPECT_TRUE(world().has<HpBarAnchor>(anchor));
    expect_vec3(transform(anchor).translation, {0, 26, 0});
    const std::vector<Entity> bars = children(anchor);
    ASSERT_EQ(bars.size(), 2U);
    EXPECT_EQ(sprite(bars[0]).custom_size, (Vec2{60, 4}));
    EXPECT_EQ(sprite(bars[0]).color, (Color{0.18F, 0.18F, 0.18F, 1}));
    expect_vec3(transform(bars[0]).translation, {0, 0, 0});
    EXPECT_EQ(world().get<HpBarFill>(bars[1])->max_hp, 100);
    EXPECT_EQ(sprite(bars[1]).color, kRed);
    // 30 of 100 fills 18 of the 60 units. The centre moves to -(60 - 18) / 2 = -21, which keeps
    // the left end at -30, flush with the background. The 0.1 in z puts the fill in front of it.
    EXPECT_FLOAT_EQ(sprite(bars[1]).custom_size->x, 18.0F);
    expect_vec3(transform(bars[1]).translation, {-21, 0, 0.1F});

    // The label is the local character's own name, not the snapshot's.
    const auto* shadow = world().get<engine::Text2d>(below[1]);
    const auto* label = world().get<engine::Text2d>(below[2]);
    ASSERT_NE(shadow, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text, "Arin#0007");
    EXPECT_EQ(shadow->text, "Arin#0007");
    EXPECT_EQ(label->font_size, 12.0F);
    EXPECT_EQ(label->color, (Color{1.0F, 0.0F, 0.4F, 1.0F}));
    EXPECT_EQ(shadow->color, (Color{0, 0, 0, 0.75F}));
    // The shadow is one unit right of and below the label, and 0.1 behind it in z.
    expect_vec3(transform(below[1]).translation, {1, -29, 0.2F});
    expect_vec3(transform(below[2]).translation, {0, -28, 0.3F});
    EXPECT_TRUE(buffer(local).samples.empty());
    EXPECT_EQ(world().resource<LocalPlayerHp>().hp, 30);
    EXPECT_EQ(world().resource<LocalPlayerHp>().max_hp, 100);
}

TEST_F(WorldEntities, WithHeroSheetsTheHeroIsTintedScaledAndAnimated) {
    // The sheets go in before the snapshot, because the sprite is chosen when the hero is spawned.
    world().insert_resource(hero_sheets());
    enter_world({player(kLocalId, 480, 480), player(9, 500, 480, 1, 1, "Bo")});
    for (Entity e : {only_local(), remotes_with(9).at(0)}) {
        const engine::Sprite& s = sprite(e);
        EXPECT_EQ(s.image, (engine::ImageHandle{4}));  // paladin, female
        ASSERT_TRUE(s.texture_atlas.has_value());
        EXPECT_EQ(s.texture_atlas->index, 6U);
        EXPECT_EQ(s.texture_atlas->layout, (engine::AtlasLayoutHandle{9}));
        // With an atlas the size is left unset and the scale of 1.25 does the sizing, unlike the
        // plain square with its fixed 40 by 40.
        EXPECT_FALSE(s.custom_size.has_value());
        // (1, 0, 0.4) moved 65 % of the way to white.
        EXPECT_FLOAT_EQ(s.color.r, 1.0F);
        EXPECT_FLOAT_EQ(s.color.g, 0.65F);
        EXPECT_FLOAT_EQ(s.color.b, 0.79F);
        EXPECT_EQ(transform(e).scale, (Vec3{1.25F, 1.25F, 1.25F}));
        EXPECT_TRUE(world().has<HeroAnimation>(e));
        // The texts undo the sprite's scale: 28 below in world units, at size 12.
        const std::vector<Entity> t = texts(e);
        ASSERT_EQ(t.size(), 2U);
        // Children inherit the 1.25, so x and y are divided by it: 1 / 1.25 = 0.8 and -29 / 1.25 =
        // -23.2, while z stays as it is. Their own scale of 0.8 brings the text back to its normal
        // size.
        expect_vec3(transform(t[0]).translation, {0.8F, -23.2F, 0.2F});
        expect_vec3(transform(t[1]).translation, {0, -22.4F, 0.3F});
        EXPECT_FLOAT_EQ(transform(t[1]).scale.x, 0.8F);
    }
    // The bar anchor stays 26 above at scale 1 in world units.
    const Entity anchor = child_with<HpBarAnchor>(only_local());
    expect_vec3(transform(anchor).translation, {0, 20.8F, 0});
    EXPECT_FLOAT_EQ(transform(anchor).scale.x, 0.8F);
}

TEST_F(WorldEntities, TheBarAnchorTakesTheHudLayoutOnce) {
    world().insert_resource(hero_sheets());
    HudLayout layout;
    // Offset and scale are given in world units and then divided by the sprite's 1.25: x is 10 /
    // 1.25 = 8, y is (26 - 5) / 1.25 = 16.8, and the scale is 1.5 / 1.25 = 1.2.
    layout.widgets[HudWidget::HpBarWorld] = WidgetLayout{10.0F, -5.0F, 1.5F, true};
    world().insert_resource(layout);
    enter_world({player(kLocalId, 480, 480)});
    const Entity anchor = child_with<HpBarAnchor>(only_local());
    expect_vec3(transform(anchor).translation, {8, 16.8F, 0});
    EXPECT_EQ(transform(anchor).scale, (Vec3{1.2F, 1.2F, 1.2F}));
    // Hidden plays no part here.
    EXPECT_EQ(*world().get<engine::Visibility>(anchor), engine::Visibility::Inherited);

    // Without sheets and without the widget's entry: offsets 0, scale 1.
    frame({msg::InnSnapshot{}});
    // One more update finishes leaving the world, so the old hero is gone before the next snapshot
    // spawns a new one with the changed resources.
    app_.update();
    world().remove_resource<HeroSheets>();
    world().resource_mut<HudLayout>().widgets.erase(HudWidget::HpBarWorld);
    enter_world({player(kLocalId, 480, 480)});
    const Entity plain = child_with<HpBarAnchor>(only_local());
    expect_vec3(transform(plain).translation, {0, 26, 0});
    EXPECT_EQ(transform(plain).scale, (Vec3{1, 1, 1}));
}

TEST_F(WorldEntities, TheLocalBarFollowsTheHitPoints) {
    struct Case {
        std::int32_t hp;
        std::int32_t max_hp;
        float width;
        float x;
        Color color;
    };
    // The cases run one after another on the same bar, so it must also recover from the previous
    // one. 31 of 100 is just above the limit and turns green. Hit points are held between 0 and
    // the maximum: 150 gives the full 60, -5 gives 0 with the centre at -30. A maximum of 0 or
    // below gives a full green bar, whatever the hit points.
    const std::vector<Case> cases{
        {30, 100, 18.0F, -21.0F, kRed}, {31, 100, 18.6F, -20.7F, kGreen},
        {0, 0, 60.0F, 0.0F, kGreen},    {150, 100, 60.0F, 0.0F, kGreen},
        {-5, 100, 0.0F, -30.0F, kRed},  {100, 100, 60.0F, 0.0F, kGreen},
        {5, -1, 60.0F, 0.0F, kGreen},
    };
    enter_world({player(kLocalId, 480, 480, 100, 100)});
    const Entity fill = fill_of(only_local());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hp << "/" << c.max_hp);
        frame({msg::PlayerDamaged{kLocalId, 1, c.hp, c.max_hp, "x"}});
        EXPECT_NEAR(sprite(fill).custom_size->x, c.width, 1e-4F);
        EXPECT_EQ(sprite(fill).custom_size->y, 4.0F);
        EXPECT_NEAR(transform(fill).translation.x, c.x, 1e-4F);
        EXPECT_EQ(transform(fill).translation.z, 0.1F);
        EXPECT_EQ(sprite(fill).color, c.color);
    }
}

TEST_F(WorldEntities, TheLocalBarIsRepaintedOnEveryWriteOnly) {
    // The bar is painted when the hit points resource has been written, not in every frame. The
    // black put in by hand serves as a marker that shows whether a repaint took place.
    enter_world({player(kLocalId, 480, 480, 100, 100)});
    const Entity fill = fill_of(only_local());
    // A hand-made change to the bar stays while nobody writes the hit points.
    world().get_mut<engine::Sprite>(fill)->color = engine::colors::kBlack;
    app_.update();
    EXPECT_EQ(sprite(fill).color, engine::colors::kBlack);
    // A write of the same values repaints it.
    world().resource_mut<LocalPlayerHp>() = LocalPlayerHp{100, 100};
    app_.update();
    EXPECT_EQ(sprite(fill).color, kGreen);
}

TEST_F(WorldEntities, ASnapshotWithoutTheLocalAccountSpawnsOnlyOthers) {
    // Values unlike those in the snapshot show where a later value comes from. The damage message
    // for the local account must still reach the resource when there is no hero entity to show it.
    world().resource_mut<LocalPlayerHp>() = LocalPlayerHp{12, 34};
    enter_world({player(9, 480, 480), player(10, 0, 0)});
    EXPECT_TRUE(all<LocalPlayer>().empty());
    EXPECT_EQ(all<RemotePlayer>().size(), 2U);
    frame({msg::PlayerDamaged{kLocalId, 1, 5, 34, "x"}});
    EXPECT_EQ(world().resource<LocalPlayerHp>().hp, 5);
}

TEST_F(WorldEntities, RepeatedEntriesSpawnOnce) {
    // The first entry for an id wins. The hero stands at the origin with 50 hit points, not at
    // (-480, -480) with 10.
    enter_world({player(kLocalId, 480, 480, 50, 100), player(kLocalId, 0, 0, 10, 100),
                 player(9, 0, 0), player(9, 10, 10)});
    EXPECT_EQ(all<LocalPlayer>().size(), 1U);
    EXPECT_EQ(remotes_with(9).size(), 1U);
    expect_vec3(transform(only_local()).translation, {0, 0, 0});
    EXPECT_EQ(world().resource<LocalPlayerHp>().hp, 50);
}

TEST_F(WorldEntities, ARemoteLabelIsTheNameAsSentCutAtACharacterBoundary) {
    // 255 ASCII bytes, then a two-byte character that would end past 256.
    const std::string long_name = std::string(255, 'a') + "\xC3\xA9" + "tail";
    enter_world({player(kLocalId, 480, 480), player(9, 0, 0, 1, 1, "Bo#0001"),
                 player(10, 0, 0, 1, 1, long_name)});
    const std::vector<Entity> bo = texts(remotes_with(9).at(0));
    ASSERT_EQ(bo.size(), 2U);
    EXPECT_EQ(world().get<engine::Text2d>(bo[1])->text, "Bo#0001");
    EXPECT_EQ(world().get<engine::Text2d>(bo[0])->color, (Color{0, 0, 0, 0.75F}));
    // An empty Entity means nothing was found: remote players carry a label but no bar.
    EXPECT_EQ(child_with<HpBarAnchor>(remotes_with(9).at(0)), Entity{});
    const std::vector<Entity> cut = texts(remotes_with(10).at(0));
    EXPECT_EQ(world().get<engine::Text2d>(cut[1])->text, std::string(255, 'a'));
}

TEST_F(WorldEntities, DummiesByKind) {
    struct Case {
        common::MobKind kind;
        bool bat_sheet;
        Color color;
        float scale;
        float bar_y;
    };
    // The bar sits 17 above the dummy in world units. The bat drawn from its sheet is scaled by
    // 0.75, so its bar needs 17 / 0.75 = 22.67 in local units. The first two kinds ignore the
    // sheet even when it is there, and a bat without one falls back to a plain white square.
    const std::vector<Case> cases{
        {common::MobKind::TargetDummy, true, {0.78F, 0.33F, 0.08F, 1}, 1.0F, 17.0F},
        {common::MobKind::TrainingDummy, true, {0.85F, 0.08F, 0.08F, 1}, 1.0F, 17.0F},
        {common::MobKind::Bat, false, engine::colors::kWhite, 1.0F, 17.0F},
        {common::MobKind::Bat, true, engine::colors::kWhite, 0.75F, 22.666666F},
    };
    std::uint32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        if (c.bat_sheet) {
            // Set anew for each case before the spawn, as the dummy's look depends on whether the
            // sheet exists at that moment.
            world().insert_resource(BatSheet{{{20}, {21}}});
        } else {
            world().remove_resource<BatSheet>();
        }
        frame({spawn_dummy(id, c.kind, 490, 470, 5, 20)});
        const Entity d = dummies_with(id).at(0);
        EXPECT_EQ(world().get<Dummy>(d)->kind, static_cast<std::uint8_t>(c.kind));
        EXPECT_EQ(sprite(d).color, c.color);
        EXPECT_EQ(transform(d).scale.x, c.scale);
        expect_vec3(transform(d).translation, {10, -10, 0});
        const bool sheet_sprite = c.kind == common::MobKind::Bat && c.bat_sheet;
        EXPECT_EQ(sprite(d).texture_atlas.has_value(), sheet_sprite);
        EXPECT_EQ(world().has<BatAnimation>(d), sheet_sprite);
        if (sheet_sprite) {
            EXPECT_EQ(sprite(d).image, (engine::ImageHandle{20}));
            EXPECT_EQ(sprite(d).texture_atlas->index, 0U);
            EXPECT_FALSE(sprite(d).custom_size.has_value());
        } else {
            EXPECT_EQ(sprite(d).custom_size, (Vec2{24, 24}));
        }
        const std::vector<Entity> bars = children(d);
        ASSERT_EQ(bars.size(), 2U);
        EXPECT_EQ(sprite(bars[0]).custom_size, (Vec2{36, 4}));
        expect_vec3(transform(bars[0]).translation, {0, c.bar_y, 0});
        EXPECT_EQ(sprite(bars[1]).color, (Color{0.88F, 0.28F, 0.08F, 1}));
        // 5 of 20 fills 9 of the 36 units, and the centre moves to -(36 - 9) / 2 = -13.5 so that
        // the left ends meet.
        EXPECT_FLOAT_EQ(sprite(bars[1]).custom_size->x, 9.0F);
        expect_vec3(transform(bars[1]).translation, {-13.5F, c.bar_y, 0.1F});
        EXPECT_TRUE(buffer(d).samples.empty());
        // A new id for each case, since the earlier dummies stay in the world and the lookup goes
        // by id.
        ++id;
    }
}

TEST_F(WorldEntities, ADummyWithoutAMaximumShowsAFullBar) {
    // Nothing can be divided by a maximum of 0, so the bar counts as full, with hit points at 0 as
    // well as at 5.
    frame({spawn_dummy(1, common::MobKind::TargetDummy, 0, 0, 0, 0),
           spawn_dummy(2, common::MobKind::TargetDummy, 0, 0, 5, 0)});
    for (std::uint32_t id : {1U, 2U}) {
        const Entity fill = fill_of(dummies_with(id).at(0));
        EXPECT_EQ(sprite(fill).custom_size->x, 36.0F);
        EXPECT_EQ(transform(fill).translation.x, 0.0F);
    }
    // The update after a hit must follow the same rule as the spawn, or the bar would collapse at
    // the first damage.
    frame({msg::Damage{1, 1, 0}});
    EXPECT_EQ(sprite(fill_of(dummies_with(1).at(0))).custom_size->x, 36.0F);
}

}  // namespace
}  // namespace world_test
