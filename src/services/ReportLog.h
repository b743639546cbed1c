#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovistra {

// The diagnostic log that goes along with a problem report, made so that the report page's
// promise holds: no personal data leaves the application.
namespace ReportLog {

// The log text a report carries at most, before compression.
inline constexpr std::uint64_t kTailBytes = 262'144;
// What a phone's name becomes.
inline constexpr std::string_view kPhonePlaceholder = "<phone>";

struct Scrub {
    // The user's home folder ("/home/alice"): it becomes "~" wherever it starts a path.
    QString home;
    // Names of phones (paired ones, the connected one); each becomes the placeholder. Names
    // are also found by the log's own forms of a phone's description, for phones not listed.
    QStringList phoneNames;
};

// `log` with the home folder, phone names and URL query strings (and fragments) removed.
std::string scrub(std::string_view log, const Scrub& scrub);

// The last `maxBytes` of the application log, scrubbed, then gzipped; none when the log is
// empty or unreadable or compression fails.
std::optional<QByteArray> attachment(const Scrub& scrub, std::uint64_t maxBytes = kTailBytes);

}  // namespace ReportLog

}  // namespace ovistra
