/*
 * Checks how the list of paired phones is prepared for display: its order, the names shown and the
 * pairing dates. The functions take plain lists and dates, so neither a view nor a phone store is
 * needed. Display names depend on a first pass: duplicateNames looks through the whole list, and
 * its result is handed to phoneDisplayName for each phone.
 */
#include <gtest/gtest.h>

#include "ui/settings/PairedPhones.h"
#include "ui/settings/TestPhones.h"

namespace ovistra::settings {
namespace {

using test::phone;

QStringList ids(const std::vector<RemoteDevice>& list) {
    QStringList out;
    for (const auto& d : list) out << d.id;
    return out;
}

TEST(PairedPhones, NewestFirstAndEqualTimesKeepTheStoreOrder) {
    struct Case {
        const char* what;
        std::vector<RemoteDevice> stored;
        QStringList expected;
    };
    // In the last case C is a day newer and moves to the front, while A, B and D share one moment
    // and keep their stored order. That needs a stable sort.
    const Case cases[] = {
        {"empty", {}, {}},
        {"three days",
         {phone("A", "a", "2025-01-05T12:00:00Z"), phone("B", "b", "2025-03-01T12:00:00Z"),
          phone("C", "c", "2025-02-01T12:00:00Z")},
         {"B", "C", "A"}},
        {"same moment keeps the stored order",
         {phone("A", "a", "2025-01-05T12:00:00Z"), phone("B", "b", "2025-01-05T12:00:00Z"),
          phone("C", "c", "2025-01-06T12:00:00Z"), phone("D", "d", "2025-01-05T12:00:00Z")},
         {"C", "A", "B", "D"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids(sortedPhones(c.stored)), c.expected) << c.what;
    }
}

TEST(PairedPhones, SharedNamesGetTheEndOfTheirIdAndCaseCounts) {
    const std::vector<RemoteDevice> list = {
        phone("11111111-AAAA-0001", "Pixel 8", "2025-01-01T00:00:00Z"),
        phone("22222222-BBBB-0002", "Pixel 8", "2025-01-02T00:00:00Z"),
        phone("33333333-CCCC-0003", "pixel 8", "2025-01-03T00:00:00Z"),
        phone("44444444-DDDD-0004", "iPhone", "2025-01-04T00:00:00Z"),
        phone("55555555-EEEE-0005", "Pixel 8", "2025-01-05T00:00:00Z"),
    };
    // Comparison respects case: three phones are called "Pixel 8", so that name is in the set,
    // while the single "pixel 8" is not and is shown without an ending.
    const QSet<QString> dup = duplicateNames(list);
    EXPECT_EQ(dup, QSet<QString>{"Pixel 8"});
    // The ending is the last four characters of the id, so "11111111-AAAA-0001" gives "Pixel 8 ·
    // 0001".
    const std::pair<int, const char*> expected[] = {{0, "Pixel 8 · 0001"},
                                                    {1, "Pixel 8 · 0002"},
                                                    {2, "pixel 8"},
                                                    {3, "iPhone"},
                                                    {4, "Pixel 8 · 0005"}};
    for (const auto& [i, name] : expected) {
        EXPECT_EQ(phoneDisplayName(list[static_cast<std::size_t>(i)], dup),
                  QString::fromUtf8(name));
    }
}

// In the machine's time zone: midday UTC is the same calendar day from UTC-11 to UTC+11.
TEST(PairedPhones, DatesInTheLanguagesOwnFormAndCalendar) {
    // Thai dates use the Buddhist year, 543 ahead: 2025 becomes 2568 and 2024 becomes 2567.
    struct Case {
        const char* utc;
        const char* en;
        const char* th;
    };
    const Case cases[] = {
        {"2025-01-05T12:00:00Z", "Jan 5, 2025", "5 ม.ค. 2568"},
        {"2024-12-31T12:00:00Z", "Dec 31, 2024", "31 ธ.ค. 2567"},
        {"2026-07-14T12:00:00Z", "Jul 14, 2026", "14 ก.ค. 2569"},
    };
    for (const Case& c : cases) {
        const QDateTime t = QDateTime::fromString(QString::fromUtf8(c.utc), Qt::ISODate);
        EXPECT_EQ(dateText(t, AppLanguage::en), QString::fromUtf8(c.en)) << c.utc;
        EXPECT_EQ(dateText(t, AppLanguage::th), QString::fromUtf8(c.th)) << c.utc;
    }
    // The subtitle is the same date text behind a word for "paired" in the chosen language.
    const QDateTime t = QDateTime::fromString("2025-01-05T12:00:00Z", Qt::ISODate);
    EXPECT_EQ(pairedSubtitle(t, AppLanguage::en), "Paired Jan 5, 2025");
    EXPECT_EQ(pairedSubtitle(t, AppLanguage::th), QString::fromUtf8("จับคู่เมื่อ 5 ม.ค. 2568"));
}

}  // namespace
}  // namespace ovistra::settings
