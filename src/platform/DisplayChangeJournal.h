#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <filesystem>
#include <string>
#include <vector>

#include "common/DurableFile.h"
#include "common/LogSink.h"

namespace ovistra {
struct JsonRecordPolicy;
}

namespace ovistra::platform {

// How the records of what this run changed (the display changes, the sound route) speak of a
// file that cannot be used: "record: <file> <reason> — kept as <aside>, nothing of it is undone".
const JsonRecordPolicy& changeRecordPolicy();

// The small state file that records each change made to the displays until it is undone: one
// JSON object with one key per kind of change. A run that crashes or is killed leaves its
// entries behind, and the next launch undoes them. Each kind is written and cleared on its own,
// so the owners of different kinds share the file without knowing of each other. Every call
// reads the file afresh and replaces it durably (replaceFileDurably): a change counts as
// recorded only once its record is on disk. Main thread only.
//
// The file keeps the records of each X display apart ({"byDisplay": {":0": {kind: ...}}}): a
// record made on one server is undone only against that server, and a launch on another display
// leaves it as it is. A file of the older form (the kinds at its top level, no display) belongs
// to whichever display reads it, and moves under that display's name at its next write.
class DisplayChangeJournal {
public:
    // Changed display modes: an array of {"display", "key", "mode": {...}} objects.
    static constexpr const char* kModes = "modes";
    // The working screen of single-glasses mode: {"display", "name"}.
    static constexpr const char* kWorkingScreen = "workingScreen";
    // Blackened gamma tables (owned by the blank-out).
    static constexpr const char* kGamma = "gamma";
    // The main display before a session made another one main: {"record": the window
    // system's record of it}.
    static constexpr const char* kMainDisplay = "mainDisplay";

    // `display`: the X display the changes are made on (xDisplayName()); empty: this process's.
    // `log` gets a line for a record that is damaged or no regular file (the application log
    // when none is given).
    explicit DisplayChangeJournal(std::filesystem::path file, std::string display = {},
                                  LogSink log = {});
    // "display-changes.json" in the application's XDG state folder.
    static std::filesystem::path defaultPath();

    const std::filesystem::path& path() const { return file_; }
    const std::string& display() const { return display_; }

    struct Records {
        QJsonObject own;                         // what entries() gives
        std::vector<std::string> otherDisplays;  // the displays other than this one with records
    };
    // One read of the file for the launch's undo: this display's kinds, and the other displays
    // whose records it leaves (and says so).
    Records records() const;

    // Every kind recorded for this display. A missing file reads as empty; so does one that is
    // unreadable, damaged, too large or no regular file, which is renamed aside with a log line
    // (a FIFO or a device is left where it is), as its changes can no longer be undone.
    QJsonObject entries() const;
    QJsonValue value(const QString& kind) const { return entries().value(kind); }
    // Records `value` under `kind` (replacing what was there). A failure says why and leaves
    // the file as it was: the caller must then not make the change.
    FileWriteResult set(const QString& kind, const QJsonValue& value);
    // Removes `kind`; the file goes when nothing is left.
    FileWriteResult clear(const QString& kind);

private:
    // The whole file.
    QJsonObject fileObject() const;
    // This display's kinds in `file`, the older form's top-level kinds among them.
    QJsonObject ownOf(const QJsonObject& file) const;
    // `file` as it was read, with this display's kinds replaced by `own`.
    FileWriteResult write(const QJsonObject& file, const QJsonObject& own);
    void report(const std::string& line) const;

    std::filesystem::path file_;
    std::string display_;
    LogSink log_;
    mutable std::string reported_;  // the line that last said a FIFO or device is left in place
};

}  // namespace ovistra::platform
