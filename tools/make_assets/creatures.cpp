// The portal rifts (one colour per row, four frames of a turning swirl with orbiting motes) and the
// bat (a wing beat of four frames). The bat is drawn below its own size, so its features are at
// least two texels wide.

#include <cmath>
#include <numbers>

#include "tools/make_assets/sheets.hpp"

namespace make_assets {

namespace {

void paint_portal(Cell& c, Rgba tone, int frame) {
    const Rgba dark = shade(tone, 0.35F);
    const Rgba light = mix(tone, Rgba{255, 255, 255}, 0.55F);
    const float phase = static_cast<float>(frame) * std::numbers::pi_v<float> / 2.0F;

    // A low stone plinth.
    c.ellipse(16.0F, 43.5F, 13.5F, 4.0F, Rgba{64, 62, 74});
    c.ellipse(16.0F, 42.5F, 12.5F, 3.2F, Rgba{118, 116, 130});
    c.ellipse(13.0F, 41.8F, 5.0F, 1.2F, Rgba{150, 148, 162});

    const float cx = 15.5F;
    const float cy = 23.0F;
    const float rx = 11.0F;
    const float ry = 18.0F;
    for (int y = 0; y < c.height(); ++y) {
        for (int x = 0; x < c.width(); ++x) {
            const float dx = (static_cast<float>(x) - cx) / rx;
            const float dy = (static_cast<float>(y) - cy) / ry;
            const float r = std::sqrt(dx * dx + dy * dy);
            if (r > 1.0F) {
                continue;
            }
            const float angle = std::atan2(dy, dx);
            const float band = std::sin(2.0F * angle + 7.0F * r - phase);
            Rgba px;
            if (r > 0.84F) {
                px = light;
            } else if (r < 0.16F) {
                px = mix(light, Rgba{255, 255, 255}, 0.5F);
            } else {
                px = mix(dark, tone, std::min(1.0F, r * 1.15F));
                if (band > 0.45F) {
                    px = mix(px, light, 0.6F);
                }
            }
            c.set(x, y, px);
        }
    }
    c.outline(shade(tone, 0.25F));

    // Three motes circling the rift, a quarter turn per frame.
    for (int k = 0; k < 3; ++k) {
        const float a =
            phase / 2.0F + static_cast<float>(k) * 2.0F * std::numbers::pi_v<float> / 3.0F;
        const int mx = static_cast<int>(std::lround(cx + std::cos(a) * (rx - 4.0F)));
        const int my = static_cast<int>(std::lround(cy + std::sin(a) * (ry - 5.0F)));
        c.rect(mx, my, 2, 2, Rgba{255, 255, 250});
    }
}

struct WingPose {
    float tip_x;
    float tip_y;
    float low_x;
    float low_y;
    int body_dy;
};

void paint_bat(Cell& c, const WingPose& pose) {
    const Rgba membrane{190, 186, 204};
    const Rgba bone{146, 142, 162};
    const Rgba body{214, 210, 224};
    const Rgba belly{238, 234, 244};
    const float by = static_cast<float>(pose.body_dy);

    // Shadow on the ground below.
    c.ellipse(16.0F, 29.0F, 6.0F, 1.6F, Rgba{0, 0, 0, 70});

    for (int side = 0; side < 2; ++side) {
        const auto X = [side](float x) { return side == 0 ? x : 31.0F - x; };
        const float sx = 12.0F;
        const float sy = 13.0F + by;
        c.triangle(X(sx), sy, X(pose.tip_x), pose.tip_y, X(pose.low_x), pose.low_y, membrane);
        c.triangle(X(sx), sy, X(pose.low_x), pose.low_y, X(13.0F), 20.0F + by, membrane);
        c.line(X(sx), sy, X(pose.tip_x), pose.tip_y, bone, 2);
        c.line(X(sx), sy + 1.0F, X(pose.low_x), pose.low_y, bone, 2);
    }
    // Ears, head and body.
    c.triangle(11.0F, 5.0F + by, 11.0F, 11.0F + by, 15.0F, 10.0F + by, body);
    c.triangle(20.0F, 5.0F + by, 20.0F, 11.0F + by, 16.0F, 10.0F + by, body);
    c.ellipse(15.5F, 15.5F + by, 5.0F, 6.0F, body);
    c.ellipse(15.5F, 17.5F + by, 3.0F, 3.5F, belly);
    c.outline(Rgba{92, 86, 110}, 2);
    // Eyes and fangs, two texels each.
    const int ey = 12 + pose.body_dy;
    c.rect(12, ey, 2, 2, Rgba{40, 32, 48});
    c.rect(18, ey, 2, 2, Rgba{40, 32, 48});
    c.rect(13, ey + 3, 2, 2, Rgba{255, 255, 255});
    c.rect(17, ey + 3, 2, 2, Rgba{255, 255, 255});
    c.rect(15, ey + 3, 2, 1, Rgba{96, 60, 72});
}

}  // namespace

void draw_portals(Image& image) {
    // Blue, red, gold, and grey for the worlds that share the last row.
    const Rgba tones[4] = {{70, 130, 236}, {228, 72, 58}, {238, 186, 54}, {150, 150, 166}};
    for (int row = 0; row < kPortals.rows; ++row) {
        for (int frame = 0; frame < kPortals.columns; ++frame) {
            Cell c = kPortals.cell(image, row * kPortals.columns + frame);
            paint_portal(c, tones[row], frame);
        }
    }
}

void draw_bat(Image& image) {
    // Wings up, sweeping down, down, rising.
    const WingPose poses[4] = {
        {3.0F, 2.0F, 6.0F, 12.0F, -1},
        {1.0F, 10.0F, 5.0F, 17.0F, 0},
        {3.0F, 22.0F, 8.0F, 22.0F, 1},
        {5.0F, 7.0F, 7.0F, 16.0F, 0},
    };
    for (int frame = 0; frame < 4; ++frame) {
        Cell c = kBat.cell(image, frame);
        paint_bat(c, poses[frame]);
    }
    // The rows no scene plays repeat the beat.
    for (int i = 4; i < kBat.cells(); ++i) {
        Cell c = kBat.cell(image, i);
        c.copy_from(kBat.cell(image, i % 4));
    }
}

}  // namespace make_assets
