/*
 * Checks the texts and pictures that the tray shows for a given state. A status, the remote flag
 * and the monitor's frame rate become a face, which is a symbol name with an optional number, and
 * that face is drawn at a given size or wrapped into an icon. The status and remote sentences are
 * compared in English and Thai. Most tests pass plain values and compare the result; the drawing
 * test also writes its images to the test output directory.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestSupport.h"
#include "ui/kit/Typography.h"
#include "ui/menu/MenuBarStatus.h"
#include "ui/panel/PanelTestSupport.h"

namespace ovistra::menu {
namespace {

using K = AppStatus::Kind;
using Phase = RemotePhase;

// Only a running status looks at the two flags: remote picks the phone symbol and monitor adds the
// number. The other kinds tried here give plain glasses even with a flag set, as waitingSource
// does with both on.
TEST(TrayIcon, FaceFollowsStatusModeAndMonitor) {
    struct Case {
        K kind;
        bool remote;
        bool monitor;
        double fps;
        TrayIconFace face;
    };
    const QString glasses = QStringLiteral("eyeglasses");
    const QString phone = QStringLiteral("iphone.gen3");
    // The rate is rounded to a whole number: 59.5 shows "60" and 59.4 shows "59". A rate of 0
    // still shows "0", so a stalled picture differs from a monitor that is off.
    const Case cases[] = {
        {K::running, true, false, 60, {phone, std::nullopt}},
        {K::running, true, true, 59.5, {phone, QStringLiteral("60")}},
        {K::running, false, false, 60, {glasses, std::nullopt}},
        {K::running, false, true, 59.4, {glasses, QStringLiteral("59")}},
        {K::running, false, true, 0, {glasses, QStringLiteral("0")}},
        {K::starting, false, true, 60, {glasses, std::nullopt}},
        {K::waitingSource, true, true, 60, {glasses, std::nullopt}},
        {K::idle, false, true, 60, {glasses, std::nullopt}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trayIconFace(panel::statusOf(c.kind), c.remote, c.monitor, c.fps), c.face)
            << static_cast<int>(c.kind) << " " << c.fps;
    }
    EXPECT_EQ(fpsText(119.5), "120");
    // NaN has no integer value, and casting it to one is undefined in C++, so it needs an answer
    // of its own.
    EXPECT_EQ(fpsText(std::nan("")), "0");
}

TEST(TrayStatusLine, OneSentencePerStatusInBothLanguages) {
    struct Case {
        AppStatus status;
        bool waiting;
        bool effective;
        const char* en;
        const char* th;
    };
    // The two flags matter for idle, where waiting wins over effective: true/true waits for 3D
    // Mode, false/true promises an automatic start and false/false is the bare "Ready". Running
    // with both set keeps its own sentence. An error without a message keeps its prefix and the
    // space after it.
    const Case cases[] = {
        {AppStatus::idle(), true, true,
         "Waiting for 3D Mode on the glasses \u2014 converting will start automatically",
         "กำลังรอโหมด 3D บนแว่น \u2014 จะเริ่มแปลงภาพโดยอัตโนมัติ"},
        {AppStatus::idle(), false, true,
         "Ready \u2014 will start converting when glasses are connected",
         "พร้อม \u2014 จะเริ่มแปลงภาพเมื่อเชื่อมต่อแว่น"},
        {AppStatus::idle(), false, false, "Ready", "พร้อม"},
        {AppStatus::needsPermission(), false, false, "Needs Screen Recording permission",
         "ต้องการสิทธิ์บันทึกหน้าจอ"},
        {AppStatus::starting(), false, false, "Starting\u2026", "กำลังเริ่ม\u2026"},
        {AppStatus::running(), true, true, "Converting to 3D SBS", "กำลังแปลงเป็น 3D SBS"},
        {AppStatus::waitingOutput(), false, false,
         "Output/glasses unplugged \u2014 will resume when reconnected",
         "จอแสดงผล/แว่นถูกถอดออก \u2014 จะทำงานต่อเมื่อเชื่อมต่อใหม่"},
        {AppStatus::waitingSource(), false, false,
         "Source display unplugged \u2014 will resume when reconnected",
         "จอต้นทางถูกถอดออก \u2014 จะทำงานต่อเมื่อเชื่อมต่อใหม่"},
        {AppStatus::waitingRemote(), false, false,
         "Waiting for the smartphone \u2014 will resume when it reconnects",
         "กำลังรอสมาร์ทโฟน \u2014 จะทำงานต่อเมื่อเชื่อมต่อใหม่"},
        {AppStatus::error(QStringLiteral("GPU lost")), false, false, "Error: GPU lost",
         "ข้อผิดพลาด: GPU lost"},
        {AppStatus::error(QString()), false, false, "Error: ", "ข้อผิดพลาด: "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusLine(c.status, c.waiting, c.effective, AppLanguage::en),
                  QString::fromUtf8(c.en));
        EXPECT_EQ(statusLine(c.status, c.waiting, c.effective, AppLanguage::th),
                  QString::fromUtf8(c.th));
    }
    // Only the start of this longer sentence is fixed, so its ending can change without touching
    // the test.
    EXPECT_TRUE(statusLine(AppStatus::needsGlasses3D(), false, false, AppLanguage::en)
                    .startsWith("Enable 3D Mode / Full-SBS on your glasses"));
}

TEST(TrayRemoteLine, PhasesInBothLanguages) {
    // Thai letters and an ampersand must come through unchanged. Qt menus read "&" as a shortcut
    // mark, but this function returns the name without escaping it.
    const QString thaiPhone = QString::fromUtf8("โทรศัพท์ของสมชาย & co");
    EXPECT_EQ(remoteLine(Phase::confirm("x"), AppLanguage::en), "Remote: confirm the device");
    EXPECT_EQ(remoteLine(Phase::connected(thaiPhone), AppLanguage::en), "Remote: " + thaiPhone);
    EXPECT_EQ(remoteLine(Phase::connected(thaiPhone), AppLanguage::th), "Remote: " + thaiPhone);
    EXPECT_EQ(remoteLine(Phase::noGlasses("Pixel"), AppLanguage::en),
              QString::fromUtf8("Remote: Pixel \u2014 no glasses on the smartphone"));
    EXPECT_EQ(remoteLine(Phase::dropped(), AppLanguage::en), "Remote: connection lost");
    EXPECT_EQ(remoteLine(Phase::off(), AppLanguage::en),
              remoteLine(Phase::waiting(), AppLanguage::en));
    EXPECT_EQ(remoteLine(Phase::waiting(), AppLanguage::en), "Remote: waiting for the smartphone");
    // The connected phase is left out because its line is the same in both languages. For these
    // four the prefix stays in English while the rest has to be translated.
    for (const Phase& p :
         {Phase::confirm("x"), Phase::noGlasses("P"), Phase::dropped(), Phase::waiting()}) {
        const QString th = remoteLine(p, AppLanguage::th);
        EXPECT_TRUE(th.startsWith("Remote: "));
        EXPECT_NE(th, remoteLine(p, AppLanguage::en));
    }
}

// PNGs of every face at the sizes panels use; the number must stay inside the icon.
TEST(TrayIcon, RendersEachFace) {
    ui::loadBundledFonts();
    const auto dir = test::outputDir() / "menu";
    std::filesystem::create_directories(dir);
    const std::pair<const char*, TrayIconFace> faces[] = {
        {"glasses", {QStringLiteral("eyeglasses"), std::nullopt}},
        {"glasses-fps", {QStringLiteral("eyeglasses"), QStringLiteral("60")}},
        {"phone", {QStringLiteral("iphone.gen3"), std::nullopt}},
        {"phone-fps", {QStringLiteral("iphone.gen3"), QStringLiteral("120")}},
    };
    for (const auto& [name, face] : faces) {
        for (int side : {22, 64}) {
            const QImage img = renderTrayIcon(face, side);
            // An assertion that ends the test, because the loops below read pixels up to side - 1
            // and would leave a smaller image.
            ASSERT_EQ(img.size(), QSize(side, side));
            int lit = 0, lowerLit = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    if (qAlpha(img.pixel(x, y)) > 128) {
                        ++lit;
                        // The lower band starts below 55% of the height: rows 13 to 21 at size 22,
                        // rows 36 to 63 at size 64.
                        if (y > side * 0.55) ++lowerLit;
                    }
            // More than one row's worth of pixels must be over half opaque, at least 23 of 484 at
            // size 22, which rules out an empty drawing.
            EXPECT_GT(lit, side) << name;
            // The number sits under the symbol; without one the lower band holds little.
            if (face.fpsText) {
                // At least 12 pixels at size 22 and 33 at size 64.
                EXPECT_GT(lowerLit, side / 2) << name;
            }
            img.save(QString::fromStdString(
                (dir / (std::string("tray-") + name + "-" + std::to_string(side) + ".png"))
                    .string()));
        }
    }
}

}  // namespace
}  // namespace ovistra::menu

namespace ovistra::menu {
namespace {

// A symbol that cannot be drawn gives the application's icon instead of an empty square; a
// drawable one gives the drawn face at the tray sizes.
TEST(TrayIcon, FallsBackToTheApplicationIcon) {
    // A flat colour that the drawn face does not use, so one pixel tells which icon came back.
    QPixmap appPixmap(32, 32);
    appPixmap.fill(Qt::magenta);
    const QIcon appIcon(appPixmap);
    const QIcon fallback = trayIcon({QStringLiteral("no.such.symbol"), std::nullopt}, appIcon);
    EXPECT_EQ(fallback.pixmap(32).toImage().pixelColor(16, 16), QColor(Qt::magenta));
    const QIcon drawn = trayIcon({QStringLiteral("eyeglasses"), std::nullopt}, appIcon);
    EXPECT_FALSE(drawn.isNull());
    // The application icon was made from a single pixmap, so six sizes can only come from the
    // drawn face.
    EXPECT_EQ(drawn.availableSizes().size(), 6);
    EXPECT_NE(drawn.pixmap(32).toImage().pixelColor(16, 16), QColor(Qt::magenta));
}

}  // namespace
}  // namespace ovistra::menu
