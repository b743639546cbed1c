#include "platform/DisplayChangeJournal.h"

#include <QFile>
#include <QJsonDocument>

#include <system_error>

#include "common/XdgPaths.h"

namespace ovistra::platform {

DisplayChangeJournal::DisplayChangeJournal(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path DisplayChangeJournal::defaultPath() {
    return stateHome() / "Ovistra" / "display-changes.json";
}

QJsonObject DisplayChangeJournal::entries() const {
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
