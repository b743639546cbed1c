/*
 * Checks the functions that decide what a knob row shows: value text, range and reset, chips,
 * slider lock, colours and checkbox wording. Each test feeds plain values to those functions and
 * compares the result with a table or a literal, so no widget is created and the tests share no
 * state. A knobSpec result feeds the slider functions, while the chip functions take bare numbers
 * and flags.
 */
#include "ui/panel/KnobModel.h"

#include <gtest/gtest.h>

#include "ui/kit/Theme.h"
#include "ui/panel/PanelTestSupport.h"

namespace ovistra::panel {
namespace {

// Runs every row in both languages. Only the edge knob below 1 may read differently in Thai;
// numbers and the word Auto stay the same.
TEST(KnobModel, ValueTextOfEveryKnob) {
    struct Case {
        Knob knob;
        double value;
        bool autoOn;
        // The live automatic value, which may show only while autoOn is true. The convergence row
        // with autoOn false still carries 0.62, so a text that picked the wrong number would read
        // 0.62 instead of 1.00.
        double autoNow;
        const char* en;
        const char* th;
    };
    // The rows sit on formatting edges. At one decimal 1.25 is an exact tie and must give 1.2, so
    // half goes to the even digit here, not up. Plain formatting of -0.0004 would give -0.0, hence
    // the expected 0.0. With auto on, 0.456 is rounded to two decimals and reads 0.46.
    const Case cases[] = {
        {Knob::depth, 1.0, false, 0, "1.0", "1.0"},
        {Knob::depth, 2.0, false, 0, "2.0", "2.0"},
        {Knob::depth, 1.25, false, 0, "1.2", "1.2"},
        // Never a signed zero; the sign is always written otherwise.
        {Knob::foreground, 0.0, false, 0, "0.0", "0.0"},
        {Knob::foreground, -0.0004, false, 0, "0.0", "0.0"},
        {Knob::foreground, 0.5, false, 0, "+0.5", "+0.5"},
        {Knob::foreground, -3.0, false, 0, "-3.0", "-3.0"},
        {Knob::convergence, 1.0, false, 0.62, "1.00", "1.00"},
        {Knob::convergence, 1.0, true, 0.62, "Auto \u00B7 0.62", "Auto \u00B7 0.62"},
        {Knob::antiFlicker, 0.3, false, 0.5, "0.30", "0.30"},
        {Knob::antiFlicker, 0.3, true, 0.456, "Auto \u00B7 0.46", "Auto \u00B7 0.46"},
        {Knob::edge, 0.0, false, 0, "Off", "ปิด"},
        {Knob::edge, 0.49, false, 0, "Off", "ปิด"},
        {Knob::edge, 3.0, false, 0, "3", "3"},
        // The fraction is dropped, not rounded.
        {Knob::edge, 2.9, false, 0, "2", "2"},
    };
    for (const auto& c : cases) {
        // The enum is scoped and does not convert to a number by itself, so the failure message
        // needs the cast to int.
        EXPECT_EQ(knobValueText(c.knob, c.value, c.autoOn, c.autoNow, AppLanguage::en),
                  QString::fromUtf8(c.en))
            << static_cast<int>(c.knob) << " " << c.value;
        EXPECT_EQ(knobValueText(c.knob, c.value, c.autoOn, c.autoNow, AppLanguage::th),
                  QString::fromUtf8(c.th))
            << static_cast<int>(c.knob) << " " << c.value;
    }
}

TEST(KnobModel, RangesStepsResetsAutoAndTitles) {
    struct Case {
        Knob knob;
        const char* en;
        const char* th;
        double lower, upper;
        // Empty means the spec must carry no step at all, which is not the same as a step of 0.
        std::optional<double> step;
        double reset;
        bool hasAuto;
        QColor accent;
        const char* guide;
    };
    // The reset value need not be the lower bound: foreground returns to the middle of -3 to 3,
    // and convergence to its upper end, 1.0.
    const Case cases[] = {
        {Knob::depth, "Depth", "ความลึก", 0, 5, 0.1, 1.0, false, ui::Theme::purple(), "depth"},
        {Knob::foreground, "Foreground Emphasis", "การเน้นวัตถุระยะใกล้", -3, 3, 0.5, 0, false,
         ui::Theme::accentTeal(), "foreground"},
        {Knob::convergence, "Convergence", "ระนาบจอ", 0, 1, std::nullopt, 1.0, true,
         ui::Theme::gold(), "convergence"},
        {Knob::edge, "Edge Refinement", "แก้ขอบภาพ", 0, 4, 1, 0, false, ui::Theme::accentPink(),
         "edge"},
        {Knob::antiFlicker, "Anti-Flicker", "ลดการกะพริบ", 0, 0.9, std::nullopt, 0, true,
         ui::Theme::accentBlue(), "antiflicker"},
    };
    for (const auto& c : cases) {
        const KnobSpec en = knobSpec(c.knob, AppLanguage::en);
        const KnobSpec th = knobSpec(c.knob, AppLanguage::th);
        EXPECT_EQ(en.title, QString::fromUtf8(c.en));
        EXPECT_EQ(th.title, QString::fromUtf8(c.th));
        // These comparisons are exact, without a tolerance, so the spec has to hold the same
        // double as the literal here, for example 0.1 for the depth step. The numbers are read
        // from the English spec; for Thai only the title is compared.
        EXPECT_EQ(en.lower, c.lower) << c.en;
        EXPECT_EQ(en.upper, c.upper) << c.en;
        EXPECT_EQ(en.step, c.step) << c.en;
        EXPECT_EQ(en.resetValue, c.reset) << c.en;
        EXPECT_EQ(en.hasAuto, c.hasAuto) << c.en;
        EXPECT_EQ(en.accent, c.accent) << c.en;
        EXPECT_EQ(en.guideId, c.guide) << c.en;
        // Only the depth row has chips.
        EXPECT_EQ(en.chips.empty(), c.knob != Knob::depth) << c.en;
        // Auto takes the slider over completely while on, and only on the two automatic rows.
        EXPECT_EQ(knobSliderInteractive(en, true), !c.hasAuto) << c.en;
        // With auto off the slider must answer on all five rows, including the two that have an
        // automatic mode.
        EXPECT_TRUE(knobSliderInteractive(en, false)) << c.en;
        // Auto is passed as on for rows without an automatic mode too. Those must ignore the flag
        // and stay at full opacity; only convergence and anti-flicker dim to 0.35.
        EXPECT_EQ(knobSliderOpacity(en, true), c.hasAuto ? 0.35 : 1.0) << c.en;
    }
}

TEST(KnobModel, DepthChipsAndTheirSelection) {
    const KnobSpec th = knobSpec(Knob::depth, AppLanguage::th);
    const std::pair<const char*, double> expected[] = {
        {"Soft", 0.5}, {"Natural", 1.0}, {"Boost", 1.5}, {"Deep", 2.0}, {"Extreme", 3.0}};
    // Stops the test on a wrong count, because the loop below indexes five chips without checking.
    ASSERT_EQ(th.chips.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(th.chips[i].name, expected[i].first);  // the same names in Thai
        EXPECT_EQ(th.chips[i].value, expected[i].second);
    }
    // A chip counts as selected within a small distance on either side. 1.0009 and 0.9991 are both
    // 0.0009 away from 1.0 and match, while 1.5011 is 0.0011 away from 1.5 and does not, so the
    // limit lies between those two distances.
    const std::tuple<double, double, bool> cases[] = {{1.0, 1.0, true},
                                                      {1.0009, 1.0, true},
                                                      {0.9991, 1.0, true},
                                                      {1.2, 1.0, false},
                                                      {1.5011, 1.5, false}};
    for (const auto& [value, chip, selected] : cases) {
        EXPECT_EQ(chipSelected(value, chip), selected) << value << " vs " << chip;
    }
}

TEST(KnobModel, ChipAndAutoCapsuleLooks) {
    const QColor white(Qt::white), black(Qt::black);
    struct Case {
        bool chip;
        bool on;
        bool hovered;
        QColor text, fill;
        // Opacity of the hover layer drawn over the fill, either 0 or 1 in this table.
        double hoverFill;
        QColor stroke;
    };
    // Being on wins over hovering: in the rows with both set, the hover fill stays 0 and the gold
    // stroke replaces the hover border. The two kinds differ only at rest, where a chip has white
    // text at 0.75 and the capsule the dim text colour.
    const Case cases[] = {
        {true, false, false, ui::at(white, 0.75), ui::Theme::card(), 0, ui::Theme::cardBorder()},
        {true, false, true, white, ui::Theme::card(), 1, ui::HoverTint::border()},
        {true, true, true, black, ui::Theme::gold(), 0, ui::Theme::gold()},
        {false, false, false, ui::Theme::textDim(), ui::Theme::card(), 0, ui::Theme::cardBorder()},
        {false, false, true, white, ui::Theme::card(), 1, ui::HoverTint::border()},
        {false, true, true, black, ui::Theme::gold(), 0, ui::Theme::gold()},
    };
    for (const auto& c : cases) {
        // Both functions return the same ChipLook type, so one loop can check the two kinds; the
        // chip flag selects which one is called.
        const ChipLook look =
            c.chip ? valueChipLook(c.on, c.hovered) : autoCapsuleLook(c.on, c.hovered);
        EXPECT_EQ(look.text, c.text) << c.chip << c.on << c.hovered;
        EXPECT_EQ(look.fill, c.fill) << c.chip << c.on << c.hovered;
        EXPECT_EQ(look.hoverFillOpacity, c.hoverFill) << c.chip << c.on << c.hovered;
        EXPECT_EQ(look.stroke, c.stroke) << c.chip << c.on << c.hovered;
    }
}

TEST(KnobModel, Checkboxes) {
    EXPECT_EQ(knobToggleLabel(KnobToggle::swapEyes, AppLanguage::en), "Swap L/R");
    EXPECT_EQ(knobToggleLabel(KnobToggle::swapEyes, AppLanguage::th),
              QString::fromUtf8("สลับตา L/R"));
    EXPECT_EQ(knobToggleLabel(KnobToggle::invertDepth, AppLanguage::en), "Invert Depth");
    EXPECT_EQ(knobToggleLabel(KnobToggle::invertDepth, AppLanguage::th),
              QString::fromUtf8("กลับด้านความลึก"));
    // The guide ids take no language, so they stay the same when the label is translated.
    EXPECT_EQ(knobToggleGuideId(KnobToggle::swapEyes), "swap");
    EXPECT_EQ(knobToggleGuideId(KnobToggle::invertDepth), "invert");
    EXPECT_EQ(knobToggleTextColor(true), ui::Theme::gold());
    EXPECT_EQ(knobToggleTextColor(false), ui::at(QColor(Qt::white), 0.85));
}

}  // namespace
}  // namespace ovistra::panel
