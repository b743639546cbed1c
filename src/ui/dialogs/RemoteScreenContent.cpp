/*
 * Supplies the decisions and wording for the Remote Screen window and the Half-SBS notice, without
 * touching a widget. One group of functions maps facts to values: a link phase to a screen, a
 * screen to a width, a code's age to seconds left. The other group builds display strings in the
 * requested language, from fixed text or from text joined with runtime values. Nothing is kept
 * between calls, so a caller has to ask again when the language or a fact changes.
 */
#include "ui/dialogs/RemoteScreenContent.h"

#include "BuildSettings.h"
#include "common/Localized.h"
#include "session/RemoteHost.h"

namespace ovistra {

// Off, waiting and dropped share the pairing screen, since in each of them the next step is to
// connect a phone. The switch has no default label, which lets a compiler warn when a new kind is
// not handled here.
RemoteScreen remoteScreenFor(const RemotePhase& phase) {
    using Kind = RemotePhase::Kind;
    switch (phase.kind) {
        case Kind::confirm:
            return RemoteScreen::confirm;
        case Kind::connected:
            return RemoteScreen::connected;
        case Kind::noGlasses:
            return RemoteScreen::noGlasses;
        case Kind::off:
        case Kind::waiting:
        case Kind::dropped:
            break;
    }
    return RemoteScreen::pairing;
}

// In unscaled units; the view passes the result to UiScale. The pairing screen needs the extra
// width for its two columns.
double remoteContentWidth(RemoteScreen screen) {
    return screen == RemoteScreen::pairing ? 720 : 460;
}

int remoteCodeSecondsLeft(std::chrono::steady_clock::duration elapsed) {
    // The cast drops the fraction of the age, so a started second still counts as left: at 0.9 s
    // the result is 120, at 1.0 s it is 119, at 119.9 s it is 1, and 0 comes at exactly 120 s.
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto left = kPairingCodeLifetime - whole;
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

QString remoteCountdownText(AppLanguage lang, int secondsLeft) {
    // Also the way to show a code that died early: the view passes 0 for it, whatever time
    // remains.
    if (secondsLeft <= 0) {
        return localized(lang, "QR expired", "QR หมดอายุแล้ว");
    }
    // The number stands inside the sentence in both languages, so the text is joined around it
    // instead of going through localized().
    const QString n = QString::number(secondsLeft);
    return lang == AppLanguage::th
               ? QString::fromUtf8("QR ใช้ได้อีก ") + n + QString::fromUtf8(" วินาที")
               : QStringLiteral("QR valid for ") + n + QStringLiteral("s");
}

QString remoteManualLine(const QStringList& addresses, const QString& pin) {
    // first() must not be called on an empty list, so the dash is chosen before it is reached.
    // Further addresses are not shown.
    const QString address = addresses.isEmpty() ? QStringLiteral("-") : addresses.first();
    return QStringLiteral("IP: ") + address + QString::fromUtf8("  ·  PIN: ") +
           (pin.isEmpty() ? QStringLiteral("-") : pin);
}

QString remoteGlassesLine(AppLanguage lang, int width, int height) {
    // The width alone decides the mode, and the limit itself already counts as Full-SBS. The
    // height is just printed.
    const QString mode = width >= RemoteHost::fullSBSMinWidth ? QStringLiteral("Full-SBS")
                                                              : QStringLiteral("Half-SBS");
    const QString size = QString::number(width) + QString::fromUtf8("×") + QString::number(height);
    if (lang == AppLanguage::th) {
        return QString::fromUtf8("พบแว่นแล้ว: ") + size + " (" + mode +
               QString::fromUtf8(") — รูปแบบ 3D จะปรับตามโหมดของแว่นอัตโนมัติ");
    }
    return QStringLiteral("Glasses detected: ") + size + " (" + mode +
           QString::fromUtf8(") — the 3D format follows the glasses' own mode automatically.");
}

QString withoutScheme(const QString& url) {
    const int at = url.indexOf(QStringLiteral("://"));
    return at < 0 ? url : url.mid(at + 3);
}

// Returns the complete set for one language, whichever screen is showing, so the view can pick
// what it needs from a single call. Steps 1 and 3 carry the app name, and step 1 the address too.
// They are joined here because these values are known at run time and stand at different places in
// the Thai and English sentences.
RemoteScreenTexts remoteScreenTexts(AppLanguage lang, const QString& appName,
                                    const QString& downloadURL) {
    const auto t = [lang](const char* en, const char* th) { return localized(lang, en, th); };
    const bool th = lang == AppLanguage::th;
    const QString address = withoutScheme(downloadURL);
    RemoteScreenTexts x;
    x.title =
        t("Remote Screen — stream to your smartphone", "Remote Screen — ส่งภาพ 3D ไปยัง Smartphone");
    x.steps[0] = th ? QString::fromUtf8("ติดตั้งแอป ") + appName +
                          QString::fromUtf8(" บน Smartphone — สามารถดาวน์โหลดได้ที่ ") + address
                    : QStringLiteral("Install the ") + appName +
                          QString::fromUtf8(" app on your smartphone — download it at ") + address +
                          QStringLiteral(".");
    // Both languages of a fixed text sit side by side in one call, so a change to one should be
    // carried over to the other.
    x.steps[1] = t(
        "The smartphone must be on the same Wi-Fi as this computer (5 GHz Wi-Fi recommended for a "
        "better signal), then connect the AR glasses to the smartphone's USB-C port.",
        "Smartphone ที่ใช้งาน จะต้องเชื่อมต่อ Wi-Fi วงเดียวกับเครื่องคอมพิวเตอร์นี้ "
        "(แนะนำให้ใช้สัญญาณ Wi-Fi 5 GHz เพื่อสัญญาณที่ดีกว่า) จากนั้นให้เชื่อมต่อแว่น AR เข้ากับ "
        "Smartphone ผ่านพอร์ต USB-C");
    x.steps[2] = th ? QString::fromUtf8(
                          "ทำการสแกน QR นี้ ด้วยกล้องของ Smartphone แล้วเปิดลิงก์ — "
                          "หรือกรอกข้อมูล IP และ PIN ที่แสดงอยู่บนหน้าต่างแอป Ovistra "
                          "ของคอมพิวเตอร์ ลงไปในแอป ") +
                          appName + QString::fromUtf8(" บน Smartphone โดยตรง")
                    : QString::fromUtf8(
                          "Scan this QR with the smartphone's camera and open the link — or "
                          "type the IP and PIN shown in this Ovistra window directly into "
                          "the ") +
                          appName + QStringLiteral(" app on the smartphone.");
    x.newQR = t("New QR", "สร้าง QR ใหม่");
    x.showDownloadQR = t("Show download QR", "แสดง QR สำหรับดาวน์โหลด");
    x.hideDownloadQR = t("Hide QR", "ซ่อน QR");
    x.troubleTitle = t("Connection problems between the smartphone and this computer?",
                       "พบปัญหาการเชื่อมต่อระหว่าง Smartphone และคอมพิวเตอร์?");
    // The five entries fill the array declared in the header, and the view makes a bullet for each
    // element. An entry left unset would appear as a bullet without text; a sixth needs a larger
    // array.
    x.remedies[0] = t("Both devices must be on the same Wi-Fi network.",
                      "ทั้งสองอุปกรณ์จะต้องอยู่ในเครือข่าย Wi-Fi เดียวกัน");
    x.remedies[1] = t("Check the speed of the Wi-Fi you are using.",
                      "ตรวจเช็คความเร็วของสัญญาณ Wi-Fi ที่กำลังใช้งานอยู่");
    x.remedies[2] =
        t("Check the computer's Firewall settings to make sure the app isn't being blocked.",
          "ตรวจเช็คการตั้งค่า Firewall ภายในเครื่อง เพื่อให้มั่นใจว่าการทำงานไม่ได้โดนบล็อค");
    x.remedies[3] =
        t("Guest Wi-Fi or AP isolation keeps the smartphone from seeing the computer.",
          "Wi-Fi สำหรับ Guest หรือ AP isolation จะมีการป้องกันไม่ให้ Smartphone มองเห็นคอมพิวเตอร์ได้");
    x.remedies[4] = t("Connecting through a VPN is not recommended.", "ไม่แนะนำให้เชื่อมต่อผ่าน VPN");
    x.connectionLost =
        t("Connection lost — open the app on the smartphone again and it will reconnect by itself "
          "(no new QR needed).",
          "กรณีการเชื่อมต่อหลุดไป: ให้เปิดแอปบน Smartphone อีกครั้ง "
          "แล้วแอปจะทำการเชื่อมต่อกลับมาให้เอง (ไม่ต้องสแกน QR ใหม่)");
    x.close = t("Close", "ปิดหน้าต่าง");
    x.confirmQuestion = t("This smartphone is asking to connect:", "Smartphone เครื่องนี้ขอเชื่อมต่อ:");
    x.confirmWarning =
        t("Only allow devices you recognize — this smartphone will see your screen and control the "
          "mouse and keyboard.",
          "อนุญาตเฉพาะอุปกรณ์ที่คุณรู้จักเท่านั้น — Smartphone "
          "เครื่องนี้จะเห็นหน้าจอและควบคุมเมาส์กับคีย์บอร์ดของคุณได้");
    x.deny = t("Deny", "ปฏิเสธ");
    x.allow = t("Allow", "อนุญาต");
    x.underGlassesLine =
        t("Press the 3D button on your glasses if the picture isn't 3D yet, then press Start 3D "
          "Conversion on this computer.",
          "ถ้าภาพยังไม่เป็น 3D ให้กดปุ่ม 3D บนแว่นก่อน จากนั้นกดปุ่มเริ่มแปลง 3D บนเครื่องนี้ได้เลย");
    x.glassesNotSeen =
        t("The smartphone doesn't see the glasses yet — connect them to the smartphone's USB-C "
          "port, then tap Mirror if the smartphone asks.",
          "Smartphone ยังไม่เจอแว่น — เชื่อมต่อแว่นเข้าช่อง USB-C ของ Smartphone แล้วกด Mirror "
          "ถ้า Smartphone ถามขึ้นมา");
    x.done = t("Done", "เสร็จสิ้น");
    return x;
}

RemoteHalfNoticeTexts remoteHalfNoticeTexts(AppLanguage lang) {
    const auto t = [lang](const char* en, const char* th) { return localized(lang, en, th); };
    // Filled by position, in the struct's order of title, message, checkbox and button. All four
    // are strings, so two swapped entries would still compile and show in the wrong place.
    return {
        t("Glasses are in Half-SBS mode", "แว่นอยู่ในโหมด Half-SBS"),
        t("The glasses connected to your smartphone are in Half-SBS, so the picture is less "
          "sharp than Full-SBS. If your glasses support it, switch them to Full-SBS in the "
          "glasses' own app on the smartphone — the stream follows automatically. You can also "
          "just continue.",
          "แว่นที่ต่อกับ Smartphone อยู่ในโหมด Half-SBS ภาพจะคมชัดน้อยกว่า Full-SBS — "
          "ถ้าแว่นของคุณรองรับ ให้สลับเป็น Full-SBS ในแอปของแว่นบน Smartphone "
          "แล้วภาพจะปรับตามอัตโนมัติ หรือจะใช้งานต่อแบบนี้ก็ได้เช่นกัน"),
        t("Don't show this again", "ไม่ต้องเตือนอีก"),
        t("Continue", "ดำเนินการต่อ"),
    };
}

// Comes from a build setting, as does the download page below. The name is woven into the steps of
// the pairing screen.
QString phoneAppName() {
    return QString::fromUtf8(OVISTRA_PHONE_APP_NAME);
}

// Used in two forms: the view encodes it whole into the download QR code, while
// remoteScreenTexts() prints it without its scheme.
QString phoneAppDownloadURL() {
    return QString::fromUtf8(OVISTRA_PHONE_APP_URL);
}

}  // namespace ovistra
