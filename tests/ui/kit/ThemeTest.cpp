/*
 * Pins the palette to its exact components and checks the helpers that derive colours from it. The
 * palette part is table driven: each row names an accessor, and the same test body runs for every
 * row. The helpers are then tried on palette colours and on simple made-up ones, including
 * arguments outside 0 to 1.
 */
#include <gtest/gtest.h>

#include "ui/kit/Theme.h"

namespace ovistra::ui {
namespace {

struct PaletteCase {
    const char* name;
    // The accessor rather than its result, so that the test can call it twice and compare
    // addresses.
    const QColor& (*color)();
    double r, g, b, a;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PaletteCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const PaletteCase& c, std::ostream* os) { *os << c.name; }

// QColor keeps 16 bits a channel: 1e-4 is well above its rounding, well below any palette step.
class ThemePalette : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(ThemePalette, HoldsItsComponents) {
    const auto& c = GetParam();
    const QColor col = c.color();
    EXPECT_NEAR(col.redF(), c.r, 1e-4) << c.name;
    EXPECT_NEAR(col.greenF(), c.g, 1e-4) << c.name;
    EXPECT_NEAR(col.blueF(), c.b, 1e-4) << c.name;
    EXPECT_NEAR(col.alphaF(), c.a, 1e-4) << c.name;
    // Compares addresses, not colours: callers may keep the reference, and no new object is built
    // per call.
    EXPECT_EQ(&c.color(), &c.color()) << c.name << " is made once";
}

INSTANTIATE_TEST_SUITE_P(
    All, ThemePalette,
    ::testing::Values(PaletteCase{"bg", &Theme::bg, 0.07, 0.052, 0.105, 1},
                      PaletteCase{"bgDeep", &Theme::bgDeep, 0.042, 0.032, 0.07, 1},
                      PaletteCase{"card", &Theme::card, 0.115, 0.09, 0.175, 1},
                      PaletteCase{"cardBorder", &Theme::cardBorder, 0.45, 0.33, 0.72, 0.32},
                      PaletteCase{"purple", &Theme::purple, 0.62, 0.44, 0.98, 1},
                      PaletteCase{"purpleDeep", &Theme::purpleDeep, 0.36, 0.2, 0.68, 1},
                      PaletteCase{"gold", &Theme::gold, 0.9, 0.72, 0.35, 1},
                      PaletteCase{"goldDim", &Theme::goldDim, 0.468, 0.374, 0.254, 1},
                      PaletteCase{"textDim", &Theme::textDim, 1, 1, 1, 0.55},
                      PaletteCase{"accentTeal", &Theme::accentTeal, 0.3, 0.76, 0.78, 1},
                      PaletteCase{"accentPink", &Theme::accentPink, 0.93, 0.47, 0.66, 1},
                      PaletteCase{"accentBlue", &Theme::accentBlue, 0.42, 0.62, 0.96, 1},
                      PaletteCase{"accentGreen", &Theme::accentGreen, 0.45, 0.8, 0.55, 1},
                      PaletteCase{"HoverTint.fill", &HoverTint::fill, 0.62, 0.44, 0.98, 0.22},
                      PaletteCase{"HoverTint.border", &HoverTint::border, 0.62, 0.44, 0.98, 0.6}),
    [](const auto& info) {
        std::string n = info.param.name;
        // GoogleTest allows only letters, digits and underscores in a test name, so
        // "HoverTint.fill" becomes "HoverTint_fill".
        for (char& ch : n) if (ch == '.') ch = '_';
        return n;
    });

TEST(ThemeColorOps, OpacityMultipliesTheColoursOwn) {
    // The factor scales the alpha already there, 0.22 * 0.5 = 0.11; replacing it would give 0.5.
    EXPECT_NEAR(at(HoverTint::fill(), 0.5).alphaF(), 0.11, 1e-3);
    EXPECT_NEAR(at(Theme::cardBorder(), 0.5).alphaF(), 0.16, 1e-3);
    EXPECT_NEAR(at(Theme::gold(), 0.0).alphaF(), 0.0, 1e-6);
    EXPECT_NEAR(at(Theme::gold(), 2.0).alphaF(), 1.0, 1e-6) << "clamped";
    EXPECT_NEAR(at(Theme::gold(), 0.5).redF(), 0.9, 1e-4) << "channels untouched";
}

TEST(ThemeColorOps, BrightnessLiftsChannelsAndClamps) {
    const QColor b = brightened(Theme::gold(), 0.06);
    // The amount is added to each channel: 0.9 + 0.06 = 0.96, where scaling by 1.06 would give
    // 0.954.
    EXPECT_NEAR(b.redF(), 0.96, 1e-3);
    EXPECT_NEAR(b.greenF(), 0.78, 1e-3);
    EXPECT_NEAR(b.blueF(), 0.41, 1e-3);
    EXPECT_NEAR(brightened(QColor(Qt::white), 0.1).redF(), 1.0, 1e-6);
    EXPECT_NEAR(brightened(HoverTint::fill(), 0.1).alphaF(), 0.22, 1e-3) << "opacity kept";
}

TEST(ThemeColorOps, MixCrossFadesEveryChannel) {
    const QColor a = QColor::fromRgbF(0, 0, 0, 0), b = QColor::fromRgbF(1, 0.5, 0.2, 1);
    const QColor m = mix(a, b, 0.5);
    // Channels are mixed without weighting by alpha: the transparent black end still pulls red
    // down to 0.5.
    EXPECT_NEAR(m.redF(), 0.5, 1e-3);
    EXPECT_NEAR(m.greenF(), 0.25, 1e-3);
    EXPECT_NEAR(m.alphaF(), 0.5, 1e-3);
    // Outside 0 to 1 the nearer end comes back, and exactly so, since QColor equality has no
    // tolerance.
    EXPECT_EQ(mix(a, b, -1), a);
    EXPECT_EQ(mix(a, b, 2), b);
}

}  // namespace
}  // namespace ovistra::ui
