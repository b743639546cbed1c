#include "platform/qt/JsonSettingsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <set>
#include <system_error>

#include "common/DurableFile.h"
#include "common/JsonRecordFile.h"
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

// Splits the text of a JSON object (one that has parsed already) into the text of each member's
// value, exactly as written, by key. Empty when it cannot be split with certainty; a key that
// occurs twice keeps no text.
class MemberTexts {
public:
    explicit MemberTexts(const QByteArray& json) : s_(json) {}

    std::map<QString, QByteArray> split() {
        std::map<QString, QByteArray> out;
        std::set<QString> twice;
        space();
        if (!take('{')) {
            return {};
        }
        space();
        if (take('}')) {
            return out;
        }
        for (;;) {
            space();
            const qsizetype keyStart = i_;
            if (!string()) {
                return {};
            }
            const QJsonDocument key =
                QJsonDocument::fromJson("[" + s_.mid(keyStart, i_ - keyStart) + "]");
            if (!key.isArray() || key.array().size() != 1 || !key.array().at(0).isString()) {
                return {};
            }
            space();
            if (!take(':')) {
                return {};
            }
            space();
            const qsizetype valueStart = i_;
            if (!value()) {
                return {};
            }
            const QString name = key.array().at(0).toString();
            if (!out.emplace(name, s_.mid(valueStart, i_ - valueStart)).second) {
                twice.insert(name);
            }
            space();
            if (take('}')) {
                break;
            }
            if (!take(',')) {
                return {};
            }
        }
        for (const auto& name : twice) {
            out.erase(name);
        }
        return out;
    }

private:
    bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
    bool take(char c) {
        if (!at(c)) {
            return false;
        }
        ++i_;
        return true;
    }
    void space() {
        while (at(' ') || at('\t') || at('\n') || at('\r')) {
            ++i_;
        }
    }
    bool string() {
        if (!take('"')) {
            return false;
        }
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '\\') {
                ++i_;
            } else if (c == '"') {
                return true;
            }
        }
        return false;
    }
    bool value() {
        if (at('"')) {
            return string();
        }
        if (at('{') || at('[')) {
            int depth = 0;
            while (i_ < s_.size()) {
                if (at('"')) {
                    if (!string()) {
                        return false;
                    }
                    continue;
                }
                const char c = s_[i_++];
                if (c == '{' || c == '[') {
                    ++depth;
                } else if ((c == '}' || c == ']') && --depth == 0) {
                    return true;
                }
            }
            return false;
        }
        const qsizetype start = i_;
        while (i_ < s_.size() && !at(',') && !at('}') && !at(']') && !at(' ') && !at('\t') &&
               !at('\n') && !at('\r')) {
            ++i_;
        }
        return i_ > start;
    }

    const QByteArray& s_;
    qsizetype i_ = 0;
};

// One member of a top-level object as QJsonDocument's indented form writes it: the indented key,
// ": " and the value, without a trailing comma or line feed. Empty when Qt's form is not the
// one expected.
QByteArray memberLine(const QString& key, const QJsonValue& value) {
    const QByteArray one = QJsonDocument(QJsonObject{{key, value}}).toJson(QJsonDocument::Indented);
    if (!one.startsWith("{\n") || !one.endsWith("\n}\n")) {
        return {};
    }
    return one.mid(2, one.size() - 5);
}

// The file's text: Qt's indented form, except that every member kept from the file is written
// with the text the file had for it, so that what Qt cannot hold exactly (an integer beyond 64
// bits, which it reads as a double) is written back as it was. Only a text that reads back as
// the very same object is used; otherwise Qt's own form of it.
QByteArray documentText(const QJsonObject& object, const std::map<QString, QByteArray>& kept) {
    QByteArray plain = QJsonDocument(object).toJson(QJsonDocument::Indented);
    if (kept.empty()) {
        return plain;
    }
    QByteArray out = "{\n";
    for (auto it = object.begin(); it != object.end(); ++it) {
        QByteArray member;
        if (const auto text = kept.find(it.key()); text != kept.end()) {
            member = memberLine(it.key(), QJsonValue());
            if (!member.endsWith("null")) {
                return plain;
            }
            member.chop(4);
            member += text->second;
        } else {
            member = memberLine(it.key(), it.value());
            if (member.isEmpty()) {
                return plain;
            }
        }
        if (it != object.begin()) {
            out += ",\n";
        }
        out += member;
    }
    out += object.isEmpty() ? "}\n" : "\n}\n";
    const QJsonDocument back = QJsonDocument::fromJson(out);
    return back.isObject() && back.object() == object ? out : plain;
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

namespace {

const JsonRecordPolicy& settingsPolicy() {
    static const JsonRecordPolicy policy = [] {
        JsonRecordPolicy p;
        p.topic = "settings: ";
        p.whenIgnored = ", using defaults, nothing will be saved";
        p.whenKeptAside = ", using defaults";
        p.whenNotSetAside = "using defaults, nothing will be saved";
        return p;
    }();
    return policy;
}

}  // namespace

void JsonSettingsStore::load() {
    const JsonRecordRead read = readJsonRecord(file_, settingsPolicy());
    if (!read.line.empty()) {
        report(read.line);
    }
    // Saving over a FIFO or device would replace it, or write through a link onto a device; over
    // a file that could not be set aside, it would destroy it.
    writable_ = read.writable();
    if (read.outcome == JsonRecordRead::Outcome::setAside) {
        setAside_ = read.aside;
    }
    if (!read.ok()) {
        return;
    }
    const QJsonObject object = read.document.object();
    auto texts = MemberTexts(read.bytes).split();
    for (auto it = object.begin(); it != object.end(); ++it) {
        std::string key = it.key().toStdString();
        if (auto v = fromJson(it.value())) {
            values_.emplace(key, std::move(*v));
        }
        // The file's own text of the value is kept only when it reads as the value itself.
        QByteArray text;
        if (const auto t = texts.find(it.key()); t != texts.end()) {
            const QJsonDocument alone = QJsonDocument::fromJson("[" + t->second + "]");
            if (alone.isArray() && alone.array().size() == 1 && alone.array().at(0) == it.value()) {
                text = t->second;
            }
        }
        loaded_.emplace(std::move(key), Loaded{it.value(), std::move(text)});
    }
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
    std::map<QString, QByteArray> kept;
    for (const auto& [key, loaded] : loaded_) {
        const QString name = QString::fromStdString(key);
        object.insert(name, loaded.value);
        if (!loaded.text.isEmpty()) {
            kept.emplace(name, loaded.text);
        }
    }
    for (const auto& [key, value] : values_) {
        if (!loaded_.contains(key)) {
            object.insert(QString::fromStdString(key), toJson(value));
        }
    }
    const QByteArray text = documentText(object, kept);
    // A failed write leaves the file as it was and the store dirty: the next change writes
    // everything, this one included.
    if (const FileWriteResult written =
            replaceFileDurably(file_, std::string_view(text.constData(), text.size()));
        !written) {
        report("settings: write FAILED: " + written.error);
        return;
    }
    dirty_ = false;
}

}  // namespace ovistra::platform
