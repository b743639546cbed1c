#include "platform/DisplayChangeJournal.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <system_error>

#include "common/AppLog.h"
#include "common/BoundedFile.h"
#include "common/XdgPaths.h"

namespace ovistra::platform {

DisplayChangeJournal::DisplayChangeJournal(std::filesystem::path file, LogSink log)
    : file_(std::move(file)), log_(std::move(log)) {}

std::filesystem::path DisplayChangeJournal::defaultPath() {
    return stateHome() / "Ovistra" / "display-changes.json";
}

QJsonObject DisplayChangeJournal::entries() const {
    const BoundedRead read = readFileBounded(file_, FileCap::json);
    if (read.outcome == BoundedRead::Outcome::missing) {
        return {};
    }
    if (read.leaveInPlace()) {
        // Every set and clear reads the record again: said once, not at each of them.
        if (reported_ != read.reason) {
            reported_ = read.reason;
            report(file_.string() + " " + read.reason + " \u2014 left where it is and ignored");
        }
        return {};
    }
    reported_.clear();
    if (!read.ok()) {
        setAside(read.reason);
        return {};
    }
    // A file cut short by a crash mid-write cannot happen (atomic writes), but a hand-edited or
    // damaged one must not stop the launch: it is kept aside and reads as empty.
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(
        QByteArray(read.bytes.data(), static_cast<qsizetype>(read.bytes.size())), &error);
    if (error.error != QJsonParseError::NoError) {
        setAside("is damaged (not JSON: " + error.errorString().toStdString() + ")");
        return {};
    }
    if (!doc.isObject()) {
        setAside("is damaged (not a JSON object)");
        return {};
    }
    return doc.object();
}

void DisplayChangeJournal::setAside(const std::string& reason) const {
    const std::filesystem::path aside = corruptAsideName(file_);
    std::error_code ec;
    std::filesystem::rename(file_, aside, ec);
    if (ec) {
        report(file_.string() + " " + reason + "; could not be set aside (" + ec.message() +
               ") \u2014 nothing of it is undone");
        return;
    }
    report(file_.string() + " " + reason + " \u2014 kept as " + aside.string() +
           ", nothing of it is undone");
}

void DisplayChangeJournal::report(const std::string& line) const {
    const std::string text = "record: " + line;
    if (log_) {
        log_(text);
    } else {
        AppLog::write(text);
    }
}

FileWriteResult DisplayChangeJournal::set(const QString& kind, const QJsonValue& value) {
    auto object = entries();
    object.insert(kind, value);
    return write(object);
}

FileWriteResult DisplayChangeJournal::clear(const QString& kind) {
    auto object = entries();
    if (!object.contains(kind)) {
        return {};
    }
    object.remove(kind);
    return write(object);
}

FileWriteResult DisplayChangeJournal::write(const QJsonObject& object) {
    if (object.isEmpty()) {
        return removeFileDurably(file_);
    }
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return replaceFileDurably(file_, std::string_view(json.constData(), json.size()));
}

}  // namespace ovistra::platform
