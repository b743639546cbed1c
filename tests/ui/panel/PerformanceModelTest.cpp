/*
 * Checks the rules behind the performance card without building a widget: which entries each
 * picker offers, when they lock, which one a stored value selects and how a segment is coloured.
 * The option builders take a status, and the translated ones a language too, and return labelled
 * values with an enabled flag. Selection then looks a value up in such a list, while the look is
 * worked out from three flags alone. Entry order matters throughout, because a segment is
 * addressed by its index.
 */
#include "ui/panel/PerformanceModel.h"

#include <gtest/gtest.h>

#include "ui/kit/Theme.h"
#include "ui/panel/PanelTestSupport.h"

namespace ovistra::panel {
namespace {

using Kind = AppStatus::Kind;

// Reduces an option list to its labels, whatever the value type, so one comparison covers wording,
// order and count together.
template <class T>
std::vector<QString> labels(const std::vector<PickerOption<T>>& options) {
    std::vector<QString> out;
    for (const auto& o : options) out.push_back(o.label);
    return out;
}

TEST(PerformanceModel, EntriesInOrderInBothLanguages) {
    using V = std::vector<QString>;
    EXPECT_EQ(labels(qualityOptions(AppStatus::idle(), AppLanguage::en)),
              (V{"Maximum", "Balanced", "Efficient"}));
    EXPECT_EQ(
        labels(qualityOptions(AppStatus::idle(), AppLanguage::th)),
        (V{QString::fromUtf8("สูงสุด"), QString::fromUtf8("สมดุล"), QString::fromUtf8("ประหยัด")}));
    EXPECT_EQ(labels(maxFPSOptions(AppStatus::idle(), AppLanguage::en)),
              (V{"30", "60", "Unlimited"}));
    EXPECT_EQ(labels(maxFPSOptions(AppStatus::idle(), AppLanguage::th)),
              (V{"30", "60", QString::fromUtf8("ไม่จำกัด")}));
    EXPECT_EQ(labels(captureResOptions(AppStatus::idle())),
              (V{"Auto", "Native", "1440p", "1080p", "720p", "480p"}));

    const auto q = qualityOptions(AppStatus::idle(), AppLanguage::en);
    EXPECT_EQ(q[0].value, DepthQuality::high);
    EXPECT_EQ(q[2].value, DepthQuality::fast);
    const auto fps = maxFPSOptions(AppStatus::idle(), AppLanguage::en);
    EXPECT_EQ(fps[0].value, 30);
    EXPECT_EQ(fps[1].value, 60);
    // Unlimited is carried as 0, so code that reads the value must treat 0 as no limit and not as
    // a frame rate.
    EXPECT_EQ(fps[2].value, 0);
    const auto cap = captureResOptions(AppStatus::idle());
    // Stops the test on a length mismatch, since the loop below uses one index for both lists. A
    // capture resolution added to the enum without an option fails here.
    ASSERT_EQ(cap.size(), allCases<CaptureResPref>().size());
    for (std::size_t i = 0; i < cap.size(); ++i)
        EXPECT_EQ(cap[i].value, allCases<CaptureResPref>()[i]);

    const std::tuple<PerformanceRow, const char*, const char*, const char*> rows[] = {
        {PerformanceRow::quality, "Performance Mode", "โหมดการทำงาน", "depthquality"},
        {PerformanceRow::maxFPS, "Max FPS", "FPS สูงสุด", "maxfps"},
        {PerformanceRow::captureRes, "Capture Resolution", "ความละเอียดการจับภาพ", "captureres"},
        {PerformanceRow::motion, "Motion Enhancement", "เพิ่มประสิทธิภาพของภาพเคลื่อนไหว", "motion"},
    };
    for (const auto& [row, en, th, guide] : rows) {
        EXPECT_EQ(performanceRowLabel(row, AppLanguage::en), en);
        EXPECT_EQ(performanceRowLabel(row, AppLanguage::th), QString::fromUtf8(th));
        EXPECT_EQ(performanceGuideId(row), guide);
    }
}

TEST(PerformanceModel, EveryPickerLocksExactlyUnderAnActiveStatus) {
    // The active kinds are the ones that lock: starting, running and the three waiting ones. Error
    // and the two "needs" kinds leave the controls open, so the user can change settings before
    // trying again.
    const std::pair<Kind, bool> cases[] = {
        {Kind::idle, true},           {Kind::error, true},          {Kind::needsPermission, true},
        {Kind::needsGlasses3D, true}, {Kind::starting, false},      {Kind::running, false},
        {Kind::waitingOutput, false}, {Kind::waitingSource, false}, {Kind::waitingRemote, false},
    };
    for (const auto& [kind, enabled] : cases) {
        const AppStatus st = statusOf(kind, "failed");
        for (const auto& o : qualityOptions(st, AppLanguage::en))
            EXPECT_EQ(o.enabled, enabled) << static_cast<int>(kind);
        for (const auto& o : maxFPSOptions(st, AppLanguage::en))
            EXPECT_EQ(o.enabled, enabled) << static_cast<int>(kind);
        for (const auto& o : captureResOptions(st))
            EXPECT_EQ(o.enabled, enabled) << static_cast<int>(kind);
        // The card-wide answer must agree with the flag on the single options, or the motion
        // switch and the pickers could lock at different times.
        EXPECT_EQ(performanceControlsEnabled(st), enabled);
    }
}

TEST(PickerOption, AValueNoOptionCarriesSelectsNothing) {
    const auto fps = maxFPSOptions(AppStatus::idle(), AppLanguage::en);
    EXPECT_EQ(selectedSegment(fps, std::int64_t{60}), 1);
    // 0 is an ordinary value here and finds Unlimited at index 2; only a value missing from the
    // list, such as 45 below, gives nullopt.
    EXPECT_EQ(selectedSegment(fps, std::int64_t{0}), 2);
    EXPECT_EQ(selectedSegment(fps, std::int64_t{45}), std::nullopt);
}

TEST(PickerOption, SegmentLookShowsTheChoiceAlsoWhenLocked) {
    const QColor white(Qt::white), black(Qt::black), clear(0, 0, 0, 0);
    struct Case {
        bool enabled, selected, hovered;
        QColor text, fill;
    };
    // A locked segment keeps its role in weaker colours: the chosen one has the dim gold fill with
    // black text at 0.7, the others have no fill and dim text at 0.45.
    const Case cases[] = {
        {true, true, false, black, ui::Theme::gold()},
        {true, false, true, white, ui::HoverTint::fill()},
        {true, false, false, ui::at(white, 0.9), clear},
        {false, true, false, ui::at(black, 0.7), ui::Theme::goldDim()},
        {false, false, false, ui::at(ui::Theme::textDim(), 0.45), clear},
    };
    for (const auto& c : cases) {
        const SegmentLook look = segmentLook(c.enabled, c.selected, c.hovered);
        EXPECT_EQ(look.text, c.text) << c.enabled << c.selected << c.hovered;
        // Treats a fill with alpha 0 as clear, because QColor equality also compares the colour
        // channels, and two invisible fills could differ there.
        EXPECT_EQ(look.fill.alpha() == 0 ? clear : look.fill, c.fill)
            << c.enabled << c.selected << c.hovered;
    }
    // Hover lights only an enabled segment that is not the chosen one.
    EXPECT_TRUE(segmentHoverLit(true, true, false));
    // The second argument is the hover and the third the choice, the other way round from
    // segmentLook above. Swapping two bools compiles without complaint, so check the order at each
    // call.
    EXPECT_FALSE(segmentHoverLit(true, false, false));
    EXPECT_FALSE(segmentHoverLit(true, true, true));
    EXPECT_FALSE(segmentHoverLit(false, true, false));
}

}  // namespace
}  // namespace ovistra::panel
