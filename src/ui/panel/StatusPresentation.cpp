/*
 * Decides what the panel says about a session: one sentence, one tone with its colour, and a list
 * of warning banners. Sentence and tone are chosen separately from the same StatusFacts, and both
 * first ask whether an idle session lacks the recording permission, so a change to one choice
 * usually needs a matching change in the other. Banners come from their own facts, and several can
 * apply at once. Nothing is stored between calls; the caller gathers fresh facts and replaces what
 * it showed before.
 */
#include "ui/panel/StatusPresentation.h"

#include "common/Localized.h"
#include "ui/kit/Theme.h"

namespace ovistra::panel {
namespace {

using Kind = AppStatus::Kind;

// Lets the banner colours be written as double literals without narrowing at each call. Components
// and alpha run from 0 to 1, the range that QColor::fromRgbF accepts.
QColor rgb(double r, double g, double b, double alpha = 1.0) {
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                            static_cast<float>(alpha));
}

// Limited to idle on purpose: a missing grant does not hide a more specific status such as an
// error or a wait. Both statusText() and statusTone() use this test, which keeps the permission
// sentence red.
bool permissionMissingAtIdle(const StatusFacts& f) {
    return f.status.kind() == Kind::idle && !f.screenRecordingGranted;
}

}  // namespace

// The permission test runs before the switch, so an idle session without the grant shows the
// permission sentence even when autoStartWaiting is set.
QString statusText(const StatusFacts& f, AppLanguage lang) {
    if (permissionMissingAtIdle(f)) {
        return localized(lang, "Screen Recording permission required",
                         "ต้องการสิทธิ์ Screen Recording");
    }
    switch (f.status.kind()) {
        case Kind::idle:
            // Waiting for 3D mode is tested before autoStartEffective, because it is the more
            // specific state: with both flags true the user is told to switch the glasses to 3D.
            if (f.autoStartWaiting) {
                return localized(
                    lang,
                    "Waiting for 3D Mode on the glasses — converting will start automatically",
                    "รอเปิดโหมด 3D บนแว่น แล้วจะเริ่มแปลงให้เอง");
            }
            // Without an effective auto-start nothing begins by itself, so the sentence must not
            // promise it; the last return is for the case where it does.
            if (!f.autoStartEffective) {
                return localized(lang, "Ready", "พร้อมเริ่มทำงาน");
            }
            return localized(lang, "Ready — will start converting when glasses are connected",
                             "พร้อม จะเริ่มแปลงเองเมื่อเชื่อมต่อแว่น");
        case Kind::needsPermission:
            return localized(lang, "Screen Recording permission required",
                             "ต้องการสิทธิ์ Screen Recording");
        case Kind::starting:
            return localized(lang, "Starting…", "กำลังเริ่ม…");
        case Kind::running:
            return localized(lang, "Converting to 3D SBS", "กำลังแปลง 3D SBS");
        case Kind::waitingOutput:
            return localized(lang, "Output/glasses unplugged — will resume when reconnected",
                             "จอปลายทาง/แว่นหลุด — จะทำงานต่อเมื่อเชื่อมต่ออุปกรณ์กลับ");
        case Kind::waitingSource:
            return localized(lang, "Source display unplugged — will resume when reconnected",
                             "จอต้นทางหลุด — จะทำงานต่อเมื่อเชื่อมต่ออุปกรณ์กลับ");
        case Kind::waitingRemote:
            // The phone's report about the glasses changes the sentence in this state only. The
            // tone stays orange either way.
            if (f.remoteNoGlasses) {
                return localized(lang, "The smartphone doesn't detect the glasses",
                                 "Smartphone ไม่พบการเชื่อมต่อของแว่น");
            }
            return localized(lang, "Waiting for the smartphone — will resume when it reconnects",
                             "รอ Smartphone เชื่อมต่อ — จะทำงานต่อเมื่อเชื่อมต่อกลับ");
        case Kind::needsGlasses3D:
            return localized(
                lang,
                "Enable 3D Mode / Full-SBS on your glasses, then press Start again. For a 3D "
                "projector or TV, set 3D Format to Half-SBS instead.",
                "เปิด 3D Mode หรือ Full-SBS บนแว่นก่อน แล้วกดเริ่มแปลงอีกครั้ง "
                "หรือหากใช้โปรเจคเตอร์/ทีวี 3D ให้เลือก 3D Format เป็น Half-SBS");
        // The message of the status is appended as it stands, after a localized prefix, so it
        // appears in whatever language it was created in.
        case Kind::error:
            return localized(lang, "Error", "ผิดพลาด") + QStringLiteral(": ") + f.status.message();
    }
    // Reached only by a value outside the enumeration. The switch has no default label, so a
    // compiler with switch warnings can point out a newly added kind.
    return {};
}

// Idle has two tones: red while the grant is missing, through the early return, and gray
// otherwise.
StatusTone statusTone(const StatusFacts& f) {
    if (permissionMissingAtIdle(f)) {
        return StatusTone::red;
    }
    switch (f.status.kind()) {
        case Kind::needsPermission:
        case Kind::error:
            return StatusTone::red;
        case Kind::idle:
            return StatusTone::gray;
        case Kind::starting:
            return StatusTone::gold;
        case Kind::running:
            return StatusTone::green;
        // Orange marks a session held up by a device, the phone or the 3D mode of the glasses, as
        // distinct from the red of an error or a missing permission.
        case Kind::waitingOutput:
        case Kind::waitingSource:
        case Kind::waitingRemote:
        case Kind::needsGlasses3D:
            return StatusTone::orange;
    }
    return StatusTone::gray;
}

QColor toneColor(StatusTone tone) {
    switch (tone) {
        case StatusTone::red:
            return ui::Theme::systemRed();
        case StatusTone::gray:
            return ui::Theme::systemGray();
        case StatusTone::gold:
            return ui::Theme::gold();
        case StatusTone::green:
            return ui::Theme::systemGreen();
        case StatusTone::orange:
            return ui::Theme::systemOrange();
    }
    // An invalid QColor, for a value that matches none of the tones.
    return {};
}

namespace {

// Explains why phone input is blocked. The caller tests remoteInputTrusted first; this function
// just picks the wording and does not decide whether a banner is needed.
QString remoteInputBlockedText(platform::InputInjectionSupport why, AppLanguage lang) {
    switch (why) {
        case platform::InputInjectionSupport::wayland:
            return localized(lang,
                             "The smartphone cannot control this computer: a Wayland session "
                             "does not let apps inject mouse and keyboard input — log in with an "
                             "X11 session to use it",
                             "Smartphone ควบคุมคอมพิวเตอร์เครื่องนี้ไม่ได้: เซสชัน Wayland "
                             "ไม่อนุญาตให้แอปส่งเมาส์และคีย์บอร์ดจำลอง — "
                             "กรุณาเข้าสู่ระบบด้วยเซสชัน X11");
        case platform::InputInjectionSupport::noDisplay:
            return localized(lang,
                             "The smartphone cannot control this computer: the X server cannot "
                             "be reached",
                             "Smartphone ควบคุมคอมพิวเตอร์เครื่องนี้ไม่ได้: ติดต่อ X server ไม่ได้");
        // Both values leave the switch for the XTEST sentence below. As `available` is the default
        // in BannerFacts, that is also the text when input is untrusted and no reason was filled
        // in.
        case platform::InputInjectionSupport::available:
        case platform::InputInjectionSupport::noXTest:
            break;
    }
    return localized(lang,
                     "The smartphone cannot control this computer: the X server has no XTEST "
                     "extension for injecting mouse and keyboard input",
                     "Smartphone ควบคุมคอมพิวเตอร์เครื่องนี้ไม่ได้: X server ไม่มีส่วนขยาย XTEST "
                     "สำหรับส่งเมาส์และคีย์บอร์ดจำลอง");
}

}  // namespace

// The order of the blocks is the order on screen, top to bottom. Two pairs exclude each other,
// mirroring with glassesMain and glassesOnly with windowHerding, so at most five of the seven
// kinds appear together.
std::vector<Banner> bannerStack(const BannerFacts& f, AppLanguage lang) {
    std::vector<Banner> out;
    // While the settings are shown the list is empty, whatever the other facts say.
    if (f.showSettings) {
        return out;
    }
    const QString openDesktopSettings =
        localized(lang, "Open Desktop Settings", "เปิดการตั้งค่าเดสก์ท็อป");
    const QString openSettings = localized(lang, "Open Settings", "เปิดการตั้งค่า");

    // Either sign is enough, and both together still give one banner. Unlike the status sentence,
    // this is not limited to idle: a running status with screenRecordingGranted false gets the
    // banner too.
    if (f.status.kind() == Kind::needsPermission || !f.screenRecordingGranted) {
        out.push_back({BannerKind::permission,
                       localized(lang, "The app needs Screen Recording permission",
                                 "แอปต้องการสิทธิ์ Screen Recording"),
                       openDesktopSettings, BannerAction::screenRecordingSettings,
                       rgb(0.78, 0.16, 0.16, 0.45), rgb(0.95, 0.3, 0.3, 0.7)});
    }
    // Both display warnings are left out in single-glasses mode. Outside it mirroring takes
    // precedence: with mirroringActive and glassesAreMain both true, just the mirroring banner is
    // added, and the main-display warning can follow once mirroring is off.
    if (!f.singleGlassesMode && f.mirroringActive) {
        out.push_back({BannerKind::mirroring,
                       localized(lang,
                                 "Screen mirroring is on — the app needs two separate displays. "
                                 "Set the glasses to \"Extended display\" instead.",
                                 "กำลังแสดงผลแบบ mirror — แอปต้องใช้จอแยกกันสองจอ "
                                 "ให้ตั้งแว่นเป็น \"Extended display\" แทน"),
                       openSettings, BannerAction::displaySettings, rgb(0.9, 0.2, 0.2, 0.42),
                       rgb(0.9, 0.2, 0.2, 0.75)});
    } else if (!f.singleGlassesMode && f.glassesAreMain) {
        out.push_back({BannerKind::glassesMain,
                       localized(lang,
                                 "The glasses are set as the MAIN display — make other monitor as "
                                 "the MAIN display instead.",
                                 "แว่นถูกตั้งเป็นจอหลัก (MAIN) — ให้ตั้งจออื่นเป็นจอหลักแทน"),
                       openSettings, BannerAction::displaySettings, rgb(0.93, 0.55, 0.2, 0.42),
                       rgb(0.93, 0.55, 0.2, 0.75)});
    }
    // Independent of single-glasses mode. The remedy is a different cable or port, which no
    // settings page offers, so the banner has no button.
    if (f.halfFallbackActive) {
        out.push_back({BannerKind::cable,
                       localized(lang,
                                 "Running in Half-SBS — no Full-SBS mode found from the glasses; "
                                 "possibly an unsupported cable or port.",
                                 "กำลังทำงานแบบ Half-SBS — ไม่พบโหมด Full-SBS จากแว่น "
                                 "อาจเกิดจากสายหรือพอร์ตที่ไม่รองรับ"),
                       QString(), BannerAction::none, rgb(0.93, 0.62, 0.2, 0.38),
                       rgb(0.93, 0.62, 0.2, 0.7)});
    }
    // Needs remote mode, a phone phase of connected or noGlasses, and untrusted input together;
    // before a phone is there, blocked input is of no concern yet.
    if (f.remoteScreenMode && f.remoteConnectedOrNoGlasses && !f.remoteInputTrusted) {
        // No setting grants input injection on Linux: the banner says what stands in the way,
        // without a button.
        out.push_back({BannerKind::remoteInput, remoteInputBlockedText(f.remoteInputSupport, lang),
                       QString(), BannerAction::none, rgb(0.93, 0.55, 0.2, 0.42),
                       rgb(0.93, 0.55, 0.2, 0.75)});
    }
    // The glasses-only case comes before the window permission: with no second screen to bring
    // windows from, asking for that permission would not help. With glassesOnlyDesk true and
    // herdTrusted false, only the first banner appears.
    if (f.singleGlassesMode && f.glassesOnlyDesk) {
        out.push_back(
            {BannerKind::glassesOnly,
             localized(lang,
                       "The glasses are the only display — the pointer cannot reach the "
                       "working screen, so windows stay where they are. Connect a "
                       "monitor or open the laptop screen to work in single-glasses mode.",
                       "แว่นเป็นจอเดียวที่เชื่อมต่ออยู่ — เมาส์เข้าไปที่หน้าจอทำงานไม่ได้ "
                       "หน้าต่างจึงอยู่ที่เดิม ต่อจอภาพอีกจอหรือเปิดจอโน้ตบุ๊ก "
                       "เพื่อใช้งานโหมดแว่นเดี่ยว"),
             QString(), BannerAction::none, rgb(0.93, 0.55, 0.2, 0.42),
             rgb(0.93, 0.55, 0.2, 0.75)});
    } else if (f.singleGlassesMode && !f.herdTrusted) {
        out.push_back({BannerKind::windowHerding,
                       localized(lang,
                                 "Single-glasses mode moves other apps' windows onto the glasses "
                                 "screen — please grant Accessibility permission, or windows that "
                                 "open on other screens will stay there",
                                 "โหมดแว่นเดี่ยวจะย้ายหน้าต่างของแอปอื่นมาไว้บนจอแว่น — "
                                 "กรุณาอนุญาตสิทธิ์ Accessibility "
                                 "มิฉะนั้นหน้าต่างที่เปิดบนจออื่นจะค้างอยู่ที่เดิม"),
                       openDesktopSettings, BannerAction::accessibilitySettings,
                       rgb(0.93, 0.55, 0.2, 0.42), rgb(0.93, 0.55, 0.2, 0.75)});
    }
    return out;
}

}  // namespace ovistra::panel
