/*
 * Checks the rules of the preset card as plain functions: whether a preset button is selected or
 * blocked, how that state is drawn, and the fixed symbols, guide ids and titles. The state comes
 * first, from the stored choice, a flag for matching knobs and the app status. The look is then
 * derived from that state and the hover alone. Selection and blocking are independent, so a button
 * can be both at once.
 */
#include "ui/panel/PresetCardModel.h"

#include <gtest/gtest.h>

#include "ui/kit/Theme.h"
#include "ui/panel/PanelTestSupport.h"

namespace ovistra::panel {
namespace {

using Kind = AppStatus::Kind;

TEST(PresetCardModel, SelectedNeedsTheStoredChoiceAndMatchingKnobs) {
    struct Case {
        const char* name;
        ScenePreset preset;
        QString stored;
        // Whether the current knobs equal the preset's values. The caller works this out, so the
        // table can pair it freely with any stored choice.
        bool matches;
        Kind status;
        // Written as {selected, blocked}.
        PresetButtonState expected;
    };
    // Each unselected row breaks one condition. With "motion" stored, Still stays dark although
    // its knobs match; with "still" stored, it goes dark as soon as the knobs differ. The
    // comparison is case-sensitive, so "highspeed" does not select highSpeed.
    const Case cases[] = {
        {"first launch: nothing stored",
         ScenePreset::general,
         "",
         true,
         Kind::idle,
         {false, false}},
        {"chosen and still matching", ScenePreset::still, "still", true, Kind::idle, {true, false}},
        {"chosen, then a knob moved",
         ScenePreset::still,
         "still",
         false,
         Kind::idle,
         {false, false}},
        {"knobs equal another preset",
         ScenePreset::still,
         "motion",
         true,
         Kind::idle,
         {false, false}},
        {"raw value compared exactly",
         ScenePreset::highSpeed,
         "highspeed",
         true,
         Kind::idle,
         {false, false}},
        {"running keeps the highlight but blocks",
         ScenePreset::motion,
         "motion",
         true,
         Kind::running,
         {true, true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(presetButtonState(c.preset, c.stored, c.matches, statusOf(c.status)), c.expected)
            << c.name;
    }
}

TEST(PresetCardModel, EveryActiveStatusBlocksAndNoOtherDoes) {
    const std::pair<Kind, bool> cases[] = {
        {Kind::starting, true},      {Kind::running, true},          {Kind::waitingOutput, true},
        {Kind::waitingSource, true}, {Kind::waitingRemote, true},    {Kind::idle, false},
        {Kind::error, false},        {Kind::needsPermission, false}, {Kind::needsGlasses3D, false},
    };
    // The preset is stored and its knobs match in every row, so only the status varies and a wrong
    // result can come from nothing else.
    for (const auto& [kind, blocked] : cases) {
        EXPECT_EQ(
            presetButtonState(ScenePreset::general, "general", true, statusOf(kind, "x")).blocked,
            blocked)
            << static_cast<int>(kind);
    }
}

TEST(PresetCardModel, LookFollowsSelectionHoverAndBlock) {
    struct Case {
        const char* name;
        PresetButtonState state;
        bool hovered;
        QColor content;
        QColor fill;
        // Opacity of a separate hover layer. The base fill stays the same under the pointer: the
        // resting and hovered rows expect one fill and differ here, in the content and in the
        // stroke.
        double hoverFill;
        QColor stroke;
        double opacity;
    };
    const QColor white(Qt::white), black(Qt::black);
    // Selection decides the colours, blocking only the opacity and whether hover counts. A blocked
    // button under the pointer therefore has the resting colours, hover layer 0 and opacity 0.4,
    // and a blocked selected one stays gold at the same 0.4.
    const Case cases[] = {
        {"resting",
         {false, false},
         false,
         ui::at(white, 0.9),
         ui::at(ui::Theme::bg(), 0.6),
         0,
         ui::Theme::cardBorder(),
         1},
        {"hovered",
         {false, false},
         true,
         white,
         ui::at(ui::Theme::bg(), 0.6),
         1,
         ui::HoverTint::border(),
         1},
        {"selected ignores hover",
         {true, false},
         true,
         black,
         ui::Theme::gold(),
         0,
         ui::Theme::gold(),
         1},
        {"blocked dims and never lights",
         {false, true},
         true,
         ui::at(white, 0.9),
         ui::at(ui::Theme::bg(), 0.6),
         0,
         ui::Theme::cardBorder(),
         0.4},
        {"blocked selected stays gold",
         {true, true},
         false,
         black,
         ui::Theme::gold(),
         0,
         ui::Theme::gold(),
         0.4},
    };
    for (const auto& c : cases) {
        const PresetButtonLook look = presetButtonLook(c.state, c.hovered);
        EXPECT_EQ(look.content, c.content) << c.name;
        EXPECT_EQ(look.fill, c.fill) << c.name;
        // An exact comparison of doubles holds as long as the look returns these plain constants;
        // an opacity that is calculated or animated would need a tolerance.
        EXPECT_EQ(look.hoverFillOpacity, c.hoverFill) << c.name;
        EXPECT_EQ(look.stroke, c.stroke) << c.name;
        EXPECT_EQ(look.opacity, c.opacity) << c.name;
    }
}

TEST(PresetCardModel, SymbolsGuideIdsAndTitles) {
    const std::tuple<ScenePreset, const char*, const char*> cases[] = {
        {ScenePreset::general, "macwindow", "preset.general"},
        {ScenePreset::still, "photo", "preset.still"},
        {ScenePreset::motion, "film", "preset.motion"},
        {ScenePreset::highSpeed, "figure.walk", "preset.highSpeed"},
    };
    // Guide ids are compared letter for letter, capital S in "preset.highSpeed" included, because
    // hovering a button passes the id on as the guide topic.
    for (const auto& [preset, symbol, guide] : cases) {
        EXPECT_EQ(presetSymbol(preset), symbol);
        EXPECT_EQ(presetGuideId(preset), guide);
    }
    EXPECT_EQ(presetCardTitle(AppLanguage::en), "Presets");
    EXPECT_EQ(presetCardTitle(AppLanguage::th), QString::fromUtf8("พรีเซ็ต"));
    EXPECT_EQ(performanceCardTitle(AppLanguage::en), "Performance");
    EXPECT_EQ(performanceCardTitle(AppLanguage::th), QString::fromUtf8("ประสิทธิภาพ"));
}

}  // namespace
}  // namespace ovistra::panel
