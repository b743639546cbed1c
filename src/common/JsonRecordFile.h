#pragma once

#include <QByteArray>
#include <QJsonDocument>

#include <filesystem>
#include <string>

namespace ovistra {

// How one kind of record file speaks of itself when it cannot be used, so that the settings, the
// display and sound records and the paired phones say it alike:
//   <topic><file> <reason><consequence> — kept as <aside><whenKeptAside>
//   <topic><file> <reason><consequence>; could not be set aside (<why>) — <whenNotSetAside>
//   <topic><file> <reason> — left where it is and ignored<consequence><whenIgnored>
struct JsonRecordPolicy {
    std::string topic;        // "settings: ", "record: ", "remote: paired-device file "
    std::string consequence;  // what the caller starts with instead: ", starting with none"
    // The top level the caller reads: an object, or a list (`array`), and what the reason calls
    // anything else.
    bool array = false;
    std::string wrongShape = "not a JSON object";
    // The endings of the three lines.
    std::string whenIgnored;
    std::string whenKeptAside;
    std::string whenNotSetAside;
};

// What became of reading a record file.
struct JsonRecordRead {
    enum class Outcome {
        read,         // `document` holds the file's JSON of the caller's shape
        missing,      // no file: nothing recorded
        ignored,      // a FIFO, a device or a socket: left where it is (it may be another's)
        setAside,     // damaged, unreadable, too large or no file: renamed to `aside`
        notSetAside,  // as setAside, but the rename failed: the file is where it was
    };

    Outcome outcome = Outcome::missing;
    QJsonDocument document;
    QByteArray bytes;             // the file's text, when read
    std::string reason;           // why it was not read ("is damaged (not JSON: …)")
    std::filesystem::path aside;  // where a damaged file is kept
    std::string line;             // the log line of what was done; empty when read or missing

    bool ok() const { return outcome == Outcome::read; }
    // Whether the caller may replace the file: never over one that is left in place (it may be
    // a device reached through a link, or the only copy of what it held).
    bool writable() const { return outcome != Outcome::ignored && outcome != Outcome::notSetAside; }
};

// The one reader of the application's JSON records: the file is read through the bounded reader
// within the JSON cap and parsed; anything that is not a record of the caller's shape reads as
// nothing recorded and comes with its log line. The caller writes `line` (it may say a repeated
// one only once).
JsonRecordRead readJsonRecord(const std::filesystem::path& file, const JsonRecordPolicy& policy);

// Keeps a copy of `file` aside (mode 0600: a record may hold secrets) while the file itself
// stays, for a record read only in part. Returns the log line, which also says when the copy
// failed; `kept` says whether it was made.
std::string keepCopyOfJsonRecord(const std::filesystem::path& file, const JsonRecordPolicy& policy,
                                 const std::string& reason, bool* kept);

}  // namespace ovistra
