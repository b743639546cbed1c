/*
 * Checks the rules behind the output controls without building a widget: which formats and ratios
 * can be chosen, how the resolution menu is filled and ticked, when a choice counts as a change,
 * and when auto-start can be toggled. The resolution functions share one input shape, a map of
 * pinned mode ids by output key plus the key of the current output. The menu is derived from that
 * map, and the change check reads the same map to decide whether a choice would alter it.
 */
#include "ui/panel/DisplayListModel.h"
#include "ui/panel/OutputControlsModel.h"

#include <gtest/gtest.h>

#include "ui/panel/PanelTestSupport.h"

namespace ovistra::panel {
namespace {

using Kind = AppStatus::Kind;

// The ratio half needs no status table: ratioOptions takes only a language, so neither the session
// nor remote mode can reach it.
TEST(OutputControlsModel, FormatLocksUnderRemoteScreenOrAnActiveSessionRatioNever) {
    struct Case {
        bool remote;
        Kind status;
        bool formatEnabled;
    };
    // Remote mode locks the formats by itself, as its idle row shows. Without it the status
    // decides: starting, running and waiting for a source lock them, while an error or a missing
    // permission leaves them free.
    const Case cases[] = {
        {false, Kind::idle, true},           {false, Kind::error, true},
        {false, Kind::needsGlasses3D, true}, {false, Kind::needsPermission, true},
        {false, Kind::starting, false},      {false, Kind::running, false},
        {false, Kind::waitingSource, false}, {true, Kind::idle, false},
        {true, Kind::waitingRemote, false},
    };
    for (const auto& c : cases) {
        // The message x reaches only the error status; statusOf drops it for the other kinds.
        const auto format = formatOptions(c.remote, statusOf(c.status, "x"));
        ASSERT_EQ(format.size(), 3u);
        for (const auto& o : format)
            EXPECT_EQ(o.enabled, c.formatEnabled) << c.remote << static_cast<int>(c.status);
    }
    // The order matters as well as the labels, since a picker addresses its segments by index: 0
    // is Auto, 1 Full-SBS and 2 Half-SBS.
    const auto format = formatOptions(false, AppStatus::idle());
    EXPECT_EQ(format[0].label, "Auto");
    EXPECT_EQ(format[1].label, "Full-SBS");
    EXPECT_EQ(format[2].label, "Half-SBS");
    EXPECT_EQ(format[2].value, SBSFormat::half);

    for (AppLanguage lang : {AppLanguage::en, AppLanguage::th}) {
        const auto ratio = ratioOptions(lang);
        ASSERT_EQ(ratio.size(), 2u);
        EXPECT_TRUE(ratio[0].enabled && ratio[1].enabled);
        // Fit has to come first in both languages, so that index 0 means the same ratio whatever
        // the labels say.
        EXPECT_EQ(ratio[0].value, OutputRatioMode::fit);
    }
    EXPECT_EQ(ratioOptions(AppLanguage::en)[1].label, "Stretch");
    EXPECT_EQ(ratioOptions(AppLanguage::th)[0].label, QString::fromUtf8("คงสัดส่วน"));
    EXPECT_EQ(ratioOptions(AppLanguage::th)[1].label, QString::fromUtf8("ยืด"));
}

TEST(OutputControlsModel, ResolutionMenuEntriesAndTicks) {
    // Entry 0 of the menu is the automatic one, so these modes land at entries 1 and 2.
    const std::vector<OutputModeOption> offered = {{11, "1920×1080 px @ 72Hz · Native · Half-SBS"},
                                                   {12, "1920×1080 px @ 60Hz · Native · Half-SBS"}};
    const QString autoTitle = "Auto (1920×1080 px @ 60Hz · Native · Half-SBS)";
    const QString key = "0-0-0-XREAL";
    struct Case {
        const char* name;
        // Key of the current output, empty when there is none.
        std::optional<QString> key;
        // Pinned mode id for each output key. A pin stored under another key must not affect the
        // current output.
        std::map<QString, std::int64_t> prefs;
        QString face;
        // True when the current output has no pin. It follows the pin and not the face, so it is
        // false for the vanished mode 99 even though the face then shows the automatic title.
        bool onAuto;
        std::vector<bool> ticks;  // automatic entry first
    };
    // In the pinned case the key leads to id 12, which is offered[1], so entry 2 is ticked and its
    // label becomes the face. With no output the stored pin is ignored and the automatic entry is
    // ticked.
    const Case cases[] = {
        {"no output", std::nullopt, {{key, 12}}, autoTitle, true, {true, false, false}},
        {"no pin for this output", key, {{"other", 12}}, autoTitle, true, {true, false, false}},
        {"pinned and offered",
         key,
         {{key, 12}},
         QString::fromStdString(offered[1].label),
         false,
         {false, false, true}},
        // After the glasses changed: the pin stays, but nothing is ticked and the face reads auto.
        {"pinned mode no longer offered",
         key,
         {{key, 99}},
         autoTitle,
         false,
         {false, false, false}},
    };
    for (const auto& c : cases) {
        const ResolutionMenu menu = resolutionMenu(c.key, c.prefs, offered, autoTitle);
        EXPECT_EQ(menu.faceTitle, c.face) << c.name;
        EXPECT_EQ(menu.onAuto, c.onAuto) << c.name;
        // One automatic entry plus the two offered modes. The check stops the test before entries
        // and ticks are indexed.
        ASSERT_EQ(menu.entries.size(), 3u) << c.name;
        EXPECT_EQ(menu.entries[0].title, autoTitle) << c.name;
        // An empty mode id is what marks the automatic entry; a real mode carries its id.
        EXPECT_EQ(menu.entries[0].modeId, std::nullopt) << c.name;
        EXPECT_EQ(menu.entries[1].modeId, 11) << c.name;
        EXPECT_EQ(menu.entries[2].title, QString::fromStdString(offered[1].label)) << c.name;
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(menu.entries[i].checked, c.ticks[i]) << c.name << " " << i;
    }
}

TEST(OutputControlsModel, OnlyAChangedPinCountsAsAChoice) {
    const QString key = "0-0-0-XREAL";
    struct Case {
        const char* name;
        std::optional<QString> key;
        std::map<QString, std::int64_t> prefs;
        // The mode picked by the user, or empty for the automatic entry.
        std::optional<std::int64_t> choice;
        bool changes;
    };
    // A choice is compared with the stored pin, not with what the menu ticks. With pin 99 no
    // longer offered, choosing automatic still counts because it removes that pin. A pin under
    // another key leaves this output automatic already, so choosing automatic there changes
    // nothing.
    const Case cases[] = {
        {"no output: nothing to pin", std::nullopt, {}, 12, false},
        {"first pin", key, {}, 12, true},
        {"another mode", key, {{key, 11}}, 12, true},
        {"the ticked mode again", key, {{key, 12}}, 12, false},
        {"automatic while pinned", key, {{key, 12}}, std::nullopt, true},
        {"automatic while automatic", key, {{"other", 12}}, std::nullopt, false},
        {"automatic over a vanished pin", key, {{key, 99}}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolutionChoiceChanges(c.key, c.prefs, c.choice), c.changes) << c.name;
    }
}

TEST(OutputControlsModel, AutoStartRow) {
    struct Case {
        bool single, remote;
        Kind status;
        bool enabled;
    };
    // The first nine rows cover each status kind that statusOf handles, with both flags off. The
    // last two keep the status idle, so that the single or the remote flag alone has to disable
    // the toggle.
    const Case cases[] = {
        {false, false, Kind::idle, true},           {false, false, Kind::error, true},
        {false, false, Kind::needsGlasses3D, true}, {false, false, Kind::needsPermission, true},
        {false, false, Kind::waitingOutput, false}, {false, false, Kind::waitingSource, false},
        {false, false, Kind::waitingRemote, false}, {false, false, Kind::running, false},
        {false, false, Kind::starting, false},      {true, false, Kind::idle, false},
        {false, true, Kind::idle, false},
    };
    for (const auto& c : cases) {
        // cardEnables receives only an active flag, so these rows also fix which kinds isActive
        // reports as active: an error or a missing permission does not count, but the waiting
        // states do.
        EXPECT_EQ(
            cardEnables(c.single, c.remote, statusOf(c.status, "x").isActive()).autoStartToggle,
            c.enabled)
            << c.single << c.remote << static_cast<int>(c.status);
    }
    EXPECT_EQ(autoStartLabel(AppLanguage::en), "Auto-Start");
    EXPECT_EQ(autoStartLabel(AppLanguage::th), QString::fromUtf8("เริ่มแปลงอัตโนมัติ"));
    EXPECT_EQ(autoStartTooltip(AppLanguage::en),
              "Start converting automatically when AR/XR glasses are connected");
    EXPECT_EQ(autoStartTooltip(AppLanguage::th),
              QString::fromUtf8("เริ่มแปลงอัตโนมัติเมื่อเชื่อมต่อแว่น AR/XR"));
}

TEST(OutputControlsModel, RowTextsAndHint) {
    const std::tuple<OutputRow, const char*, const char*, const char*> rows[] = {
        {OutputRow::format, "3D Format", "รูปแบบการแสดงผล 3D", "format"},
        {OutputRow::resolution, "Resolution", "ความละเอียดของจอภาพ", "resolution"},
        {OutputRow::ratio, "Ratio", "สัดส่วนภาพ", "ratio"},
    };
    // The guide id takes no language and must be the same for both labels.
    for (const auto& [row, en, th, guide] : rows) {
        EXPECT_EQ(outputRowLabel(row, AppLanguage::en), en);
        EXPECT_EQ(outputRowLabel(row, AppLanguage::th), QString::fromUtf8(th));
        EXPECT_EQ(outputRowGuideId(row), guide);
    }
    EXPECT_EQ(
        fullSBSHintText(AppLanguage::en),
        QString::fromUtf8("Your AR/XR glasses support Full-SBS — turn on the Full-SBS 3D mode (not "
                          "Half-SBS) on the glasses for the sharpest picture."));
    EXPECT_EQ(fullSBSHintText(AppLanguage::th),
              QString::fromUtf8("แว่น AR/XR ของคุณ รองรับ Full-SBS กรุณาเปิดโหมด 3D แบบ Full-SBS (ไม่ใช่ "
                                "Half-SBS) บนแว่น เพื่อความคมชัดที่สุด"));
    // The argument acts as a lock and not as an enable flag: true must give a disabled menu.
    EXPECT_FALSE(resolutionMenuEnabled(true));
    EXPECT_TRUE(resolutionMenuEnabled(false));
}

}  // namespace
}  // namespace ovistra::panel
