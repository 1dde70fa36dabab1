// The character screen and the talent change panel drawn offscreen: the list, each creation step
// and the open panel are saved as pictures (the build's test-output/frames) and checked at chosen
// pixels.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "tests/client/character_screen_support.hpp"
#include "tests/support/frame_png.hpp"

namespace {

using namespace char_test;
using namespace client::plugins;
using Rgba = std::array<std::uint8_t, 4>;

// Layout boxes serve directly as pixel positions here, because the offscreen renderer and the
// window set up by the base class are both 1280 by 720.
class CharacterRenderTest : public ScreenTest {
  protected:
    // The renderer slot goes in before the base SetUp, which adds the presentation plugin and
    // already steps frames while it waits for the connection. Inserted later, those frames would
    // run without the offscreen renderer.
    void SetUp() override {
        world().insert_resource(engine::RendererSlot{engine::Renderer::offscreen(1280, 720)});
        ScreenTest::SetUp();
    }

    // Fractional positions are cut to the pixel they fall in, so 10.7 reads pixel 10.
    Rgba at(float x, float y) {
        return world().resource<engine::RendererSlot>().renderer->pixel(static_cast<int>(x),
                                                                        static_cast<int>(y));
    }
    void save(std::string_view label) { EXPECT_FALSE(support::save_frame_png(app, label).empty()); }
    template <class C>
    engine::Entity shown_one() {
        // Hidden entities with the same component are passed over, whereas only() fails as soon as
        // a second one exists.
        for (engine::Entity e : all_with<C>()) {
            if (shown(e)) {
                return e;
            }
        }
        ADD_FAILURE() << "none shown";
        return engine::Entity::null();
    }
};

// A colour drawn with its alpha over a background, as bytes.
Rgba over(Rgba bg, engine::Color c) {
    // The added 0.5 turns the cast's truncation into rounding. With v = 0, alpha 0.88 and a
    // background byte of 100 the sum is 0 + 12 + 0.5, which is stored as 12.
    const auto mix = [&](float v, std::uint8_t b) {
        return static_cast<std::uint8_t>(v * 255.0F * c.a + static_cast<float>(b) * (1.0F - c.a) +
                                         0.5F);
    };
    // The result is opaque, so it can be the background of a further over() when several layers
    // lie on each other.
    return Rgba{mix(c.r, bg[0]), mix(c.g, bg[1]), mix(c.b, bg[2]), 255};
}

// Black at 0.88 leaves 12 percent of each clear colour channel.
const Rgba kBackdrop = over(engine::kClearColor, engine::Color::rgba(0, 0, 0, 0.88F));

void expect_near(Rgba actual, Rgba expected) {
    // Alpha is not compared, and each colour channel may be off by 2 to allow for the renderer's
    // own rounding.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual[i], expected[i], 2) << "channel " << i;
    }
}

TEST_F(CharacterRenderTest, ListAndEveryCreationStep) {
    enter(GameState::CharacterSelect);
    auto arin = char_test::character(1, "Arin", 7, common::CharacterClass::Warrior, 3);
    arin.color = common::PlayerColor{255, 38, 38};
    auto bex = char_test::character(2, "Bex", 12345, common::CharacterClass::Mage, 12);
    bex.color = common::PlayerColor{38, 92, 255};
    deliver(sm::CharacterList{{arin, bex}});
    frame();
    save("list");
    // The backdrop dims the clear colour outside the panel.
    expect_near(at(10, 10), kBackdrop);
    // The colour square of the first row.
    const auto first_row = children(only<CharListContent>())[0];
    // The square is found by position, as the row's first child, so reordering the row's children
    // breaks this check.
    const engine::Entity square = children(first_row)[0];
    expect_near(at(box(square).centre.x, box(square).centre.y), Rgba{255, 38, 38, 255});

    click(only<CreateNewBtn>());
    // The swatch is picked by its exact colour bytes, and the same three values are expected in
    // the preview and in the middle of the swatch below.
    const engine::Entity swatch = find<ColorSwatch>(
        [](const ColorSwatch& s) { return s.r == 38 && s.g == 255 && s.b == 255; });
    click(swatch);
    frame();
    save("step1_colour");
    const auto& preview = box(only<ColorPreview>());
    expect_near(at(preview.centre.x, preview.centre.y), Rgba{38, 255, 255, 255});
    // The chosen swatch's outline (3 wide) is drawn at its edge.
    const auto& sw = box(swatch);
    // One pixel in from the left edge lies within the outline, while the centre checked next must
    // still have the plain swatch colour.
    expect_near(at(sw.top_left().x + 1, sw.centre.y), Rgba{235, 235, 235, 255});
    expect_near(at(sw.centre.x, sw.centre.y), Rgba{38, 255, 255, 255});

    // The buttons that leave the colour step and the name step share this component, so the one on
    // show is taken each time.
    click(shown_one<ConfirmNameClassBtn>());
    // The two escaped bytes are the UTF-8 form of ë. The underscore also ends the second escape,
    // which would otherwise swallow a following hex digit.
    type("Zo\xc3\xab_9");
    click(find<ClassBtn>([](const ClassBtn& b) { return b.value == 2; }));
    frame();
    save("step2_name_class");

    click(shown_one<ConfirmNameClassBtn>());
    frame();
    save("step3_talents");
    const engine::Entity panel = shown_one<TalentPanel>();
    const auto& p = box(panel);
    // The panel lets 3 percent of what is behind it through, so the expected colour is mixed over
    // the dimmed backdrop and not over the clear colour.
    expect_near(at(p.top_left().x + 4, p.top_left().y + 4),
                over(kBackdrop, engine::Color::rgba(0.04F, 0.10F, 0.09F, 0.97F)));
}

TEST_F(CharacterRenderTest, TalentPanelOpenInTheInnWithAnError) {
    auto& local = world().resource_mut<client::LocalCharacter>();
    local.character_class = common::CharacterClass::Paladin;
    // The talent is chosen before the inn is entered and the panel opened, so the panel is built
    // from it and the outline check at the end has an option to find.
    local.ability_talents.set(common::AbilitySlot::Active1, 1);
    enter(GameState::InInn);
    world().resource_mut<TalentSelectVisible>().visible = true;
    frame();
    deliver(sm::Error{4, "Talents can only be changed in the Inn."});
    frame();
    save("talent_panel");
    const auto root = only<TalentSelectRoot>();
    // The overlay dims everything outside the panel.
    expect_near(at(10, 10), over(engine::kClearColor, engine::Color::rgba(0, 0, 0, 0.8F)));
    const auto& p = box(children(root)[0]);
    EXPECT_FLOAT_EQ(p.size.x, 600.0F);
    // The layers are mixed from the back forwards: clear colour, overlay, then panel. Swapping the
    // two calls would give another colour, as each layer is weighted by its own alpha.
    expect_near(at(p.top_left().x + 4, p.top_left().y + 4),
                over(over(engine::kClearColor, engine::Color::rgba(0, 0, 0, 0.8F)),
                     engine::Color::rgba(0.03F, 0.09F, 0.08F, 0.98F)));
    // The chosen option of [1] is outlined.
    const engine::Entity chosen = find<TalentSelectOptionBtn>([](const TalentSelectOptionBtn& b) {
        return b.slot == common::AbilitySlot::Active1 && b.talent_id == 1;
    });
    const auto& c = box(chosen);
    expect_near(at(c.top_left().x + 1, c.centre.y), Rgba{0, 255, 152, 255});
}

}  // namespace
