#include "platform/DisplayChangeJournal.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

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

bool DisplayChangeJournal::set(const QString& kind, const QJsonValue& value) {
    auto object = entries();
    object.insert(kind, value);
    return write(object);
}

bool DisplayChangeJournal::clear(const QString& kind) {
    auto object = entries();
    if (!object.contains(kind)) {
        return true;
    }
    object.remove(kind);
    return write(object);
}

bool DisplayChangeJournal::write(const QJsonObject& object) {
    std::error_code ec;
    if (object.isEmpty()) {
        std::filesystem::remove(file_, ec);
        return !ec;
    }
    std::filesystem::create_directories(file_.parent_path(), ec);
    QSaveFile out(QString::fromStdString(file_.string()));
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    out.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    return out.commit();
}

}  // namespace ovistra::platform
