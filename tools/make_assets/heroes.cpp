// The heroes: one sheet per class and gender, 3 by 4 cells of 24 × 32. Row 0 walks, row 1
// attacks (wind-up, strike, follow-through), row 2 idles (breathing, a bob and a blink), row 3
// raises the weapon. The colours are light and close to grey, since the client multiplies them
// by the player's colour; class shows in the outfit and weapon, gender in hair and build.

#include <cmath>

#include "tools/make_assets/sheets.hpp"

namespace make_assets {

namespace {

constexpr Rgba kOutline{52, 46, 60};
constexpr Rgba kSkin{242, 216, 196};
constexpr Rgba kSkinShade{218, 186, 168};
constexpr Rgba kEye{40, 34, 48};
constexpr Rgba kMetal{208, 212, 222};
constexpr Rgba kMetalLight{246, 247, 250};
constexpr Rgba kMetalDark{150, 156, 172};
constexpr Rgba kCloth{236, 236, 240};
constexpr Rgba kClothMid{204, 204, 214};
constexpr Rgba kClothDark{166, 166, 182};
constexpr Rgba kLeather{204, 192, 176};
constexpr Rgba kLeatherDark{164, 150, 136};
constexpr Rgba kWood{182, 156, 128};
constexpr Rgba kWoodDark{144, 120, 98};
constexpr Rgba kHairMale{104, 82, 70};
constexpr Rgba kHairFemale{206, 160, 118};
// Translucent, yet above the alpha of 96 that outline() reacts to, so trails have to be drawn
// after the outline or they would be ringed.
constexpr Rgba kTrail{255, 255, 255, 150};

enum class Weapon : std::uint8_t { Rest, Raised, Strike, Follow };

// The table in draw_hero() fills this by position, so the order of the fields must match its
// entries.
struct Pose {
    // The feet do not follow, so parts that reach down to them must take up the difference.
    int bob = 0;   // 1 moves head and body one texel down
    int legs = 0;  // -1 left foot forward, 1 right foot forward
    Weapon weapon = Weapon::Rest;
    int weapon_dy = 0;  // small sway of a resting weapon
    bool blink = false;
    bool glow = false;  // the mage's orb shines
};

// Paints one pose into one cell, back to front, at fixed coordinates for a cell of 24 by 32. It
// keeps a reference to the cell, so the cell must outlive it, and weapon() leaves the orb's
// position in members for effects().
class HeroPainter {
  public:
    HeroPainter(Cell& c, HeroClass hero, bool female, const Pose& pose)
        : c_(c), hero_(hero), female_(female), p_(pose), hair_(female ? kHairFemale : kHairMale) {}

    void paint() {
        // At alpha 70 the shadow stays below the 96 that outline() counts as opaque, so it gets no
        // ring of its own.
        c_.ellipse(11.5F, 30.0F, 6.5F, 1.6F, Rgba{0, 0, 0, 70});
        back();
        legs();
        body();
        arms();
        head();
        headgear();
        // Must come before outline(), so that the weapon gets a rim, and before effects(), which
        // reads the orb position set here.
        weapon();
        c_.outline(kOutline);
        effects();
    }

  private:
    [[nodiscard]] int b() const { return p_.bob; }

    // What is seen behind the body: capes, quivers and long hair.
    void back() {
        if (female_) {
            const Rgba h = shade(hair_, 0.85F);
            c_.rect(7, 9 + b(), 10, 11, h);
            c_.rect(8, 20 + b(), 8, 1, h);
        }
        if (hero_ == HeroClass::Paladin) {
            // The height gives back what the bob takes, so the hem stays on row 26: 14 + 13 and 15
            // + 12 both end at 27.
            c_.rect(6, 14 + b(), 12, 13 - b(), kClothMid);
            c_.rect(6, 26, 12, 1, kClothDark);
            // Cutting the corners needs set(), since blend() ignores a colour with alpha 0. Where
            // nothing else covers them, the outline later fills these texels, which rounds the
            // hem.
            c_.set(6, 26, Rgba{0, 0, 0, 0});
            c_.set(17, 26, Rgba{0, 0, 0, 0});
        }
        if (hero_ == HeroClass::Archer) {
            // Quiver over the right shoulder, fletchings showing.
            c_.line(17, 9 + b(), 13, 20 + b(), kLeatherDark, 2);
            c_.rect(17, 7 + b(), 2, 2, kCloth);
            c_.rect(19, 8 + b(), 1, 2, kClothMid);
        }
    }

    void legs() {
        const Rgba trousers = hero_ == HeroClass::Archer ? kLeatherDark : kClothDark;
        const Rgba boots =
            hero_ == HeroClass::Warrior || hero_ == HeroClass::Paladin ? kMetalDark : kWoodDark;
        // The robe hides the legs, so a step shows as one shoe moving a texel outward instead of
        // being lifted.
        if (hero_ == HeroClass::Mage) {
            // Only the shoes peek out under the robe.
            c_.rect(8 + (p_.legs < 0 ? -1 : 0), 28, 3, 2, boots);
            c_.rect(13 + (p_.legs > 0 ? 1 : 0), 28, 3, 2, boots);
            return;
        }
        // The lifted leg loses a row and its boot moves up by the same row, so the two stay
        // joined: trousers down to row 27 with the boot starting at 27, or down to 26 with the
        // boot starting at 26. The bob is left out, since the feet stay on the ground.
        const int left_lift = p_.legs < 0 ? 1 : 0;
        const int right_lift = p_.legs > 0 ? 1 : 0;
        c_.rect(9, 23, 2, 5 - left_lift, trousers);
        c_.rect(13, 23, 2, 5 - right_lift, trousers);
        c_.rect(8, 27 - left_lift, 3, 2, boots);
        c_.rect(13, 27 - right_lift, 3, 2, boots);
    }

    void body() {
        const int top = 14 + b();
        const int waist_in = female_ ? 1 : 0;
        switch (hero_) {
            case HeroClass::Warrior:
                c_.rect(8, top, 8, 8, kMetal);
                c_.rect(8 + waist_in, top + 5, 8 - 2 * waist_in, 3, kMetal);
                c_.rect(9, top + 1, 2, 3, kMetalLight);
                c_.rect(11, top + 1, 1, 6, kMetalDark);
                c_.rect(8, top + 7, 8, 2, kLeatherDark);
                c_.rect(11, top + 7, 2, 2, kMetalLight);
                if (female_) {
                    // A short mail skirt.
                    c_.rect(8, top + 9, 8, 2, kMetalDark);
                }
                break;
            case HeroClass::Paladin:
                c_.rect(8, top, 8, 9, kMetal);
                c_.rect(9, top + 1, 6, 10, kCloth);
                c_.rect(11, top + 2, 2, 6, Rgba{214, 194, 140});
                c_.rect(10, top + 4, 4, 2, Rgba{214, 194, 140});
                if (female_) {
                    c_.rect(8, top + 9, 8, 2, kCloth);
                    c_.rect(8, top + 10, 8, 1, kClothMid);
                }
                break;
            case HeroClass::Mage: {
                const Rgba robe{216, 212, 230};
                const Rgba trim{176, 170, 200};
                // The robe widens by one texel a side every four rows and ends on row 28 whatever
                // the bob. With top = 14 the last row has a spread of 3, so it starts at column 5
                // and is 14 wide; the female figure adds one more a side from row top + 7.
                for (int y = top; y <= 28; ++y) {
                    const int spread = (y - top) / 4 + (female_ && y > top + 6 ? 1 : 0);
                    c_.rect(8 - spread, y, 8 + 2 * spread, 1, robe);
                }
                c_.rect(11, top, 2, 29 - top, trim);
                c_.rect(8 + waist_in, top + 6, 8 - 2 * waist_in, 1, Rgba{150, 140, 176});
                break;
            }
            case HeroClass::Archer:
                c_.rect(8, top, 8, 9, kLeather);
                c_.rect(8 + waist_in, top + 5, 8 - 2 * waist_in, 3, kLeather);
                c_.rect(9, top + 1, 1, 7, kLeatherDark);
                c_.rect(8, top + 7, 8, 1, kWoodDark);
                if (female_) {
                    c_.rect(8, top + 8, 8, 2, kLeather);
                    c_.rect(8, top + 9, 8, 1, kLeatherDark);
                }
                c_.line(14, top, 9, top + 6, kLeatherDark);  // the quiver strap
                break;
        }
    }

    [[nodiscard]] Rgba sleeve() const {
        switch (hero_) {
            case HeroClass::Warrior:
            case HeroClass::Paladin:
                return kMetal;
            case HeroClass::Mage:
                return Rgba{204, 200, 222};
            case HeroClass::Archer:
                return kLeather;
        }
        return kCloth;
    }

    // Where the weapon hand is, by pose.
    void weapon_hand(int& x, int& y) const {
        // Both arms() and weapon() ask here, which keeps the weapon in the hand. A resting hand
        // with bob 1 and sway 1 is at row 21 + 1 + 1 = 23. A value without a case leaves x and y
        // as the caller set them.
        switch (p_.weapon) {
            case Weapon::Rest:
                x = 17;
                y = 21 + b() + p_.weapon_dy;
                return;
            case Weapon::Raised:
                x = 17;
                y = 12 + b();
                return;
            case Weapon::Strike:
                x = 18;
                y = 19 + b();
                return;
            case Weapon::Follow:
                x = 17;
                y = 22 + b();
                return;
        }
    }

    void arms() {
        const int top = 14 + b();
        const Rgba s = sleeve();
        // The shield (or bow) arm.
        c_.rect(6, top, 2, 7, s);
        c_.rect(6, top + 7, 2, 2, kSkin);
        // The weapon arm reaches to the hand.
        int hx = 0;
        int hy = 0;
        weapon_hand(hx, hy);
        // The arm ends a row above the hand because its dots are two texels high: at rest without
        // a bob it runs from row 15 to 20, and the last dot covers 20 and 21, where the hand
        // begins.
        c_.line(16.5F, static_cast<float>(top + 1), static_cast<float>(hx) - 0.5F,
                static_cast<float>(hy) - 1.0F, s, 2);
        c_.rect(hx - 1, hy, 2, 2, kSkin);
        // The shoulder plates come last so that they cover the tops of both sleeves.
        if (hero_ == HeroClass::Warrior || hero_ == HeroClass::Paladin) {
            c_.ellipse(7.0F, static_cast<float>(top) + 0.5F, 2.0F, 1.6F, kMetalLight);
            c_.ellipse(16.5F, static_cast<float>(top) + 0.5F, 2.0F, 1.6F, kMetalLight);
        }
    }

    void head() {
        const float cy = 9.5F + static_cast<float>(b());
        c_.ellipse(11.5F, cy, 4.3F, 4.6F, kSkin);
        // The lighter strip on top leaves the shade only at both ends of its upper row and along
        // the whole lower row, which rounds the chin.
        c_.rect(8, static_cast<int>(cy) + 2, 8, 2, kSkinShade);
        c_.rect(9, static_cast<int>(cy) + 2, 6, 1, kSkin);
        const int ey = static_cast<int>(cy);
        // A closed eye is a flat bar in the lower of the two rows an open eye takes.
        if (p_.blink) {
            c_.rect(9, ey + 1, 2, 1, kEye);
            c_.rect(13, ey + 1, 2, 1, kEye);
        } else {
            c_.rect(10, ey, 1, 2, kEye);
            c_.rect(13, ey, 1, 2, kEye);
        }
        if (!female_ && (hero_ == HeroClass::Warrior || hero_ == HeroClass::Mage)) {
            // A beard: dark and full for the warrior, long and white for the mage.
            const Rgba beard = hero_ == HeroClass::Mage ? Rgba{244, 244, 246} : hair_;
            c_.rect(8, ey + 2, 8, 2, beard);
            c_.rect(9, ey + 4, 6, 1, beard);
            if (hero_ == HeroClass::Mage) {
                c_.rect(10, ey + 5, 4, 2, beard);
            }
            c_.rect(10, ey + 2, 4, 1, kSkinShade);
        } else if (female_) {
            c_.rect(11, ey + 3, 2, 1, Rgba{206, 140, 140});
        }
    }

    void headgear() {
        const int y = 4 + b();
        switch (hero_) {
            case HeroClass::Warrior:
                c_.ellipse(11.5F, static_cast<float>(y) + 2.2F, 4.8F, 2.6F, kMetal);
                c_.rect(7, y + 4, 10, 1, kMetalDark);
                // Columns 11 and 12 lie between the eyes, which keep columns 10 and 13 when open.
                c_.rect(11, y + 4, 2, 4, kMetalDark);  // nose guard
                c_.rect(9, y + 1, 2, 2, kMetalLight);
                // Horns.
                c_.line(7, y + 4, 4, y, Rgba{240, 234, 216}, 2);
                c_.line(16, y + 4, 19, y, Rgba{240, 234, 216}, 2);
                break;
            case HeroClass::Paladin:
                c_.ellipse(11.5F, static_cast<float>(y) + 3.0F, 4.8F, 3.0F, kMetal);
                c_.rect(7, y + 4, 10, 1, Rgba{214, 194, 140});
                c_.rect(10, y, 3, 2, kMetalLight);
                // Little wings on the helm.
                c_.triangle(7, y + 3, 3, y - 1, 6, y + 4, kCloth);
                c_.triangle(16, y + 3, 20, y - 1, 17, y + 4, kCloth);
                break;
            case HeroClass::Mage: {
                const Rgba hat{188, 182, 214};
                c_.ellipse(11.5F, static_cast<float>(y) + 3.5F, 7.5F, 1.8F, hat);
                // With no bob the tip lies on row -1, just above the cell, where clipping drops
                // it.
                c_.triangle(7.0F, static_cast<float>(y) + 3.0F, 16.0F, static_cast<float>(y) + 3.0F,
                            15.0F, static_cast<float>(y) - 5.0F, hat);
                c_.rect(8, y + 2, 8, 1, Rgba{150, 140, 176});
                c_.rect(12, y - 1, 2, 2, Rgba{246, 234, 170});
                break;
            }
            case HeroClass::Archer: {
                const Rgba hood{206, 214, 200};
                if (female_) {
                    // No hood: hair and a band across the brow.
                    c_.ellipse(11.5F, static_cast<float>(y) + 2.5F, 4.6F, 2.6F, hair_);
                    c_.rect(8, y + 3, 8, 1, shade(hood, 0.85F));
                    break;
                }
                // The hood frames the face and leaves it open.
                c_.ellipse(11.5F, static_cast<float>(y) + 2.5F, 5.0F, 3.0F, hood);
                c_.rect(7, y + 3, 2, 8, hood);
                c_.rect(15, y + 3, 2, 8, hood);
                c_.rect(8, y + 4, 8, 1, shade(hood, 0.85F));
                break;
            }
        }
        // Hair: a fringe for the men, long locks framing the face for the women.
        if (hero_ == HeroClass::Archer && !female_) {
            c_.rect(9, y + 5, 6, 1, hair_);
            return;
        }
        // The locks start at y + 5, the row under the brim of the helmets, so the brim stays
        // visible. Of the remaining men only the paladin gets hair here; warrior and mage show a
        // beard instead.
        if (female_) {
            c_.rect(7, y + 5, 2, 9, hair_);
            c_.rect(15, y + 5, 2, 9, hair_);
            c_.rect(9, y + 5, 2, 1, hair_);
            c_.rect(13, y + 5, 2, 1, hair_);
        } else if (hero_ == HeroClass::Paladin) {
            c_.rect(8, y + 5, 8, 1, hair_);
            c_.rect(8, y + 6, 1, 2, hair_);
            c_.rect(15, y + 6, 1, 2, hair_);
        }
    }

    void weapon() {
        int hx = 0;
        int hy = 0;
        weapon_hand(hx, hy);
        const float x = static_cast<float>(hx);
        const float y = static_cast<float>(hy);
        switch (hero_) {
            case HeroClass::Warrior: {
                shield();
                // The tip starts out as for a resting sword, 10 rows above the hand, and the other
                // poses replace it. In the strike the hand is at (18, 20) with bob 1, so the tip
                // is at (23, 28); the second column of the two-texel line, 24, is clipped.
                float tx = x;
                float ty = y - 10.0F;
                if (p_.weapon == Weapon::Raised) {
                    tx = x + 4.0F;
                    ty = y - 9.0F;
                } else if (p_.weapon == Weapon::Strike) {
                    tx = x + 5.0F;
                    ty = y + 8.0F;
                } else if (p_.weapon == Weapon::Follow) {
                    tx = x + 6.0F;
                    ty = y + 1.0F;
                }
                c_.line(x, y, tx, ty, kMetalLight, 2);
                c_.line(x - 1.0F, y + 0.0F, x + 2.0F, y + 0.0F, kWoodDark);
                c_.set(hx, hy + 2, kWoodDark);
                break;
            }
            case HeroClass::Paladin: {
                // At rest the hammer hangs head down beside the leg.
                float tx = x + 1.0F;
                float ty = y + 6.0F;
                if (p_.weapon == Weapon::Raised) {
                    tx = x + 2.0F;
                    // A fixed row, not relative to the hand: the hammer's head begins at iy - 1 =
                    // 0, the top of the cell, and does not bob.
                    ty = 1.0F;
                } else if (p_.weapon == Weapon::Strike) {
                    tx = x + 4.0F;
                    ty = y + 7.0F;
                } else if (p_.weapon == Weapon::Follow) {
                    tx = x + 5.0F;
                    ty = y + 2.0F;
                }
                c_.line(x, y, tx, ty, kWood, 2);
                const int ix = static_cast<int>(tx);
                const int iy = static_cast<int>(ty);
                c_.rect(ix - 2, iy - 1, 6, 4, kMetal);
                c_.rect(ix - 2, iy - 1, 6, 1, kMetalLight);
                break;
            }
            case HeroClass::Mage: {
                float top_x = x + 1.0F;
                float top_y = y - 14.0F;
                if (p_.weapon == Weapon::Raised) {
                    top_x = x + 2.0F;
                    top_y = 2.0F;
                } else if (p_.weapon == Weapon::Strike) {
                    top_x = x + 4.0F;
                    top_y = y - 9.0F;
                } else if (p_.weapon == Weapon::Follow) {
                    top_x = x + 2.0F;
                    top_y = y - 12.0F;
                }
                // The foot swings the other way from the top, by 0.4 of its lean: in the strike x
                // = 18 and top_x = 22 give 16.4.
                const float foot_x = x + (x - top_x) * 0.4F;
                // The limit stops the foot at row 29; a hand at row 23 lands exactly on it.
                c_.line(foot_x, std::min(29.0F, y + 6.0F), top_x, top_y, kWood, 2);
                // Kept for the sparks in effects(). The half texel centres the orb on the
                // two-texel staff.
                orb_x_ = top_x + 0.5F;
                orb_y_ = top_y - 1.5F;
                c_.ellipse(orb_x_, orb_y_, 2.2F, 2.2F,
                           p_.glow ? Rgba{236, 250, 255} : Rgba{196, 228, 240});
                break;
            }
            case HeroClass::Archer:
                bow();
                break;
        }
    }

    // Drawn after the arms, so it hides the hand that holds it. Three shapes from large to small
    // leave a metal rim around the wood and a boss in the middle.
    void shield() {
        const float cy = 18.5F + static_cast<float>(b());
        c_.ellipse(5.0F, cy, 3.6F, 4.4F, kMetalDark);
        c_.ellipse(5.0F, cy, 2.6F, 3.4F, kWood);
        c_.rect(4, static_cast<int>(cy) - 1, 2, 2, kMetalLight);
    }

    void bow() {
        const int by = b() + (p_.weapon == Weapon::Rest ? p_.weapon_dy : 0);
        // Drawn string pulls toward the body in the wind-up; the arrow leaves on the strike.
        const float pull = p_.weapon == Weapon::Raised ? 3.0F : 0.0F;
        const float top = 9.0F + static_cast<float>(by);
        const float bottom = 27.0F + static_cast<float>(by);
        // The bow is 18 rows high, so a step of 0.05 moves 0.9 rows, less than one texel, and the
        // limb has no gaps. The sine bends it up to 3 texels to the left, to columns 1 and 2 at
        // the middle.
        for (float t = 0.0F; t <= 1.0F; t += 0.05F) {
            const float y = top + (bottom - top) * t;
            const float bend = std::sin(t * 3.14159F) * 3.0F;
            c_.set(static_cast<int>(std::lround(4.0F - bend)), static_cast<int>(std::lround(y)),
                   kWood);
            c_.set(static_cast<int>(std::lround(5.0F - bend)), static_cast<int>(std::lround(y)),
                   kWoodDark);
        }
        const float mid = (top + bottom) / 2.0F;
        // The two halves meet at column 5 + pull: at 5 the string is nearly straight, at 8 it is
        // drawn.
        c_.line(4.0F, top, 5.0F + pull, mid, kCloth);
        c_.line(5.0F + pull, mid, 4.0F, bottom, kCloth);
        if (p_.weapon == Weapon::Raised) {
            c_.line(0.0F, mid, 6.0F + pull, mid, kMetalLight);
        }
    }

    // Motion trails and sparks, drawn over the outline.
    void effects() {
        if (p_.weapon != Weapon::Strike) {
            return;
        }
        switch (hero_) {
            case HeroClass::Warrior:
            case HeroClass::Paladin:
                // The angle runs from -1.2 to about 0.9 radians, and as y grows downward the trail
                // falls from (19, 9) to (20, 26). The steps leave gaps, so it looks dotted.
                for (float t = 0.0F; t <= 1.0F; t += 0.08F) {
                    const float a = -1.2F + t * 2.2F;
                    const int x = static_cast<int>(std::lround(16.0F + std::cos(a) * 7.0F));
                    const int y = static_cast<int>(std::lround(18.0F + std::sin(a) * 10.0F));
                    c_.blend(x, y, kTrail);
                }
                break;
            case HeroClass::Mage:
                // Four sparks a quarter turn apart, the first at 45 degrees. They begin 2.5 from
                // the centre, just outside the orb's radius of 2.2.
                for (int k = 0; k < 4; ++k) {
                    const float a = static_cast<float>(k) * 1.5708F + 0.785F;
                    c_.line(orb_x_ + std::cos(a) * 2.5F, orb_y_ + std::sin(a) * 2.5F,
                            orb_x_ + std::cos(a) * 5.0F, orb_y_ + std::sin(a) * 5.0F,
                            Rgba{255, 255, 255, 220});
                }
                break;
            case HeroClass::Archer: {
                // The middle of the bow, as bow() computes it: (9 + 27) / 2 = 18, plus the bob,
                // since a strike has no sway.
                const float mid = 18.0F + static_cast<float>(b());
                c_.line(0.0F, mid, 2.0F, mid, kMetalLight);
                c_.blend(3, static_cast<int>(mid) - 1, kTrail);
                c_.blend(3, static_cast<int>(mid) + 1, kTrail);
                break;
            }
        }
    }

    Cell& c_;
    HeroClass hero_;
    bool female_;
    Pose p_;
    Rgba hair_;
    float orb_x_ = 0.0F;
    float orb_y_ = 0.0F;
};

}  // namespace

// Fills the twelve cells of one sheet. They must be transparent beforehand, as in a new Image,
// because outline() skips texels that already hold colour.
void draw_hero(Image& image, HeroClass hero, bool female) {
    const SheetSpec spec = hero_spec("");
    // The rows are the rows of the sheet and the columns its frames, so moving an entry moves its
    // picture to another cell. The strike combines bob 1 with a step, and its glow matters to the
    // mage alone.
    const Pose rows[4][3] = {
        // Walk.
        {{0, -1, Weapon::Rest, 0, false, false},
         {1, 0, Weapon::Rest, 1, false, false},
         {0, 1, Weapon::Rest, 0, false, false}},
        // Attack.
        {{0, 0, Weapon::Raised, 0, false, true},
         {1, 1, Weapon::Strike, 0, false, true},
         {1, 0, Weapon::Follow, 0, false, false}},
        // Idle.
        {{0, 0, Weapon::Rest, 0, false, false},
         {1, 0, Weapon::Rest, 1, false, true},
         {0, 0, Weapon::Rest, -1, true, false}},
        // Weapon raised.
        {{0, 0, Weapon::Raised, 0, false, false},
         {1, 0, Weapon::Raised, 0, false, true},
         {0, 0, Weapon::Raised, 0, true, false}},
    };
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 3; ++col) {
            Cell c = spec.cell(image, row * 3 + col);
            HeroPainter(c, hero, female, rows[row][col]).paint();
        }
    }
}

}  // namespace make_assets
