/*
 * Pins what the look functions return for buttons, cards, checkboxes, options, switches, capsules
 * and slider thumbs: colours, opacities, brightness and sizes as plain values, with nothing
 * painted. The hover amount runs from 0 at rest to 1 when fully hot, and the tests look mainly at
 * those two ends. Where many states share one result type, a parameterised suite lists each
 * computed look beside its expected values, and one test body compares them. The looks that have
 * fields of their own get separate tests.
 */
#include <gtest/gtest.h>

#include "ui/kit/FaceLooks.h"
#include "ui/kit/Theme.h"

namespace ovistra::ui {
namespace {

// Compares channel by channel, with a tolerance below one 8-bit step (1/255 is about 0.0039):
// rounding passes, a colour one step off does not. Two fully transparent colours still differ if
// their red, green or blue do.
bool same(const QColor& a, const QColor& b) {
    return std::abs(a.redF() - b.redF()) < 1e-3 && std::abs(a.greenF() - b.greenF()) < 1e-3 &&
           std::abs(a.blueF() - b.blueF()) < 1e-3 && std::abs(a.alphaF() - b.alphaF()) < 1e-3;
}
const QColor kWhite(255, 255, 255), kBlack(0, 0, 0);

// Header and sidebar buttons: the purple hover layer never shows on a gold (on/filled) face,
// which brightens instead.
struct ButtonFaceCase {
    // Becomes the last part of the test's name, so it must be unique within its suite and hold
    // only letters, digits and underscores.
    const char* name;
    // The look as computed while the parameter list is built; the fields after it are what it
    // should be.
    FaceLook look;
    QColor fill, stroke, content;
    double hoverFillOpacity, brightness;
};

// Empty on purpose: it only ties the parameter type to the suite name.
class ButtonFaces : public ::testing::TestWithParam<ButtonFaceCase> {};

TEST_P(ButtonFaces, LookMatchesState) {
    const auto& c = GetParam();
    EXPECT_TRUE(same(c.look.fill, c.fill)) << c.name;
    EXPECT_TRUE(same(c.look.stroke, c.stroke)) << c.name;
    EXPECT_TRUE(same(c.look.content, c.content)) << c.name;
    // The hover layer is a value apart from the fill: an ordinary button keeps its card fill when
    // hot, and only this opacity goes from 0 to 1.
    EXPECT_DOUBLE_EQ(c.look.hoverFillOpacity, c.hoverFillOpacity) << c.name;
    EXPECT_DOUBLE_EQ(c.look.brightness, c.brightness) << c.name;
}

// Without an icon colour the style gets an invalid QColor, and the content colour follows the
// state. A given colour replaces it, as the red one does in sidebar_icon_color_hot, but not on a
// filled button, where the content stays black.
SidebarButtonStyle style(bool filled, bool accent, QColor icon = {}) {
    return {filled, accent, icon};
}

// The filled sidebar case also sets accent and an icon colour, to show that filled wins over both:
// full gold outline, black content, no hover layer. Accent alone keeps the card fill, shows the
// hover layer when hot and raises its gold outline from 0.6 to 0.9.
INSTANTIATE_TEST_SUITE_P(
    HeaderAndSidebar, ButtonFaces,
    ::testing::Values(
        ButtonFaceCase{"header_off_rest", headerButtonLook(false, 0), Theme::card(),
                       Theme::cardBorder(), at(kWhite, 0.75), 0, 0},
        ButtonFaceCase{"header_off_hot", headerButtonLook(false, 1), Theme::card(),
                       HoverTint::border(), kWhite, 1, 0},
        ButtonFaceCase{"header_on_rest", headerButtonLook(true, 0), Theme::gold(), Theme::gold(),
                       kBlack, 0, 0},
        ButtonFaceCase{"header_on_hot", headerButtonLook(true, 1), Theme::gold(), Theme::gold(),
                       kBlack, 0, 0.06},
        ButtonFaceCase{"sidebar_plain_rest", sidebarButtonLook(style(false, false), 0),
                       Theme::card(), Theme::cardBorder(), at(kWhite, 0.75), 0, 0},
        ButtonFaceCase{"sidebar_plain_hot", sidebarButtonLook(style(false, false), 1),
                       Theme::card(), HoverTint::border(), kWhite, 1, 0},
        ButtonFaceCase{"sidebar_filled_hot", sidebarButtonLook(style(true, true, Qt::red), 1),
                       Theme::gold(), Theme::gold(), kBlack, 0, 0.06},
        ButtonFaceCase{"sidebar_accent_rest", sidebarButtonLook(style(false, true), 0),
                       Theme::card(), at(Theme::gold(), 0.6), Theme::gold(), 0, 0},
        ButtonFaceCase{"sidebar_accent_hot", sidebarButtonLook(style(false, true), 1),
                       Theme::card(), at(Theme::gold(), 0.9), Theme::gold(), 1, 0},
        ButtonFaceCase{"sidebar_icon_color_hot", sidebarButtonLook(style(false, false, Qt::red), 1),
                       Theme::card(), HoverTint::border(), QColor(Qt::red), 1, 0},
        ButtonFaceCase{"card_rest", cardHoverLook(0), Theme::card(), Theme::cardBorder(), kWhite,
                       0, 0},
        ButtonFaceCase{"card_hot", cardHoverLook(1), Theme::card(), HoverTint::border(), kWhite, 1,
                       0}),
    [](const auto& info) { return std::string(info.param.name); });

struct HaloCase {
    const char* name;
    HaloLook look;
    QColor fill, stroke;
    // Applies to fill and stroke together, on top of whatever alpha those colours carry
    // themselves.
    double opacity;
};

class Halos : public ::testing::TestWithParam<HaloCase> {};

TEST_P(Halos, LookMatchesState) {
    const auto& c = GetParam();
    // The opacity is worked into the colours on both sides before they are compared, so it is
    // checked through the colour it leads to and not as a number of its own.
    EXPECT_TRUE(same(at(c.look.fill, c.look.opacity), at(c.fill, c.opacity))) << c.name;
    EXPECT_TRUE(same(at(c.look.stroke, c.look.opacity), at(c.stroke, c.opacity))) << c.name;
}

// The two kinds hide in different ways. The checkbox halo keeps its colours and drops its opacity
// to 0, while the option stays at opacity 1 and has transparent colours when off and at rest. The
// first argument of checkOptionLook() is the on state, the second the hover amount: when on,
// hovering lifts the gold fill from 0.16 to 0.24 and the outline from 0.7 to full.
INSTANTIATE_TEST_SUITE_P(
    CheckboxAndOption, Halos,
    ::testing::Values(
        HaloCase{"checkbox_rest", checkboxHoverLook(0), HoverTint::fill(), HoverTint::border(), 0},
        HaloCase{"checkbox_hot", checkboxHoverLook(1), HoverTint::fill(), HoverTint::border(), 1},
        HaloCase{"option_off_rest_is_invisible", checkOptionLook(0, 0), at(HoverTint::fill(), 0),
                 at(HoverTint::border(), 0), 1},
        HaloCase{"option_off_hot", checkOptionLook(0, 1), HoverTint::fill(), HoverTint::border(),
                 1},
        HaloCase{"option_on_rest", checkOptionLook(1, 0), at(Theme::gold(), 0.16),
                 at(Theme::gold(), 0.7), 1},
        HaloCase{"option_on_hot", checkOptionLook(1, 1), at(Theme::gold(), 0.24), Theme::gold(),
                 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SwitchHoverLook, TintedHaloShowsOnlyWhileHot) {
    const auto rest = switchHoverLook(Theme::accentTeal(), 0);
    const auto hot = switchHoverLook(Theme::accentTeal(), 1);
    EXPECT_EQ(rest.opacity, 0);
    EXPECT_EQ(hot.opacity, 1);
    // The halo takes its tint from the colour passed in. Its colours are checked on the hot look
    // alone, as the resting one has opacity 0.
    EXPECT_TRUE(same(hot.fill, at(Theme::accentTeal(), 0.35)));
    EXPECT_TRUE(same(hot.glow, at(Theme::accentTeal(), 0.6)));
}

// The capsule heats up in two ways: a second fill goes from opacity 0 to 1 while the outline
// itself changes from 0.35 to 0.8 gold.
TEST(GoldCapsuleLook, HotBrightensFillAndOutline) {
    const auto rest = goldCapsuleLook(0), hot = goldCapsuleLook(1);
    EXPECT_TRUE(same(rest.base, at(Theme::gold(), 0.1)));
    EXPECT_EQ(rest.hotFillOpacity, 0);
    EXPECT_EQ(hot.hotFillOpacity, 1);
    EXPECT_TRUE(same(hot.hotFill, at(Theme::gold(), 0.18)));
    EXPECT_TRUE(same(rest.stroke, at(Theme::gold(), 0.35)));
    EXPECT_TRUE(same(hot.stroke, at(Theme::gold(), 0.8)));
    EXPECT_TRUE(same(hot.text, Theme::gold()));
}

struct MarkCase {
    const char* name;
    // Has a symbol colour where the button faces have content, and no separate hover layer, so
    // hovering has to show in these three colours themselves.
    MarkGlassesLook look;
    QColor symbol, fill, stroke;
};

class MarkGlasses : public ::testing::TestWithParam<MarkCase> {};

TEST_P(MarkGlasses, LookMatchesState) {
    const auto& c = GetParam();
    EXPECT_TRUE(same(c.look.symbol, c.symbol)) << c.name;
    EXPECT_TRUE(same(c.look.fill, c.fill)) << c.name;
    EXPECT_TRUE(same(c.look.stroke, c.stroke)) << c.name;
}

// The first argument is the marked state, the second the hover amount. Unmarked, hovering changes
// the hue from grey to purple; marked, the hue stays gold and only the strength rises, with the
// fill going from 0.16 to 0.3 and the outline from 0.8 to full.
INSTANTIATE_TEST_SUITE_P(
    States, MarkGlasses,
    ::testing::Values(
        MarkCase{"off_rest", markGlassesLook(false, 0), at(kWhite, 0.7), at(Theme::bg(), 0.6),
                 at(QColor::fromRgbF(0.45, 0.45, 0.45), 0.6)},
        MarkCase{"off_hover", markGlassesLook(false, 1), kWhite, at(Theme::purple(), 0.3),
                 at(Theme::purple(), 0.9)},
        MarkCase{"on_rest", markGlassesLook(true, 0), Theme::gold(), at(Theme::gold(), 0.16),
                 at(Theme::gold(), 0.8)},
        MarkCase{"on_hover", markGlassesLook(true, 1), Theme::gold(), at(Theme::gold(), 0.3),
                 Theme::gold()}),
    [](const auto& info) { return std::string(info.param.name); });

// The first flag picks the gradient face and the second its red variant; the last argument is the
// hover amount. Hovering leaves the kind of face alone and strengthens what surrounds it: outline
// 0.6 to 0.9, shadow 0.4 to 0.65 and its radius 8 to 12, with 0.07 more brightness.
TEST(DialogButtonLook, PrimaryGradientsGlowAndBrighten) {
    const auto rest = dialogButtonLook(true, false, 0), hot = dialogButtonLook(true, false, 1);
    EXPECT_TRUE(rest.gradient);
    EXPECT_TRUE(same(rest.gradientFrom, Theme::purple()));
    EXPECT_TRUE(same(rest.gradientTo, Theme::purpleDeep()));
    EXPECT_TRUE(same(rest.stroke, at(Theme::gold(), 0.6)));
    EXPECT_TRUE(same(hot.stroke, at(Theme::gold(), 0.9)));
    EXPECT_DOUBLE_EQ(rest.brightness, 0);
    EXPECT_DOUBLE_EQ(hot.brightness, 0.07);
    EXPECT_TRUE(same(rest.shadow, at(Theme::purple(), 0.4)));
    EXPECT_TRUE(same(hot.shadow, at(Theme::purple(), 0.65)));
    EXPECT_DOUBLE_EQ(rest.shadowRadius, 8);
    EXPECT_DOUBLE_EQ(hot.shadowRadius, 12);

    // The red variant swaps both gradient ends and the shadow's hue, while the shadow keeps the
    // hot strength of 0.65 that the purple one has.
    const auto red = dialogButtonLook(true, true, 1);
    EXPECT_TRUE(same(red.gradientFrom, QColor::fromRgbF(0.78, 0.22, 0.28)));
    EXPECT_TRUE(same(red.gradientTo, QColor::fromRgbF(0.48, 0.1, 0.22)));
    EXPECT_TRUE(same(red.shadow, at(Theme::systemRed(), 0.65)));
}

TEST(DialogButtonLook, DestructiveChangesNothingOnAPlainButton) {
    // Includes the halfway point, so the two looks must also agree on the way between rest and
    // hot.
    for (double hot : {0.0, 0.5, 1.0}) {
        const auto plain = dialogButtonLook(false, false, hot);
        const auto destructive = dialogButtonLook(false, true, hot);
        EXPECT_FALSE(destructive.gradient);
        EXPECT_TRUE(same(plain.fill, destructive.fill));
        EXPECT_TRUE(same(plain.stroke, destructive.stroke));
        EXPECT_EQ(plain.hoverFillOpacity, destructive.hoverFillOpacity);
        // A plain button casts no shadow and never brightens, at any of the three amounts; its
        // hover shows through the hover layer instead.
        EXPECT_EQ(destructive.shadow.alpha(), 0);
        EXPECT_EQ(destructive.brightness, 0);
    }
}

// At rest the thumb has its normal size and no halo. Fully hot it grows by 12 percent, so one 25
// pixels wide would be drawn 28 wide.
TEST(SliderThumbLook, HaloAndGrowthOnlyWhileHot) {
    EXPECT_EQ(sliderThumbLook(0).haloOpacity, 0);
    EXPECT_DOUBLE_EQ(sliderThumbLook(0).scale, 1.0);
    EXPECT_EQ(sliderThumbLook(1).haloOpacity, 1);
    EXPECT_DOUBLE_EQ(sliderThumbLook(1).scale, 1.12);
}

}  // namespace
}  // namespace ovistra::ui
