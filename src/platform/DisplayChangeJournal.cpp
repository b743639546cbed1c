/*
 * Keeps a JSON record of display changes, grouped by X display, by reading the whole file,
 * altering this display's part and replacing the file. Reads pass through fileObject(), which also
 * handles reporting, and ownOf(), which merges the older layout into the current one. set() and
 * clear() hand the object they read to write(), so the other displays' records are carried over
 * from that same read.
 */
#include "platform/DisplayChangeJournal.h"

#include <QJsonDocument>

#include <system_error>

#include "common/AppLog.h"
#include "common/JsonRecordFile.h"
#include "common/XDisplayName.h"
#include "common/XdgPaths.h"

namespace ovistra::platform {

namespace {

constexpr const char* kByDisplay = "byDisplay";

}  // namespace

// The name goes through xDisplayName() or thisDisplayName() because it is the key under which
// records are stored and later looked up.
DisplayChangeJournal::DisplayChangeJournal(std::filesystem::path file, std::string display,
                                           LogSink log)
    : file_(std::move(file)),
      display_(display.empty() ? thisDisplayName() : xDisplayName(display)),
      log_(std::move(log)) {}

std::filesystem::path DisplayChangeJournal::defaultPath() {
    return stateHome() / "Ovistra" / "display-changes.json";
}

QJsonObject DisplayChangeJournal::entries() const {
    return ownOf(fileObject());
}

QJsonObject DisplayChangeJournal::ownOf(const QJsonObject& file) const {
    // A missing or wrongly typed value turns into an empty object at each step, so an absent
    // display needs no check of its own.
    QJsonObject own =
        file.value(kByDisplay).toObject().value(QString::fromStdString(display_)).toObject();
    // The older form: kinds at the top level, made on whichever display reads them.
    for (auto it = file.begin(); it != file.end(); ++it) {
        // A kind already stored under this display's name wins over the same kind at the top
        // level.
        if (it.key() != kByDisplay && !own.contains(it.key())) {
            own.insert(it.key(), it.value());
        }
    }
    return own;
}

DisplayChangeJournal::Records DisplayChangeJournal::records() const {
    const QJsonObject file = fileObject();
    // Both halves come from the one object read above, so they describe the same state of the
    // file.
    Records records{ownOf(file), {}};
    const QJsonObject byDisplay = file.value(kByDisplay).toObject();
    for (auto it = byDisplay.begin(); it != byDisplay.end(); ++it) {
        // A display whose object is empty has nothing to undo and is not listed.
        if (it.key().toStdString() != display_ && !it.value().toObject().isEmpty()) {
            records.otherDisplays.push_back(it.key().toStdString());
        }
    }
    return records;
}

const JsonRecordPolicy& changeRecordPolicy() {
    static const JsonRecordPolicy policy = [] {
        JsonRecordPolicy p;
        p.topic = "record: ";
        p.whenKeptAside = ", nothing of it is undone";
        p.whenNotSetAside = "nothing of it is undone";
        return p;
    }();
    return policy;
}

QJsonObject DisplayChangeJournal::fileObject() const {
    const JsonRecordRead read = readJsonRecord(file_, changeRecordPolicy());
    // Every set and clear reads the record again: a FIFO or device left in place is said once,
    // not at each of them.
    if (read.outcome == JsonRecordRead::Outcome::ignored) {
        // Compares with the last line reported, so a different reason or file state is still
        // logged.
        if (reported_ != read.line) {
            reported_ = read.line;
            report(read.line);
        }
        return {};
    }
    // A read with another outcome resets the memory: a FIFO that turns up again later is reported
    // anew.
    reported_.clear();
    if (!read.line.empty()) {
        report(read.line);
    }
    return read.document.object();
}

void DisplayChangeJournal::report(const std::string& line) const {
    if (log_) {
        log_(line);
    } else {
        AppLog::write(line);
    }
}

FileWriteResult DisplayChangeJournal::set(const QString& kind, const QJsonValue& value) {
    const QJsonObject file = fileObject();
    auto object = ownOf(file);
    object.insert(kind, value);
    return write(file, object);
}

FileWriteResult DisplayChangeJournal::clear(const QString& kind) {
    const QJsonObject file = fileObject();
    auto object = ownOf(file);
    // Clearing a kind that is not recorded succeeds without writing, so a file of the older form
    // keeps its layout then.
    if (!object.contains(kind)) {
        return {};
    }
    object.remove(kind);
    return write(file, object);
}

FileWriteResult DisplayChangeJournal::write(const QJsonObject& file, const QJsonObject& own) {
    // The other displays' records stay as they are; the older form's kinds were read as this
    // display's and are written under its name.
    QJsonObject byDisplay = file.value(kByDisplay).toObject();
    if (own.isEmpty()) {
        byDisplay.remove(QString::fromStdString(display_));
    } else {
        byDisplay.insert(QString::fromStdString(display_), own);
    }
    // Starts empty, which drops the older top-level kinds after their move. With {"gamma": G} read
    // on ":0", setting "modes" to M writes {"byDisplay": {":0": {"gamma": G, "modes": M}}}.
    QJsonObject object;
    if (!byDisplay.isEmpty()) {
        object.insert(kByDisplay, byDisplay);
    }
    // True once no display has a record left, not just this one.
    if (object.isEmpty()) {
        return removeFileDurably(file_);
    }
    std::error_code ec;
    // Passing `ec` keeps a failure here from throwing; the caller gets the result of the
    // replacement below.
    std::filesystem::create_directories(file_.parent_path(), ec);
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return replaceFileDurably(file_, std::string_view(json.constData(), json.size()));
}

}  // namespace ovistra::platform
