#include "platform/qt/JsonSettingsStore.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cmath>
#include <system_error>

#include "common/XdgPaths.h"

namespace ovistra::platform {

namespace {

// JSON has one kind of number. A number written without fraction or exponent that fits 64 bits
// is read as that integer, exactly (a packed display-mode id is above 2^53, where a double
// loses it); any other number reads as a double, and a whole double within the exact range of
// a double as an integer. The typed readers accept either.
SettingsValue numberValue(const QJsonValue& v) {
    if (v.toVariant().typeId() == QMetaType::LongLong) {
        return static_cast<std::int64_t>(v.toInteger());
    }
    const double d = v.toDouble();
    constexpr double kExactLimit = 9007199254740992.0;  // 2^53
    if (std::trunc(d) == d && std::abs(d) <= kExactLimit) {
        return static_cast<std::int64_t>(d);
    }
    return d;
}

// Nothing for a JSON value that is not one of the stored kinds (null, a mixed array, an object
// without a whole number). An object reads as its entries that are whole numbers: a bad entry
// drops only itself.
std::optional<SettingsValue> fromJson(const QJsonValue& v) {
    switch (v.type()) {
        case QJsonValue::Bool:
            return v.toBool();
        case QJsonValue::Double:
            return numberValue(v);
        case QJsonValue::String:
            return v.toString().toStdString();
        case QJsonValue::Array: {
            std::vector<std::string> list;
            for (const auto& item : v.toArray()) {
                if (!item.isString()) {
                    return std::nullopt;
                }
                list.push_back(item.toString().toStdString());
            }
            return list;
        }
        case QJsonValue::Object: {
            std::map<std::string, std::int64_t> map;
            const QJsonObject object = v.toObject();
            for (auto it = object.begin(); it != object.end(); ++it) {
                if (!it.value().isDouble()) {
                    continue;
                }
                const SettingsValue number = numberValue(it.value());
                if (const auto* whole = std::get_if<std::int64_t>(&number)) {
                    map.emplace(it.key().toStdString(), *whole);
                }
            }
            if (map.empty() && !object.isEmpty()) {
                return std::nullopt;  // not a map of whole numbers at all
            }
            return map;
        }
        default:
            return std::nullopt;
    }
}

QJsonValue toJson(const SettingsValue& v) {
    return std::visit(
        [](const auto& x) -> QJsonValue {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>) {
                return x;
            } else if constexpr (std::is_same_v<T, double>) {
                // JSON has no NaN or infinity; such a value is stored as null and reads back as
                // absent, so the setting takes its default.
                return std::isfinite(x) ? QJsonValue(x) : QJsonValue();
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return QJsonValue(static_cast<qint64>(x));
            } else if constexpr (std::is_same_v<T, std::string>) {
                return QString::fromStdString(x);
            } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                QJsonArray array;
                for (const auto& s : x) {
                    array.append(QString::fromStdString(s));
                }
                return array;
            } else {
                QJsonObject object;
                for (const auto& [key, n] : x) {
                    object.insert(QString::fromStdString(key), static_cast<qint64>(n));
                }
                return object;
            }
        },
        v);
}

}  // namespace

JsonSettingsStore::JsonSettingsStore(std::filesystem::path file,
                                     std::function<void(const std::string&)> log)
    : file_(std::move(file)), log_(std::move(log)) {
    load();
}

std::filesystem::path JsonSettingsStore::defaultFile() {
    return configHome() / "Ovistra" / "settings.json";
}

void JsonSettingsStore::report(const std::string& line) const {
    if (log_) {
        log_(line);
    }
}

void JsonSettingsStore::load() {
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) {
        return;
    }
    QFile in(QString::fromStdString(file_.string()));
    if (!in.open(QIODevice::ReadOnly)) {
        setAside("cannot be read: " + in.errorString().toStdString());
        return;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(in.readAll(), &error);
    in.close();
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        setAside(error.error != QJsonParseError::NoError
                     ? "not JSON: " + error.errorString().toStdString()
                     : std::string("not a JSON object"));
        return;
    }
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        std::string key = it.key().toStdString();
        if (auto v = fromJson(it.value())) {
            values_.emplace(key, std::move(*v));
        }
        loaded_.emplace(std::move(key), it.value());
    }
}

void JsonSettingsStore::setAside(const std::string& reason) {
    const std::string stamp =
        QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss").toStdString();
    std::filesystem::path aside = file_;
    aside += ".corrupt-" + stamp;
    std::error_code ec;
    std::filesystem::rename(file_, aside, ec);
    if (ec) {
        writable_ = false;
        report("settings: " + file_.string() + " " + reason + "; could not be set aside (" +
               ec.message() + ") — using defaults, nothing will be saved");
        return;
    }
    setAside_ = aside;
    report("settings: " + file_.string() + " " + reason + " — kept as " + aside.string() +
           ", using defaults");
}

std::optional<SettingsValue> JsonSettingsStore::object(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void JsonSettingsStore::set(std::string_view key, SettingsValue value) {
    if (auto it = loaded_.find(key); it != loaded_.end()) {
        loaded_.erase(it);
    }
    values_.insert_or_assign(std::string(key), std::move(value));
    dirty_ = true;
    write();
}

void JsonSettingsStore::remove(std::string_view key) {
    auto it = values_.find(key);
    auto original = loaded_.find(key);
    if (it == values_.end() && original == loaded_.end()) {
        return;
    }
    if (it != values_.end()) {
        values_.erase(it);
    }
    if (original != loaded_.end()) {
        loaded_.erase(original);
    }
    dirty_ = true;
    write();
}

void JsonSettingsStore::beginBatch() {
    ++batchDepth_;
}

void JsonSettingsStore::endBatch() {
    if (batchDepth_ > 0 && --batchDepth_ == 0) {
        write();
    }
}

void JsonSettingsStore::write() {
    if (batchDepth_ > 0 || !dirty_ || !writable_) {
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    QJsonObject object;
    for (const auto& [key, value] : loaded_) {
        object.insert(QString::fromStdString(key), value);
    }
    for (const auto& [key, value] : values_) {
        if (!loaded_.contains(key)) {
            object.insert(QString::fromStdString(key), toJson(value));
        }
    }
    QSaveFile out(QString::fromStdString(file_.string()));
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(object).toJson()) < 0 ||
        !out.commit()) {
        report("settings: write FAILED: " + out.errorString().toStdString());
        return;
    }
    dirty_ = false;
}

}  // namespace ovistra::platform
