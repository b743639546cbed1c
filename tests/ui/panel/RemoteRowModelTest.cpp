/*
 * Checks what the remote row shows for each connection phase, and the fixed texts, bitrate entries
 * and lock rules around it. A phase and a language go in; a coloured status text and, for some
 * phases, a button title come out. The functions are called directly, without a widget or a
 * connection, so each phase can be built by hand with the device text it carries.
 */
#include "ui/panel/RemoteRowModel.h"

#include <gtest/gtest.h>

#include "ui/kit/Theme.h"
#include "ui/panel/PanelTestSupport.h"

namespace ovistra::panel {
namespace {

TEST(RemoteRowModel, StatusColourTextAndButtonForEveryPhase) {
    struct Case {
        RemotePhase phase;
        QColor color;
        const char* en;
        const char* th;
        // Empty where the phase offers no button, which is the case for a connected phone and for
        // one that does not detect the glasses.
        std::optional<const char*> buttonEn;
        std::optional<const char*> buttonTh;
    };
    const char* kNoPhone = "No smartphone found — please check the Wi-Fi connection";
    const char* kNoPhoneTh = "ไม่พบ Smartphone — กรุณาตรวจสอบการเชื่อมต่อ Wi-Fi";
    // Off and waiting expect the same colour, text and button, so the row does not tell them
    // apart. Dropped is the one phase that offers Retry instead of the QR code.
    const Case cases[] = {
        {RemotePhase::confirm("Pixel 8"), ui::Theme::gold(),
         "Confirm the device in the pairing window", "ยืนยันอุปกรณ์ในหน้าต่างการเชื่อมต่อ", "Show QR",
         "แสดง QR"},
        // The phone's own description, unchanged in both languages.
        {RemotePhase::connected("Pixel 8 · XREAL One"), ui::Theme::systemGreen(),
         "Pixel 8 · XREAL One", "Pixel 8 · XREAL One", std::nullopt, std::nullopt},
        {RemotePhase::noGlasses("Pixel 8"), ui::Theme::systemOrange(),
         "The smartphone doesn't detect the glasses", "Smartphone ไม่พบการเชื่อมต่อของแว่น",
         std::nullopt, std::nullopt},
        {RemotePhase::dropped(), ui::Theme::systemRed(), "Connection lost", "การเชื่อมต่อหลุด", "Retry",
         "ลองใหม่"},
        {RemotePhase::waiting(), ui::Theme::gold(), kNoPhone, kNoPhoneTh, "Show QR", "แสดง QR"},
        {RemotePhase::off(), ui::Theme::gold(), kNoPhone, kNoPhoneTh, "Show QR", "แสดง QR"},
    };
    for (const auto& c : cases) {
        // The phase kind as a number, printed with a failure to show which row of the table broke.
        const auto name = static_cast<int>(c.phase.kind);
        const RemoteRowStatus en = remoteRowStatus(c.phase, AppLanguage::en);
        const RemoteRowStatus th = remoteRowStatus(c.phase, AppLanguage::th);
        // One expected colour serves both languages, since the colour depends on the phase alone.
        EXPECT_EQ(en.color, c.color) << name;
        EXPECT_EQ(th.color, c.color) << name;
        EXPECT_EQ(en.text, QString::fromUtf8(c.en)) << name;
        EXPECT_EQ(th.text, QString::fromUtf8(c.th)) << name;
        const auto bEn = remoteRowButtonTitle(c.phase, AppLanguage::en);
        const auto bTh = remoteRowButtonTitle(c.phase, AppLanguage::th);
        // Has to be an ASSERT: if a title came back where none is expected, the block below would
        // read an empty optional.
        ASSERT_EQ(bEn.has_value(), c.buttonEn.has_value()) << name;
        if (bEn) {
            EXPECT_EQ(*bEn, QString::fromUtf8(*c.buttonEn)) << name;
            EXPECT_EQ(*bTh, QString::fromUtf8(*c.buttonTh)) << name;
        }
    }
}

TEST(RemoteRowModel, TextsBitrateOptionsAndSingleGlassesRules) {
    EXPECT_EQ(remoteTagText(AppLanguage::en), "Stream 3D to your smartphone");
    EXPECT_EQ(remoteTagText(AppLanguage::th), QString::fromUtf8("ส่งภาพ 3D ไปยัง Smartphone"));
    EXPECT_EQ(manageDevicesTitle(AppLanguage::en), "Manage Devices");
    EXPECT_EQ(manageDevicesTitle(AppLanguage::th), QString::fromUtf8("จัดการอุปกรณ์"));

    const auto options = bitrateOptions();
    // Stops the test on a different length, because the loop below runs over the options and would
    // otherwise index past the four expected entries.
    ASSERT_EQ(options.size(), 4u);
    const std::pair<const char*, std::int64_t> expected[] = {
        {"Auto", 0}, {"10M", 10}, {"20M", 20}, {"40M", 40}};
    // Auto is carried as 0 and the other entries as the number in their label. The options are
    // built without a status, and all of them are enabled.
    for (std::size_t i = 0; i < options.size(); ++i) {
        EXPECT_EQ(options[i].label, expected[i].first);
        EXPECT_EQ(options[i].value, expected[i].second);
        EXPECT_TRUE(options[i].enabled);
    }
    EXPECT_EQ(selectedSegment(options, std::int64_t{20}), 2);
    // 15 lies between 10M and 20M and must select neither; values are not rounded to the nearest
    // entry.
    EXPECT_EQ(selectedSegment(options, std::int64_t{15}), std::nullopt);

    // The two functions have to agree on their flag: true dims the group to 0.4 and disables the
    // switch, false restores both.
    EXPECT_EQ(remoteRowGroupOpacity(true), 0.4);
    EXPECT_EQ(remoteRowGroupOpacity(false), 1.0);
    EXPECT_FALSE(remoteSwitchEnabled(true));
    EXPECT_TRUE(remoteSwitchEnabled(false));
}

}  // namespace
}  // namespace ovistra::panel
