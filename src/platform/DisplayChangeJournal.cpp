#include "platform/DisplayChangeJournal.h"

#include <QFile>
#include <QJsonDocument>

#include <system_error>

#include "common/XDisplayName.h"
#include "common/XdgPaths.h"

namespace ovistra::platform {

namespace {

constexpr const char* kByDisplay = "byDisplay";

}  // namespace

DisplayChangeJournal::DisplayChangeJournal(std::filesystem::path file, std::string display)
    : file_(std::move(file)),
      display_(display.empty() ? thisDisplayName() : xDisplayName(display)) {}

std::filesystem::path DisplayChangeJournal::defaultPath() {
    return stateHome() / "Ovistra" / "display-changes.json";
}

QJsonObject DisplayChangeJournal::entries() const {
    const QJsonObject file = fileObject();
    QJsonObject own =
        file.value(kByDisplay).toObject().value(QString::fromStdString(display_)).toObject();
    // The older form: kinds at the top level, made on whichever display reads them.
    for (auto it = file.begin(); it != file.end(); ++it) {
        if (it.key() != kByDisplay && !own.contains(it.key())) {
            own.insert(it.key(), it.value());
        }
    }
    return own;
}

std::vector<std::string> DisplayChangeJournal::otherDisplays() const {
    std::vector<std::string> out;
    const QJsonObject byDisplay = fileObject().value(kByDisplay).toObject();
    for (auto it = byDisplay.begin(); it != byDisplay.end(); ++it) {
        if (it.key().toStdString() != display_ && !it.value().toObject().isEmpty()) {
            out.push_back(it.key().toStdString());
        }
    }
    return out;
}

QJsonObject DisplayChangeJournal::fileObject() const {
    QFile in(QString::fromStdString(file_.string()));
    if (!in.open(QIODevice::ReadOnly)) {
        return {};
    }
    // A file cut short by a crash mid-write cannot happen (atomic writes), but a hand-edited or
    // damaged one must not stop the launch: it reads as empty.
    const auto doc = QJsonDocument::fromJson(in.readAll());
    return doc.isObject() ? doc.object() : QJsonObject{};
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

FileWriteResult DisplayChangeJournal::write(const QJsonObject& own) {
    // The other displays' records stay as they are; the older form's kinds were read as this
    // display's and are written under its name.
    QJsonObject byDisplay = fileObject().value(kByDisplay).toObject();
    if (own.isEmpty()) {
        byDisplay.remove(QString::fromStdString(display_));
    } else {
        byDisplay.insert(QString::fromStdString(display_), own);
    }
    QJsonObject object;
    if (!byDisplay.isEmpty()) {
        object.insert(kByDisplay, byDisplay);
    }
    if (object.isEmpty()) {
        return removeFileDurably(file_);
    }
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return replaceFileDurably(file_, std::string_view(json.constData(), json.size()));
}

}  // namespace ovistra::platform
