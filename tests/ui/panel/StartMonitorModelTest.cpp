/*
 * Checks the model behind the start button and the monitor tiles. From a status and a few facts,
 * it derives the button's action and look, the frame rate text and five tiles with value, unit and
 * layout. Active states turn the button into a stop button, whereas measured values appear only
 * while the session is running with the monitor on. Otherwise a shared placeholder takes their
 * place.
 */
#include "ui/panel/StartMonitorModel.h"

#include <gtest/gtest.h>

#include "ui/panel/PanelTestSupport.h"

namespace ovistra::panel {
namespace {

using Kind = AppStatus::Kind;

TEST(StartMonitorModel, StartButtonPerStatus) {
    // The input is kind and ready; the rest is expected. The enabled flag is compared on the
    // English look only, since the Thai one is used just for its title.
    struct Case {
        Kind kind;
        bool ready;
        StartAction action;
        const char* en;
        const char* th;
        bool enabled;
    };
    // A missing selection blocks starting but not stopping. That is why idle without a ready
    // selection is disabled, while the three waiting states stay enabled. An error or a missing
    // permission still offers a start, so the user can try again.
    const Case cases[] = {
        {Kind::idle, true, StartAction::start, "Start 3D Conversion", "เริ่มแปลง 3D", true},
        {Kind::idle, false, StartAction::start, "Start 3D Conversion", "เริ่มแปลง 3D", false},
        {Kind::needsPermission, true, StartAction::start, "Start 3D Conversion", "เริ่มแปลง 3D",
         true},
        {Kind::needsGlasses3D, true, StartAction::start, "Start 3D Conversion", "เริ่มแปลง 3D", true},
        {Kind::error, true, StartAction::start, "Start 3D Conversion", "เริ่มแปลง 3D", true},
        {Kind::starting, true, StartAction::stop, "Stop", "หยุดแปลง 3D", true},
        {Kind::running, true, StartAction::stop, "Stop", "หยุดแปลง 3D", true},
        // A session waiting for a device stays stoppable without a ready selection.
        {Kind::waitingOutput, false, StartAction::stop, "Stop", "หยุดแปลง 3D", true},
        {Kind::waitingSource, false, StartAction::stop, "Stop", "หยุดแปลง 3D", true},
        {Kind::waitingRemote, false, StartAction::stop, "Stop", "หยุดแปลง 3D", true},
    };
    for (const auto& c : cases) {
        const AppStatus s = statusOf(c.kind);
        EXPECT_EQ(startAction(s), c.action);
        const auto en = startButtonLook(s, c.ready, true, false, AppLanguage::en);
        const auto th = startButtonLook(s, c.ready, true, false, AppLanguage::th);
        EXPECT_EQ(en.title, QString::fromUtf8(c.en));
        EXPECT_EQ(th.title, QString::fromUtf8(c.th));
        EXPECT_EQ(en.enabled, c.enabled) << c.en;
        // A disabled button is dimmed to 0.4, the same opacity as the start tile of the sidebar.
        EXPECT_EQ(en.opacity, c.enabled ? 1.0 : 0.4);
        const bool stop = c.action == StartAction::stop;
        EXPECT_EQ(en.stopLook, stop);
        EXPECT_EQ(en.symbol, stop ? "stop.fill" : "play.fill");
    }
    const AppStatus idle = statusOf(Kind::idle);
    // The hotkey hint needs the third argument to be true and the fourth to be false; each of the
    // other two calls flips one of them.
    EXPECT_TRUE(startButtonLook(idle, true, true, false, AppLanguage::en).showHotkeyHint);
    EXPECT_FALSE(startButtonLook(idle, true, false, false, AppLanguage::en).showHotkeyHint);
    EXPECT_FALSE(startButtonLook(idle, true, true, true, AppLanguage::en).showHotkeyHint);
}

TEST(StartMonitorModel, FpsText) {
    const AppStatus running = statusOf(Kind::running);
    EXPECT_EQ(fpsText(59.6, running, true), "60");
    // A measured rate of zero is shown as 0 while running. The placeholder means that there is no
    // measurement, so the two must stay distinct.
    EXPECT_EQ(fpsText(0, running, true), "0");
    EXPECT_EQ(fpsText(59.6, running, false), kPlaceholder);
    EXPECT_EQ(fpsText(59.6, statusOf(Kind::starting), true), kPlaceholder);
    EXPECT_EQ(fpsText(59.6, statusOf(Kind::waitingSource), true), kPlaceholder);
    // The placeholder is the en dash, U+2013, and not the ASCII hyphen. It is pinned here by its
    // code point because the two are hard to tell apart in source.
    EXPECT_EQ(kPlaceholder, QString(QChar(0x2013)));
}

TEST(StartMonitorModel, Tiles) {
    // The measured values are the same in each case, so a placeholder in the results comes from
    // the status or the monitor flag and not from missing data.
    const auto facts = [](Kind k, bool monitor, bool idle) {
        MonitorFacts f;
        f.status = statusOf(k);
        f.monitorEnabled = monitor;
        f.sessionFormatText = "Full-SBS";
        f.captureSizeText = QString::fromUtf8("1920×1080 px");
        f.depthStrength = 1.5;
        f.captureFPS = 29.7;
        f.renderFPS = 60.2;
        f.sourceIdle = idle;
        return f;
    };
    const QString p = kPlaceholder;
    struct Case {
        const char* what;
        MonitorFacts f;
        std::array<QString, 5> values;
        bool captureUnit;
    };
    // 29.7 and 60.2 are rounded to 30 and 60. The depth is a setting and not a measurement, so 1.5
    // stays in each case. An unchanging picture replaces the capture rate by a word, which takes
    // no unit, but this applies only while the rate would be shown: the last two cases keep the
    // placeholder together with its unit.
    const Case cases[] = {
        {"running",
         facts(Kind::running, true, false),
         {"Full-SBS", QString::fromUtf8("1920×1080 px"), "1.5", "30", "60"},
         true},
        {"running on an unchanging picture",
         facts(Kind::running, true, true),
         {"Full-SBS", QString::fromUtf8("1920×1080 px"), "1.5", "Idle", "60"},
         false},
        {"monitor off: only depth", facts(Kind::running, false, true), {p, p, "1.5", p, p}, true},
        {"starting: placeholders", facts(Kind::starting, true, false), {p, p, "1.5", p, p}, true},
        {"idle", facts(Kind::idle, true, true), {p, p, "1.5", p, p}, true},
    };
    for (const auto& c : cases) {
        const auto tiles = monitorTiles(c.f, AppLanguage::en);
        // The tile order is fixed: format, resolution, depth, capture, render. Index 3 is
        // therefore the tile whose unit can vary, and index 4 keeps its unit throughout.
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(tiles[i].value, c.values[i]) << c.what << " tile " << i;
        }
        EXPECT_EQ(tiles[3].showUnit, c.captureUnit) << c.what;
        EXPECT_TRUE(tiles[4].showUnit);
    }
    const auto en = monitorTiles(facts(Kind::running, true, true), AppLanguage::en);
    const std::array<const char*, 5> labels{"3D FORMAT", "RESOLUTION", "DEPTH", "CAPTURE",
                                            "RENDER"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(en[i].label, labels[i]);
    }
    // Numbers change while running, so the render tile has a fixed width and trailing text, which
    // keeps its unit from moving about.
    EXPECT_EQ(en[0].valueWidth, 62);
    EXPECT_EQ(en[1].valueWidth, 104);
    EXPECT_EQ(en[2].tint, TileTint::gold);
    EXPECT_EQ(en[3].valueWidth, 0);  // "Idle" takes its natural width, leading
    EXPECT_FALSE(en[3].valueTrailing);
    EXPECT_EQ(en[4].valueWidth, 20);
    EXPECT_TRUE(en[4].valueTrailing);
    // The same facts as above in Thai, so only the language can account for a difference.
    const auto th = monitorTiles(facts(Kind::running, true, true), AppLanguage::th);
    EXPECT_EQ(th[0].label, QString::fromUtf8("รูปแบบ 3D"));  // upper-casing leaves Thai alone
    EXPECT_EQ(th[3].value, QString::fromUtf8("นิ่ง"));
    EXPECT_EQ(th[4].label, QString::fromUtf8("เรนเดอร์"));
}

}  // namespace
}  // namespace ovistra::panel
