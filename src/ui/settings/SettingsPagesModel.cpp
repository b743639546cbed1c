/*
 * Turns a language and a page's working state into the words shown and the decisions behind them.
 * The functions keep no state of their own, so they may be called in any order and simply asked
 * again after a language switch. On the report path canSend decides whether a report may go,
 * sentEmail and sentMessage shape what goes out, and the backend's error, or its absence, becomes
 * a ReportOutcome that reportResult words for the user. The two log lines are built apart from
 * that and stay in English. An update check goes through updateCheckResult alone.
 */
#include "ui/settings/SettingsPagesModel.h"

#include "common/AppVersion.h"
#include "common/Localized.h"

namespace ovistra::settings {

QString productName() {
    return QStringLiteral("Ovistra");
}

QString productSubtitle() {
    return QStringLiteral("Real-Time AI 2D to 3D SBS Conversion");
}

QString versionCapsule() {
    // The version is passed as pointer and length, so it needs no terminating zero. The word
    // "Version" is fixed here, unlike the one in versionTitle.
    return QStringLiteral("Version ") +
           QString::fromUtf8(kAppVersion.data(), static_cast<int>(kAppVersion.size()));
}

QString versionTitle(AppLanguage l) {
    return localized(l, "Version", "เวอร์ชัน");
}

QString developerTitle(AppLanguage l) {
    return localized(l, "Developer", "ผู้พัฒนา");
}

QString developerName() {
    return QStringLiteral("The Ovistra Team");
}

QString copyrightTitle(AppLanguage l) {
    return localized(l, "Copyright", "ลิขสิทธิ์");
}

QString copyrightNotice() {
    return QString::fromUtf8("© 2026 The Ovistra Team. All rights reserved.");
}

QString checkUpdateTitle(bool checking, AppLanguage l) {
    return checking ? localized(l, "Checking…", "กำลังตรวจสอบ…")
                    : localized(l, "Check for Update", "ตรวจสอบอัปเดต");
}

UpdateCheckResult updateCheckResult(const std::optional<AppVersionsResponse>& manifest,
                                    QStringView local, AppLanguage l) {
    // This test has to stay first: the lines below dereference the manifest.
    if (!manifest)
        return {std::nullopt,
                localized(l, "Couldn't check — try again", "ตรวจสอบไม่สำเร็จ — ลองอีกครั้ง")};
    // Without a Linux entry the backend offers this system nothing, which is not "latest".
    if (!manifest->linux_)
        return {std::nullopt,
                localized(l, "No version for Linux is offered", "ไม่มีเวอร์ชันสำหรับ Linux ให้บริการ")};
    // Every return of this function fills exactly one of the two members, so a caller can test the
    // offer and otherwise show the status.
    if (auto offer = UpdateCheck::offerFrom(*manifest, local))
        return {std::move(offer), std::nullopt};
    // Reached only when the manifest has a Linux entry and comparing it with the local version
    // gave no offer.
    return {std::nullopt, localized(l, "You're on the latest version", "คุณใช้เวอร์ชันล่าสุดแล้ว")};
}

QString reportIntro(AppLanguage l) {
    return localized(
        l,
        "Describe the problem — attaching the diagnostic log helps our team analyze the issue and "
        "assist you much faster. The file holds only display names, display resolutions and the "
        "app's working status; no screenshots or personal data of yours ever leave the app.",
        "อธิบายปัญหาที่พบ — การแนบไฟล์บันทึกการวินิจฉัยช่วยให้ทีมงานวิเคราะห์ปัญหาและช่วยเหลือคุณได้เร็วขึ้นมาก "
        "ไฟล์นี้มีเพียงชื่อจอภาพ ความละเอียดของจอภาพ และสถานะการทำงานของแอป "
        "ไม่มีภาพหน้าจอหรือข้อมูลส่วนตัวของคุณออกจากแอปเลย");
}

QString emailLabel(AppLanguage l) {
    return localized(l, "Email for follow-up", "อีเมลสำหรับติดต่อกลับ");
}

QString emailPlaceholder() {
    return QStringLiteral("you@example.com");
}

QString detailsLabel(AppLanguage l) {
    return localized(l, "Details", "รายละเอียด");
}

QString detailsPlaceholder(AppLanguage l) {
    return localized(
        l, "What happened, and what were you doing at the time? (e.g. your glasses model)",
        "เกิดอะไรขึ้น และขณะนั้นคุณกำลังทำอะไรอยู่? (เช่น รุ่นของแว่น)");
}

QString attachLogTitle(AppLanguage l) {
    return localized(l, "Attach the diagnostic log", "แนบไฟล์บันทึกการวินิจฉัย");
}

QString showLogTitle(AppLanguage l) {
    return localized(l, "Show log file", "แสดงไฟล์บันทึก");
}

QString sendTitle(bool sending, AppLanguage l) {
    return sending ? localized(l, "Sending…", "กำลังส่ง…") : localized(l, "Send report", "ส่งรายงาน");
}

bool canSend(const QString& email, const QString& message, bool sending) {
    // One report at a time: while one is on its way a second is refused, whatever the fields hold.
    if (sending) return false;
    if (message.trimmed().isEmpty()) return false;
    // The address is tested untrimmed, since blanks around it cannot change whether it holds an
    // "@".
    return email.contains(QLatin1Char('@'));
}

QString sentEmail(const QString& email) {
    // Narrows the half-open range [from, to) from both ends. A blank, "a@b" and a tab make five
    // characters: from stops at 1, to at 4, and mid(1, 3) gives "a@b". If everything is blank,
    // from meets to and the result is empty.
    qsizetype from = 0;
    qsizetype to = email.size();
    // Narrower than trimmed(): a line break at either end is kept.
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (from < to && blank(email[from])) ++from;
    while (to > from && blank(email[to - 1])) --to;
    return email.mid(from, to - from);
}

QString sentMessage(const QString& message) {
    // The same trimming as in canSend, so a message that passed there cannot become empty here.
    // Line breaks inside the text stay.
    return message.trimmed();
}

ReportOutcome reportOutcome(const std::optional<BackendError>& error) {
    if (!error) return ReportOutcome::sent;
    // The code is compared exactly, including case; any other code counts as a plain failure.
    if (error->code == QLatin1String("RATE_LIMITED")) return ReportOutcome::rateLimited;
    return ReportOutcome::failed;
}

ReportResult reportResult(ReportOutcome outcome, AppLanguage l) {
    // Without a default label, a compiler that warns about unhandled enumerators points here when
    // an outcome is added.
    switch (outcome) {
        case ReportOutcome::sent:
            return {localized(l,
                              "Your report was sent. Our team will look into the issue for you as "
                              "soon as possible.",
                              "ส่งรายงานแล้ว ทีมงานจะตรวจสอบปัญหาให้คุณโดยเร็วที่สุด"),
                    false};
        case ReportOutcome::rateLimited:
            return {localized(l, "Too many reports in a row — please try again later.",
                              "ส่งรายงานติดกันมากเกินไป — โปรดลองอีกครั้งภายหลัง"),
                    true};
        case ReportOutcome::failed:
            return {
                localized(
                    l,
                    "Couldn't send the report — check your internet connection or try again later.",
                    "ส่งรายงานไม่สำเร็จ — ตรวจสอบการเชื่อมต่ออินเทอร์เน็ตหรือลองอีกครั้งภายหลัง"),
                true};
    }
    // Reached only for a value outside the enumerators; gives an empty text that is not marked as
    // an error.
    return {};
}

std::string reportSentLine(bool logAttached) {
    // Starting from a std::string makes each + a concatenation; two bare literals could not be
    // added.
    return std::string("support report sent (log attached: ") + (logAttached ? "true" : "false") +
           ")";
}

// For the code RATE_LIMITED with status 429 the line reads "support report send failed: backend
// error RATE_LIMITED (HTTP status 429)".
std::string reportFailedLine(const BackendError& error) {
    // The service's own message is English prose for developers and may quote the report back:
    // the line names the failure by its code and status only.
    return "support report send failed: backend error " + error.code.toStdString() +
           " (HTTP status " + std::to_string(error.status) + ")";
}

}  // namespace ovistra::settings
