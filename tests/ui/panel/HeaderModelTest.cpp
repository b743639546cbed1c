/*
 * Checks the list of header controls computed from a few facts and a language: their order, lit
 * state, tooltips and the pin's symbol. Each case holds parallel lists in which one index
 * describes one control. The two language segments are checked separately at the end, since they
 * take no input.
 */
#include "ui/panel/HeaderModel.h"

#include <gtest/gtest.h>

#include "ui/panel/PanelTestSupport.h"

namespace ovistra::panel {
namespace {

TEST(HeaderModel, ControlsInOrderWithTheirFaces) {
    struct Case {
        // Filled by position. The first flag decides whether "guidetoggle" is listed at all; the
        // second is its lit state and has no visible effect in the first case, where the control
        // is absent.
        HeaderFacts f;
        AppLanguage lang;
        std::vector<QString> guideIds;
        std::vector<bool> on;
        std::vector<QString> tooltips;
        QString pinSymbol;
    };
    const Case cases[] = {
        {{false, true, false, false},
         AppLanguage::en,
         {"language", "pin", "collapse", "settings"},
         {false, false, false, false},
         {"Language", "Pin on top (Ctrl+Alt+P)", "Collapse to icon sidebar", "Settings"},
         "pin"},
        {{true, true, true, true},
         AppLanguage::en,
         {"language", "guidetoggle", "pin", "collapse", "settings"},
         {false, true, true, false, true},
         {"Language", "Guide Dialog", "Pin on top (Ctrl+Alt+P)", "Collapse to icon sidebar",
          "Settings"},
         "pin.fill"},
        {{true, false, false, false},
         AppLanguage::th,
         {"language", "guidetoggle", "pin", "collapse", "settings"},
         {false, false, false, false, false},
         {QString::fromUtf8("ภาษา"), QString::fromUtf8("กล่องคู่มือแนะนำ"),
          QString::fromUtf8("แสดงแอปบนสุดของหน้าจอเสมอ (Ctrl+Alt+P)"),
          QString::fromUtf8("แสดงหน้าต่างแบบย่อ"), QString::fromUtf8("ตั้งค่า")},
         "pin"},
    };
    for (const auto& c : cases) {
        const auto controls = headerControls(c.f, c.lang);
        // A fatal check, because the loop below indexes the expected lists with the controls'
        // count. The on and tooltips lists must be as long as guideIds, one entry per control.
        ASSERT_EQ(controls.size(), c.guideIds.size());
        for (std::size_t i = 0; i < controls.size(); ++i) {
            EXPECT_EQ(controls[i].guideId, c.guideIds[i]);
            EXPECT_EQ(controls[i].on, c.on[i]) << c.guideIds[i].toStdString();
            EXPECT_EQ(controls[i].tooltip, c.tooltips[i]);
            // The symbol is compared for the pin alone, as the one whose expected face changes
            // between cases: "pin.fill" when lit, "pin" otherwise.
            if (controls[i].control == HeaderControl::pin) {
                EXPECT_EQ(controls[i].symbol, c.pinSymbol);
            }
        }
    }
    const auto segs = languageSegments();
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[0].label, "EN");
    EXPECT_EQ(segs[1].label, QString::fromUtf8("ไทย"));
    EXPECT_EQ(segs[1].language, AppLanguage::th);
}

}  // namespace
}  // namespace ovistra::panel
