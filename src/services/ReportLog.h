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
// What the computer's names become.
inline constexpr std::string_view kComputerPlaceholder = "<computer>";
// What the login name becomes.
inline constexpr std::string_view kUserPlaceholder = "<user>";
// What a display's serial number becomes.
inline constexpr std::string_view kSerialPlaceholder = "<serial>";

struct Scrub {
    // The user's home folder ("/home/alice"): it becomes "~" wherever it starts a path.
    QString home;
    // Names of phones (paired ones, the connected one); each becomes the placeholder. Names
    // are also found by the log's own forms of a phone's description, for phones not listed.
    QStringList phoneNames;
    // The computer's names (its pretty name, its host name): each becomes "<computer>" where it
    // stands as a whole, a dotted host name also by its first label. The name the computer is
    // announced under on the network is also found by the log's own form, cut short or not.
    QStringList computerNames;
    // The login name: "<user>" wherever it is a folder of a path ("/media/alice/…"); elsewhere
    // only as a whole word of three or more letters that is not a generic account name ("root").
    QString userName;
};

// `log` with the home folder, the computer's, the user's and phones' names, displays' serial
// numbers and URL query strings (and fragments) removed.
std::string scrub(std::string_view log, const Scrub& scrub);

// The login name of the user running the application; empty when it cannot be told.
QString loginName();

// The last `maxBytes` of the application log, scrubbed, then gzipped; none when the log is
// empty or unreadable or compression fails.
std::optional<QByteArray> attachment(const Scrub& scrub, std::uint64_t maxBytes = kTailBytes);

}  // namespace ReportLog

}  // namespace ovistra
