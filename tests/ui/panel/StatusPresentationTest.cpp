/*
 * Checks the functions that turn a status and a few flags into what the control panel shows: one
 * line of text, a tone with its colour, and a stack of warning banners. Facts go in as plain
 * structs, StatusFacts or BannerFacts, together with a language, and no widget is built on the
 * way. The results are compared with literal wording held in tables, so a change of wording in the
 * functions has to be repeated here. English is pinned more closely than Thai, which for several
 * banners must merely differ from the English. Banner tests also fix the order of the stack,
 * because they compare whole lists and read banners by index.
 */
#include "ui/panel/StatusPresentation.h"

#include <gtest/gtest.h>

#include "ui/kit/Theme.h"
#include "ui/panel/PanelTestSupport.h"

namespace ovistra::panel {
namespace {

using Kind = AppStatus::Kind;

TEST(StatusPresentation, TextAndToneForEveryStatus) {
    // A row fills its facts by position, so the flags after the status follow the order in which
    // StatusFacts declares them. Inserting a member in the middle of that struct would silently
    // shift the meaning of these rows.
    struct Case {
        StatusFacts facts;
        const char* en;
        const char* th;
        StatusTone tone;
    };
    // The message stays empty except in the error row, the one row whose text includes it.
    const auto st = [](Kind k, QString msg = {}) { return statusOf(k, msg); };
    // Rows that give a status alone leave the flags at their defaults. The first row reads "Ready"
    // and not "permission required", so the default of the second member has to mean that the
    // capture permission is there.
    const Case cases[] = {
        {{st(Kind::idle)}, "Ready", "พร้อมเริ่มทำงาน", StatusTone::gray},
        {{st(Kind::idle), true, false, true},
         "Ready — will start converting when glasses are connected",
         "พร้อม จะเริ่มแปลงเองเมื่อเชื่อมต่อแว่น",
         StatusTone::gray},
        // Waiting for the glasses' 3D mode wins over the auto-start sentence.
        {{st(Kind::idle), true, true, true},
         "Waiting for 3D Mode on the glasses — converting will start automatically",
         "รอเปิดโหมด 3D บนแว่น แล้วจะเริ่มแปลงให้เอง",
         StatusTone::gray},
        // Idle without the capture permission reads as the permission status.
        {{st(Kind::idle), false, true, true},
         "Screen Recording permission required",
         "ต้องการสิทธิ์ Screen Recording",
         StatusTone::red},
        {{st(Kind::needsPermission)},
         "Screen Recording permission required",
         "ต้องการสิทธิ์ Screen Recording",
         StatusTone::red},
        {{st(Kind::starting)}, "Starting…", "กำลังเริ่ม…", StatusTone::gold},
        {{st(Kind::running)}, "Converting to 3D SBS", "กำลังแปลง 3D SBS", StatusTone::green},
        // The permission check only matters at idle.
        {{st(Kind::running), false}, "Converting to 3D SBS", "กำลังแปลง 3D SBS", StatusTone::green},
        {{st(Kind::waitingOutput)},
         "Output/glasses unplugged — will resume when reconnected",
         "จอปลายทาง/แว่นหลุด — จะทำงานต่อเมื่อเชื่อมต่ออุปกรณ์กลับ",
         StatusTone::orange},
        {{st(Kind::waitingSource)},
         "Source display unplugged — will resume when reconnected",
         "จอต้นทางหลุด — จะทำงานต่อเมื่อเชื่อมต่ออุปกรณ์กลับ",
         StatusTone::orange},
        {{st(Kind::waitingRemote), true, false, false, true},
         "The smartphone doesn't detect the glasses",
         "Smartphone ไม่พบการเชื่อมต่อของแว่น",
         StatusTone::orange},
        {{st(Kind::waitingRemote)},
         "Waiting for the smartphone — will resume when it reconnects",
         "รอ Smartphone เชื่อมต่อ — จะทำงานต่อเมื่อเชื่อมต่อกลับ",
         StatusTone::orange},
        {{st(Kind::needsGlasses3D)},
         "Enable 3D Mode / Full-SBS on your glasses, then press Start again. For a 3D projector "
         "or TV, set 3D Format to Half-SBS instead.",
         "เปิด 3D Mode หรือ Full-SBS บนแว่นก่อน แล้วกดเริ่มแปลงอีกครั้ง "
         "หรือหากใช้โปรเจคเตอร์/ทีวี 3D ให้เลือก 3D Format เป็น Half-SBS",
         StatusTone::orange},
        // The message is inserted as it was worded, markup and all (drawn as plain text).
        {{st(Kind::error, QString::fromUtf8("Capture failed to start: <b>no</b> display"))},
         "Error: Capture failed to start: <b>no</b> display",
         "ผิดพลาด: Capture failed to start: <b>no</b> display",
         StatusTone::red},
    };
    // Text is asked for in both languages, the tone once, since statusTone takes no language.
    for (const auto& c : cases) {
        EXPECT_EQ(statusText(c.facts, AppLanguage::en), QString::fromUtf8(c.en));
        EXPECT_EQ(statusText(c.facts, AppLanguage::th), QString::fromUtf8(c.th));
        // The English text labels a failing tone check, as the two tones alone would not tell
        // which row failed.
        EXPECT_EQ(statusTone(c.facts), c.tone) << c.en;
    }
    // The last character has to be the single ellipsis U+2026. Three full stops would end in
    // U+002E and fail here, even if the table above were changed to match them.
    EXPECT_EQ(statusText({st(Kind::starting)}, AppLanguage::en).back(), QChar(0x2026));
}

// Tones are compared with the theme's own functions instead of colour values, so a new palette
// keeps this test passing while a swapped mapping does not.
TEST(StatusPresentation, ToneColours) {
    EXPECT_EQ(toneColor(StatusTone::gold), ui::Theme::gold());
    EXPECT_EQ(toneColor(StatusTone::red), ui::Theme::systemRed());
    EXPECT_EQ(toneColor(StatusTone::green), ui::Theme::systemGreen());
    EXPECT_EQ(toneColor(StatusTone::orange), ui::Theme::systemOrange());
    EXPECT_EQ(toneColor(StatusTone::gray), ui::Theme::systemGray());
}

// Reduces a stack to its kinds and keeps order and repeats. Comparing the result with an expected
// list therefore catches a missing banner, an extra one and a wrong position at once.
std::vector<BannerKind> kinds(const std::vector<Banner>& banners) {
    std::vector<BannerKind> out;
    for (const auto& b : banners) {
        out.push_back(b.kind);
    }
    return out;
}

// Within a block one set of facts is changed step by step, and each push_back stores a copy of it
// as it stands. Later changes leave earlier cases alone, but every case inherits the flags set
// above it in its block, so the order of these lines matters.
TEST(StatusPresentation, BannerStackOrderAndConditions) {
    using B = BannerKind;
    // The starting point has to raise no banner by itself; the first case checks exactly that, and
    // the other cases rely on it.
    const auto base = [] {
        BannerFacts f;
        f.status = statusOf(Kind::idle);
        return f;
    };
    struct Case {
        const char* what;
        BannerFacts facts;
        std::vector<BannerKind> expected;
    };
    std::vector<Case> cases;
    cases.push_back({"nothing wrong", base(), {}});
    {
        auto f = base();
        f.screenRecordingGranted = false;
        cases.push_back({"idle without capture permission", f, {B::permission}});
        // The capture permission is still missing here, so the empty list is due to the settings
        // view and not to a lack of reasons for a banner.
        f.showSettings = true;
        cases.push_back({"settings view hides every banner", f, {}});
    }
    {
        auto f = base();
        // The permission flag keeps its default this time: the status alone is enough to raise the
        // banner.
        f.status = statusOf(Kind::needsPermission);
        cases.push_back({"needsPermission status", f, {B::permission}});
    }
    {
        auto f = base();
        // Two reasons compete for one place. With both flags set only mirroring shows, and the
        // glasses banner appears once mirroring is cleared.
        f.mirroringActive = true;
        f.glassesAreMain = true;
        cases.push_back({"mirroring wins the shared slot", f, {B::mirroring}});
        f.mirroringActive = false;
        cases.push_back({"glasses as main", f, {B::glassesMain}});
        // Both reasons for the shared slot hold again at this point, so single-glasses mode alone
        // is what empties it.
        f.singleGlassesMode = true;
        f.mirroringActive = true;
        cases.push_back({"single-glasses mode empties the slot", f, {}});
        f.herdTrusted = false;
        cases.push_back({"herding banner in single-glasses mode", f, {B::windowHerding}});
        // The missing herding permission is carried over from the case above. The notice replaces
        // that banner instead of joining it.
        f.glassesOnlyDesk = true;
        cases.push_back({"glasses alone: the notice, no offer to herd", f, {B::glassesOnly}});
        // With these three cleared, glassesOnlyDesk is still true and herdTrusted still false.
        // Neither may show a banner once single-glasses mode is off.
        f.singleGlassesMode = false;
        f.mirroringActive = false;
        f.glassesAreMain = false;
        cases.push_back({"no notice outside single-glasses mode", f, {}});
    }
    {
        auto f = base();
        // Three unrelated reasons hold together, which pins their order from top to bottom:
        // permission, cable, window herding.
        f.screenRecordingGranted = false;
        f.halfFallbackActive = true;
        f.singleGlassesMode = true;
        f.herdTrusted = false;
        cases.push_back(
            {"several at once, in order", f, {B::permission, B::cable, B::windowHerding}});
    }
    {
        auto f = base();
        // The input banner needs three things at once: Remote Screen mode, a connected phone or no
        // glasses, and missing input permission. The block starts with one of them lacking,
        // completes the set, then takes the mode away.
        f.remoteScreenMode = true;
        f.remoteInputTrusted = false;
        cases.push_back({"phone not connected: no input banner", f, {}});
        f.remoteConnectedOrNoGlasses = true;
        cases.push_back({"connected phone without input permission", f, {B::remoteInput}});
        f.remoteScreenMode = false;
        cases.push_back({"outside Remote Screen mode", f, {}});
    }
    for (const auto& c : cases) {
        EXPECT_EQ(kinds(bannerStack(c.facts, AppLanguage::en)), c.expected) << c.what;
    }
}

TEST(StatusPresentation, TheGlassesOnlyNoticeSpeaksBothLanguagesWithoutAButton) {
    BannerFacts f;
    f.singleGlassesMode = true;
    f.glassesOnlyDesk = true;
    const auto en = bannerStack(f, AppLanguage::en);
    const auto th = bannerStack(f, AppLanguage::th);
    // ASSERT ends the test at this point, which keeps the indexing below from reading past the end
    // of an empty list.
    ASSERT_EQ(en.size(), 1u);
    ASSERT_EQ(th.size(), 1u);
    // Just the opening words are pinned, so the rest of the notice can be reworded without
    // touching this test.
    EXPECT_TRUE(en[0].text.startsWith(QStringLiteral("The glasses are the only display")));
    EXPECT_TRUE(th[0].text.startsWith(QString::fromUtf8("แว่นเป็นจอเดียว")));
    EXPECT_TRUE(en[0].buttonTitle.isEmpty());
    EXPECT_EQ(en[0].action, BannerAction::none);
}

// The facts raise four banners at once. Mirroring takes the slot it shares with the
// glasses-as-main banner, so that one gets its own facts at the end of the test.
TEST(StatusPresentation, BannerTextsButtonsAndColours) {
    BannerFacts f;
    f.status = statusOf(Kind::idle);
    f.screenRecordingGranted = false;
    f.mirroringActive = true;
    f.halfFallbackActive = true;
    f.remoteScreenMode = true;
    f.remoteConnectedOrNoGlasses = true;
    f.remoteInputTrusted = false;
    f.remoteInputSupport = platform::InputInjectionSupport::wayland;
    // An empty button text means the banner has no button, and its action is then none.
    struct Expect {
        BannerKind kind;
        const char* en;
        const char* button;
        BannerAction action;
    };
    const Expect expected[] = {
        {BannerKind::permission, "The app needs Screen Recording permission",
         "Open Desktop Settings", BannerAction::screenRecordingSettings},
        {BannerKind::mirroring,
         "Screen mirroring is on — the app needs two separate displays. Set the glasses to "
         "\"Extended display\" instead.",
         "Open Settings", BannerAction::displaySettings},
        {BannerKind::cable,
         "Running in Half-SBS — no Full-SBS mode found from the glasses; possibly an unsupported "
         "cable or port.",
         "", BannerAction::none},
        {BannerKind::remoteInput,
         "The smartphone cannot control this computer: a Wayland session does not let apps "
         "inject mouse and keyboard input — log in with an X11 session to use it",
         "", BannerAction::none},
    };
    const auto en = bannerStack(f, AppLanguage::en);
    const auto th = bannerStack(f, AppLanguage::th);
    // Both sizes have to match before the loop, which uses one index for the two stacks and the
    // table.
    ASSERT_EQ(en.size(), std::size(expected));
    ASSERT_EQ(th.size(), en.size());
    for (std::size_t i = 0; i < en.size(); ++i) {
        EXPECT_EQ(en[i].kind, expected[i].kind);
        EXPECT_EQ(en[i].text, QString::fromUtf8(expected[i].en));
        EXPECT_EQ(en[i].buttonTitle, QString::fromUtf8(expected[i].button));
        EXPECT_EQ(en[i].action, expected[i].action);
        // Thai: its own wording, the same button presence and colours.
        EXPECT_NE(th[i].text, en[i].text);
        EXPECT_EQ(th[i].buttonTitle.isEmpty(), en[i].buttonTitle.isEmpty());
        EXPECT_EQ(th[i].fill, en[i].fill);
    }
    // Indexes follow the table above: 0 is the permission banner and 2 the cable banner.
    EXPECT_EQ(en[0].fill, QColor::fromRgbF(0.78f, 0.16f, 0.16f, 0.45f));
    EXPECT_EQ(en[0].border, QColor::fromRgbF(0.95f, 0.3f, 0.3f, 0.7f));
    EXPECT_EQ(en[2].fill, QColor::fromRgbF(0.93f, 0.62f, 0.2f, 0.38f));
    EXPECT_EQ(th[2].text, QString::fromUtf8("กำลังทำงานแบบ Half-SBS — ไม่พบโหมด Full-SBS จากแว่น "
                                            "อาจเกิดจากสายหรือพอร์ตที่ไม่รองรับ"));

    // Starts from new facts, since f has mirroring on and would never show this banner.
    BannerFacts g;
    g.status = statusOf(Kind::idle);
    g.glassesAreMain = true;
    const auto main = bannerStack(g, AppLanguage::en);
    ASSERT_EQ(main.size(), 1u);
    EXPECT_EQ(main[0].text,
              QString::fromUtf8("The glasses are set as the MAIN display — make other "
                                "monitor as the MAIN display instead."));
    EXPECT_EQ(main[0].fill, QColor::fromRgbF(0.93f, 0.55f, 0.2f, 0.42f));
}

// One banner kind carries a different sentence for each reason why input cannot be injected. The
// reason reaches the text through remoteInputSupport, while the other flags merely make the banner
// appear.
TEST(StatusPresentation, ThePhoneInputBannerSaysWhatStopsInjection) {
    struct Case {
        platform::InputInjectionSupport why;
        const char* en;
    };
    const Case cases[] = {
        {platform::InputInjectionSupport::wayland,
         "The smartphone cannot control this computer: a Wayland session does not let apps "
         "inject mouse and keyboard input — log in with an X11 session to use it"},
        {platform::InputInjectionSupport::noXTest,
         "The smartphone cannot control this computer: the X server has no XTEST extension for "
         "injecting mouse and keyboard input"},
        {platform::InputInjectionSupport::noDisplay,
         "The smartphone cannot control this computer: the X server cannot be reached"},
    };
    for (const auto& c : cases) {
        // New facts on every pass, so nothing from one reason can reach the next.
        BannerFacts f;
        f.remoteScreenMode = true;
        f.remoteConnectedOrNoGlasses = true;
        f.remoteInputTrusted = false;
        f.remoteInputSupport = c.why;
        const auto en = bannerStack(f, AppLanguage::en);
        const auto th = bannerStack(f, AppLanguage::th);
        ASSERT_EQ(en.size(), 1u);
        EXPECT_EQ(en[0].text, QString::fromUtf8(c.en));
        EXPECT_FALSE(en[0].text.contains("Accessibility")) << "a macOS setting";
        EXPECT_TRUE(en[0].buttonTitle.isEmpty()) << "no setting grants it";
        ASSERT_EQ(th.size(), 1u);
        EXPECT_NE(th[0].text, en[0].text);
    }
}

}  // namespace
}  // namespace ovistra::panel
