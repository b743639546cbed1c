/*
 * Checks the arithmetic and small rules of the panel's layout: total width, visible columns, when
 * the guide is active, and how the Basic and Advanced selector handles hover and clicks. The
 * functions take plain flags, so no widget is needed. The expected total widths are written out
 * and, outside settings, also rebuilt from the columns, padding and gaps, so the two cannot drift
 * apart.
 */
#include "ui/panel/PanelLayout.h"

#include <gtest/gtest.h>

#include "ui/panel/PanelTestSupport.h"

namespace ovistra::panel {
namespace {

TEST(PanelLayout, WidthPerLayoutEqualsItsColumns) {
    struct Case {
        bool settings, advanced, guide;
        double width;
        std::vector<PanelColumn> columns;
    };
    using C = PanelColumn;
    // Outside settings the numbers add up: 432 is 400 plus 32 of padding, and 1248 is 400 + 416 +
    // 376 plus 32 and two gaps of 12. The guide adds 320 and one more gap, giving 1580.
    const Case cases[] = {
        {false, false, false, 432, {C::left}},
        {false, false, true, 432, {C::left}},  // the guide needs advanced mode
        {false, true, false, 1248, {C::left, C::right, C::image}},
        {false, true, true, 1580, {C::left, C::right, C::image, C::guide}},
        {true, false, false, 829, {C::left}},
        {true, true, true, 829, {C::left, C::right, C::image, C::guide}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(panelWidth(c.settings, c.advanced, c.guide), c.width);
        const auto cols = visibleColumns(c.advanced, c.guide);
        EXPECT_EQ(cols, c.columns);
        // Settings has a fixed 829 whatever columns are listed, so the sum does not apply there.
        if (!c.settings) {
            // The gap count is unsigned and needs at least one column; an empty list would wrap
            // around.
            double sum = 2 * kPanelPadding + kColumnGap * (cols.size() - 1);
            for (auto col : cols) {
                sum += columnWidth(col);
            }
            EXPECT_EQ(sum, c.width);
        }
    }
    EXPECT_EQ(columnWidth(PanelColumn::left), 400);
    EXPECT_EQ(columnWidth(PanelColumn::right), 416);
    EXPECT_EQ(columnWidth(PanelColumn::image), 376);
    EXPECT_EQ(columnWidth(PanelColumn::guide), 320);
}

TEST(PanelLayout, GuideActiveOnlyInTheFullAdvancedPanel) {
    for (int bits = 0; bits < 8; ++bits) {
        // Each bit is one flag, so the loop covers all eight combinations. Only 6, advanced and
        // guide without compact, may give true.
        const bool compact = bits & 1, advanced = bits & 2, guide = bits & 4;
        EXPECT_EQ(guideActive(compact, advanced, guide), !compact && advanced && guide) << bits;
    }
}

TEST(PanelLayout, ModeSelector) {
    // Selected segments never look hovered; leaving one segment keeps the other's hover.
    EXPECT_FALSE(modeSegmentHovered(false, false, false));
    // The arguments are the current mode, the hovered segment and the segment asked about; false
    // stands for Basic and true for Advanced.
    EXPECT_TRUE(modeSegmentHovered(false, true, true));
    EXPECT_FALSE(modeSegmentHovered(false, std::nullopt, true));
    EXPECT_FALSE(modeClickChanges(false, false));
    EXPECT_TRUE(modeClickChanges(false, true));
    // A leave clears the hover only if it comes from the segment that is hovered. Here Basic is
    // left while Advanced is hovered, so Advanced stays.
    EXPECT_EQ(modeHoverAfterLeave(true, false), std::optional<bool>(true));
    EXPECT_EQ(modeHoverAfterLeave(false, false), std::nullopt);
    EXPECT_EQ(modeSegmentLabel(false, AppLanguage::en), "Basic");
    EXPECT_EQ(modeSegmentLabel(true, AppLanguage::en), "Advanced");
    EXPECT_EQ(modeSegmentLabel(false, AppLanguage::th), QString::fromUtf8("พื้นฐาน"));
    EXPECT_EQ(modeSegmentLabel(true, AppLanguage::th), QString::fromUtf8("ขั้นสูง"));
    EXPECT_EQ(modeSegmentSymbol(false), "rectangle.portrait");
    EXPECT_EQ(modeSegmentSymbol(true), "rectangle.split.3x1");
}

}  // namespace
}  // namespace ovistra::panel
