/*
 * Stores one sound route as compact JSON and gathers it back from either the top-level layout or
 * the per-display one. Reading first collects the candidate values, then checks each against the
 * expected sink name and merges those that pass into a single route. That merge can itself write:
 * read() goes through set() or clear() when the file's content should not stay as found. The file
 * is the sole state the calls share, so a read() may replace or remove what an earlier set()
 * stored.
 */
#include "platform/SoundRouteRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <system_error>

#include "common/AppLog.h"
#include "common/JsonRecordFile.h"
#include "platform/DisplayChangeJournal.h"

namespace ovistra::platform {

namespace {

constexpr const char* kRouteKey = "soundRoute";
// Where an older version kept the route: under the X display it was made on.
constexpr const char* kByDisplay = "byDisplay";

// Indexes are widened to qint64 because a 32-bit unsigned value may exceed int: kNoModule is
// stored as 4294967295, which index32() accepts again.
QJsonObject toJson(const SoundRoute& route) {
    QJsonArray streams;
    for (const auto& [index, from] : route.moved) {
        streams.append(QJsonObject{{"index", static_cast<qint64>(index)},
                                   {"sink", QString::fromStdString(from)}});
    }
    return {{"module", static_cast<qint64>(route.module)},
            {"sink", QString::fromStdString(route.sink)},
            {"streams", streams}};
}

// A name from the file, quoted as JSON quotes it: a line break or a control character in it
// cannot end the log line.
std::string quoted(const QString& name) {
    // QJsonDocument takes an array or object at the top, not a bare string, so the name is wrapped
    // and the brackets are cut off: ["a"] becomes "a", quotes kept.
    const QByteArray json = QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact);
    return json.mid(1, json.size() - 2).toStdString();
}

std::optional<std::uint32_t> index32(const QJsonValue& v) {
    // toInteger() falls back to -1 for a non-number or a fraction, so 1.5 is rejected by the same
    // range check as a negative index.
    const qint64 n = v.toInteger(-1);
    if (!v.isDouble() || n < 0 || n > 0xffffffffLL) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

}  // namespace

SoundRouteRecord::SoundRouteRecord(std::filesystem::path file, std::string muteSink, LogSink log)
    : file_(std::move(file)), muteSink_(std::move(muteSink)), log_(std::move(log)) {}

void SoundRouteRecord::say(const std::string& line) const {
    if (log_) {
        log_(line);
    } else {
        AppLog::write(line);
    }
}

std::optional<SoundRoute> SoundRouteRecord::read() {
    const JsonRecordRead read = readJsonRecord(file_, changeRecordPolicy());
    if (!read.line.empty()) {
        say(read.line);
    }
    if (!read.ok()) {
        return std::nullopt;
    }
    const QJsonObject file = read.document.object();
    std::vector<QJsonValue> recorded;
    // The top-level route goes in first, which gives it precedence over the per-display ones in
    // the merge below.
    if (file.contains(kRouteKey)) {
        recorded.push_back(file.value(kRouteKey));
    }
    const QJsonObject byDisplay = file.value(kByDisplay).toObject();
    for (auto it = byDisplay.begin(); it != byDisplay.end(); ++it) {
        const QJsonObject kinds = it.value().toObject();
        if (kinds.contains(kRouteKey)) {
            recorded.push_back(kinds.value(kRouteKey));
        }
    }
    std::optional<SoundRoute> joined;
    bool damaged = false;
    for (const QJsonValue& value : recorded) {
        const QJsonObject o = value.toObject();
        const QJsonValue sink = o.value("sink");
        if (!sink.isString() || sink.toString().isEmpty()) {
            say("launch: the recorded sound route is unreadable \u2014 left as it is");
            damaged = true;
            continue;
        }
        if (sink.toString().toStdString() != muteSink_) {
            say("launch: the recorded sound route names the sink " + quoted(sink.toString()) +
                ", not " + muteSink_ + " \u2014 damaged, cleared, no sink touched");
            damaged = true;
            continue;
        }
        // The first accepted route supplies the module; later ones add only their streams. A bad
        // module number becomes kNoModule and the streams are still kept.
        if (!joined) {
            joined = SoundRoute{
                index32(o.value("module")).value_or(SoundRoute::kNoModule), muteSink_, {}};
        }
        for (const auto& s : o.value("streams").toArray()) {
            const auto stream = s.toObject();
            if (const auto index = index32(stream.value("index"))) {
                // emplace() keeps the existing entry for a repeated index: if stream 7 came from
                // "a" in the first route and "b" in the second, "a" stays.
                joined->moved.emplace(*index, stream.value("sink").toString().toStdString());
            }
        }
    }
    // What is left is the user's one route, in the user's form; a record that holds nothing else
    // stays byte for byte.
    const bool onlyTheUsers = file.size() == 1 && file.contains(kRouteKey);
    if (damaged || (!onlyTheUsers && joined)) {
        if (joined) {
            set(*joined);
        } else {
            clear();
        }
    }
    return joined;
}

FileWriteResult SoundRouteRecord::set(const SoundRoute& route) {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    const QByteArray json =
        QJsonDocument(QJsonObject{{kRouteKey, toJson(route)}}).toJson(QJsonDocument::Compact);
    return replaceFileDurably(file_, std::string_view(json.constData(), json.size()));
}

FileWriteResult SoundRouteRecord::clear() {
    return removeFileDurably(file_);
}

}  // namespace ovistra::platform
