/*
 * Prepares the stored phones for display: ordering, telling equal names apart and writing the
 * pairing date. duplicateNames() has to see the whole list first, since phoneDisplayName() looks
 * up its result for each row.
 */
#include "ui/settings/PairedPhones.h"

#include <algorithm>
#include <memory>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include "common/Localized.h"

namespace ovistra::settings {

// Takes the list by value, so sorting leaves the caller's copy in its order.
std::vector<RemoteDevice> sortedPhones(std::vector<RemoteDevice> stored) {
    std::stable_sort(
        stored.begin(), stored.end(),
        [](const RemoteDevice& a, const RemoteDevice& b) { return a.added > b.added; });
    return stored;
}

QSet<QString> duplicateNames(const std::vector<RemoteDevice>& phones) {
    QSet<QString> seen;
    QSet<QString> twice;
    for (const RemoteDevice& p : phones) {
        // Tested before the insert below, or a first occurrence would count as a repeat. For A, B,
        // A, `twice` ends up holding just A.
        if (seen.contains(p.name)) twice.insert(p.name);
        seen.insert(p.name);
    }
    return twice;
}

QString phoneDisplayName(const RemoteDevice& phone, const QSet<QString>& duplicates) {
    if (!duplicates.contains(phone.name)) return phone.name;
    // An id shorter than four characters is appended whole. A shared name "Phone" with an id
    // ending in 9f3c becomes "Phone · 9f3c".
    return phone.name + QString::fromUtf8(" · ") + phone.id.right(4);
}

QString dateText(const QDateTime& date, AppLanguage lang) {
    // A new formatter per call: the tab has a handful of rows and the language may change.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(lang == AppLanguage::th ? "th_TH" : "en_US");
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    // If ICU cannot supply a generator, the date is still shown, in a fixed order and with the
    // Gregorian year.
    if (U_FAILURE(status) || !generator)
        return date.toLocalTime().toString(QStringLiteral("d MMM yyyy"));
    // A skeleton, not a pattern: each locale puts day, month and year in its own order.
    const icu::UnicodeString pattern =
        generator->getBestPattern(icu::UnicodeString("dMMMyyyy"), status);
    // The locale's own calendar: Buddhist for th_TH.
    icu::SimpleDateFormat format(pattern, locale, status);
    // ICU calls do nothing once the status holds a failure, so this one check covers both the
    // pattern lookup and the formatter.
    if (U_FAILURE(status)) return date.toLocalTime().toString(QStringLiteral("d MMM yyyy"));
    icu::UnicodeString text;
    format.format(static_cast<UDate>(date.toMSecsSinceEpoch()), text);
    // Both types hold UTF-16 units. The length is passed because getBuffer() does not promise a
    // terminating zero; QString copies the units before `text` goes away.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString phonesTitle() {
    return QStringLiteral("Remote Screen");
}

QString pairedSubtitle(const QDateTime& added, AppLanguage lang) {
    return localized(lang, "Paired ", "จับคู่เมื่อ ") + dateText(added, lang);
}

QString removeTitle(AppLanguage lang) {
    return localized(lang, "Remove", "ลบ");
}

QString noPhonesText(AppLanguage lang) {
    return localized(lang, "No paired smartphones found", "ไม่พบสมาร์ทโฟนที่จับคู่ไว้");
}

}  // namespace ovistra::settings
