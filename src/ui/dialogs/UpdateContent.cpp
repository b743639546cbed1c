/*
 * Works out what the update window says in a given phase, from its arguments alone. Title, message
 * and the "Later" text are filled in for every phase; the switch then adds either the progress
 * text or the buttons with the changelog row. A field left unset tells the view to leave that part
 * out.
 */
#include "ui/dialogs/UpdateContent.h"

#include <cmath>

#include "common/Localized.h"

namespace ovistra {

UpdateContent updateContent(AppLanguage lang, const QString& newVersion,
                            const QString& localVersion, bool hasPackage,
                            const UpdatePhase& phase) {
    UpdateContent c;
    c.title = localized(lang, "A new version is available", "มีเวอร์ชันใหม่พร้อมใช้งาน");
    // Both versions go in with one arg() call, which fills the markers in a single pass. With
    // chained calls, a "%2" inside the first version text would be replaced as well.
    c.message = lang == AppLanguage::th
                    ? QString::fromUtf8("Ovistra %1 พร้อมแล้ว — ตอนนี้คุณใช้เวอร์ชัน %2")
                          .arg(newVersion, localVersion)
                    : QString::fromUtf8("Ovistra %1 is ready — you're on %2.")
                          .arg(newVersion, localVersion);
    c.laterTitle = localized(lang, "Later", "ไว้ทีหลัง");
    const QString downloadPage = localized(lang, "Open Download Page", "เปิดหน้าดาวน์โหลด");
    const QString changelog = localized(lang, "See what's new in this version (Changelog)",
                                        "ดูสิ่งใหม่ในเวอร์ชันนี้ (Changelog)");
    switch (phase.kind) {
        case UpdatePhase::Kind::idle:
            c.showButtons = true;
            // Flag and title both hang on `hasPackage`, so the button does what it says: update
            // with a package, open the page without one.
            c.primaryRunsUpdate = hasPackage;
            c.primaryTitle = hasPackage ? localized(lang, "Update Now", "อัปเดตเลย") : downloadPage;
            c.changelogText = changelog;
            break;
        case UpdatePhase::Kind::downloading: {
            const QString downloading = localized(lang, "Downloading…", "กำลังดาวน์โหลด…");
            // Zero counts as a known fraction and shows "0%". A negative one leaves
            // `progressFraction` unset, which makes the bar indeterminate.
            if (phase.fraction >= 0) {
                // Cut toward zero: 0.999 shows 99, never a premature 100.
                const auto percent = static_cast<long long>(std::trunc(phase.fraction * 100));
                c.progressText = downloading + " " + QString::number(percent) + "%";
                c.progressFraction = phase.fraction;
            } else {
                c.progressText = downloading;
            }
            break;
        }
        case UpdatePhase::Kind::installing:
            c.progressText = localized(lang, "Installing… the app will restart automatically",
                                       "กำลังติดตั้ง… แอปจะเริ่มใหม่โดยอัตโนมัติ");
            break;
        case UpdatePhase::Kind::failed:
            c.failureText =
                localized(lang,
                          "Automatic update didn't go through — you can download the new version "
                          "from the website instead.",
                          "อัปเดตอัตโนมัติไม่สำเร็จ — คุณสามารถดาวน์โหลดเวอร์ชันใหม่จากเว็บไซต์แทนได้");
            c.showButtons = true;
            // `primaryRunsUpdate` keeps its false, so after a failure the button leads to the
            // website even when there was a package.
            c.primaryTitle = downloadPage;
            c.changelogText = changelog;
            break;
    }
    return c;
}

}  // namespace ovistra
