/*
 * Keeps the list of paired phones in memory and mirrors it to a JSON file. An operation takes the
 * lock, has loadLocked fill cache_ if that has not happened yet, works on cache_, and after a
 * change has persistLocked write the whole list again. What loadLocked finds also decides whether
 * this run may save at all. The static encode and decode hold the file format apart from the lock
 * and the disk, and decode drops a bad entry without giving up the rest.
 */
#include "remote/RemoteDeviceStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QTimeZone>

#include <sys/stat.h>
#include <cerrno>
#include <cmath>

#include "common/DurableFile.h"
#include "common/JsonRecordFile.h"
#include "remote/RemoteText.h"

namespace ovistra {

namespace {

namespace fs = std::filesystem;

// 2001-01-01 00:00:00 UTC in seconds since the Unix epoch: the reference date of the file.
constexpr double referenceDate = 978307200.0;

// An empty string counts as present; a missing key or a value of another type gives none, which
// makes deviceFrom reject the entry.
std::optional<QString> text(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

std::optional<double> date(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    // Beyond ±10^11 s (3,000 years) a date is no date the store ever wrote.
    if (!v.isDouble() || !std::isfinite(v.toDouble()) || std::fabs(v.toDouble()) > 1e11) {
        return std::nullopt;
    }
    return v.toDouble();
}

// One bad required field rejects the whole entry, which decode then counts as skipped. Only "inst"
// may be missing or null, and both read as empty; a number there still rejects the entry. The name
// is cleaned here as it is in upsert and storePairing, so names in cache_ compare alike whichever
// way they came in.
std::optional<RemoteDevice> deviceFrom(const QJsonValue& v) {
    if (!v.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = v.toObject();
    auto id = text(o, "id");
    auto name = text(o, "name");
    auto key = text(o, "key");
    auto added = date(o, "added");
    auto lastSeen = date(o, "lastSeen");
    const QJsonValue inst = o.value("inst");
    if (!id || !name || !key || !added || !lastSeen ||
        !(inst.isUndefined() || inst.isNull() || inst.isString())) {
        return std::nullopt;
    }
    return RemoteDevice{*id,
                        RemoteText::clean(*name, RemoteText::maxNameCodePoints),
                        inst.isString() ? inst.toString() : QString(),
                        *key,
                        RemoteDeviceStore::fromFileDate(*added),
                        RemoteDeviceStore::fromFileDate(*lastSeen)};
}

// Makes the folder and every missing parent with mode 0700; existing folders keep their mode.
void makeFolder(const fs::path& folder) {
    fs::path partial;
    for (const auto& part : folder) {
        partial /= part;
        // EEXIST is the normal case for the upper folders. Any other error ends the walk silently;
        // the caller learns of it when the file write fails.
        if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            return;
        }
    }
}

bool sameId(const RemoteDevice& d, const QString& id) {
    return d.id == id;
}

}  // namespace

RemoteDeviceStore::RemoteDeviceStore(Options options) : options_(std::move(options)) {}

// For example, 978307201500 ms since the Unix epoch becomes 978307201.5 - 978307200 = 1.5.
double RemoteDeviceStore::toFileDate(const QDateTime& t) {
    return static_cast<double>(t.toMSecsSinceEpoch()) / 1000.0 - referenceDate;
}

// Rounding, not truncating, restores the exact millisecond when the double lies a hair below it.
// The 1e11 limit in date() keeps the product near 1e14, well inside qint64; a caller passing other
// values must stay in range too.
QDateTime RemoteDeviceStore::fromFileDate(double seconds) {
    const auto ms = static_cast<qint64>(std::llround((seconds + referenceDate) * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

QByteArray RemoteDeviceStore::encode(const std::vector<RemoteDevice>& devices) {
    QJsonArray list;
    for (const RemoteDevice& d : devices) {
        QJsonObject o{{"id", d.id},
                      {"name", d.name},
                      {"key", d.key},
                      {"added", toFileDate(d.added)},
                      {"lastSeen", toFileDate(d.lastSeen)}};
        if (!d.inst.isEmpty()) {
            o.insert("inst", d.inst);
        }
        list.append(o);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

std::optional<RemoteDeviceStore::Decoded> RemoteDeviceStore::decode(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON with an object at the top is refused as well, while an empty array is a valid
    // list of no phones.
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        return std::nullopt;
    }
    return decode(doc.array());
}

RemoteDeviceStore::Decoded RemoteDeviceStore::decode(const QJsonArray& list) {
    Decoded out;
    for (const auto& v : list) {
        if (auto d = deviceFrom(v)) {
            out.devices.push_back(std::move(*d));
        } else {
            ++out.skipped;
        }
    }
    return out;
}

// Runs with lock_ held, as now() does in touch(). The mutex is not recursive, so neither callback
// may call back into the store.
void RemoteDeviceStore::log(const std::string& line) const {
    if (options_.log) {
        options_.log(line);
    }
}

QDateTime RemoteDeviceStore::now() const {
    return options_.now ? options_.now() : QDateTime::currentDateTimeUtc();
}

namespace {

// Holds the wording shared by both uses in loadLocked, which adds the "starting with no paired
// phones" consequence to its own copy, because that is untrue when only some entries are skipped.
const JsonRecordPolicy& devicesPolicy() {
    static const JsonRecordPolicy policy = [] {
        JsonRecordPolicy p;
        p.topic = "remote: paired-device file ";
        p.array = true;
        p.wrongShape = "not a list of paired phones";
        p.whenIgnored = ", nothing will be saved this run";
        p.whenNotSetAside = "nothing will be saved this run";
        return p;
    }();
    return policy;
}

}  // namespace

// The caller must hold lock_, as for persistLocked.
void RemoteDeviceStore::loadLocked() {
    if (loaded_) {
        return;
    }
    // Set before the read, so a failed read is not tried again; from here on cache_ is what the
    // store answers from.
    loaded_ = true;
    const fs::path path = file();
    JsonRecordPolicy policy = devicesPolicy();
    policy.consequence = ", starting with no paired phones";
    const JsonRecordRead read = readJsonRecord(path, policy);
    if (!read.line.empty()) {
        log(read.line);
    }
    // Saving over what is left in place would replace it, write the keys through a link onto a
    // device, or destroy the only copy of the phones' keys.
    writable_ = read.writable();
    // cache_ stays empty here, yet writable_ may still be true, in which case the next change
    // creates a new file.
    if (!read.ok()) {
        return;
    }
    Decoded decoded = decode(read.document.array());
    cache_ = std::move(decoded.devices);
    // The next save writes just cache_, so the skipped entries would vanish from the file. Saving
    // therefore stays on only if a copy was kept. With one bad entry among four the text reads "1
    // unreadable entry skipped, 3 kept".
    if (decoded.skipped > 0) {
        bool kept = false;
        log(keepCopyOfJsonRecord(path, devicesPolicy(),
                                 std::to_string(decoded.skipped) + " unreadable entr" +
                                     (decoded.skipped == 1 ? "y" : "ies") + " skipped, " +
                                     std::to_string(cache_.size()) + " kept",
                                 &kept));
        writable_ = kept;
    }
}

void RemoteDeviceStore::persistLocked() {
    // The change still holds in cache_ for this run, but is gone after a restart.
    if (!writable_) {
        return;
    }
    makeFolder(options_.folder);
    // The device keys are secrets: the new file is 0600 from its first byte. A failed write
    // leaves the old file, whose mode is tightened all the same.
    const QByteArray bytes = encode(cache_);
    const FileWriteResult written =
        replaceFileDurably(file(), std::string_view(bytes.constData(), bytes.size()), 0600);
    ::chmod(file().c_str(), 0600);
    // cache_ is not rolled back, so the next successful save also carries this change.
    if (!written) {
        log("remote: paired-device file write FAILED: " + written.error);
    }
}

std::optional<RemoteDevice> RemoteDeviceStore::device(const QString& id) {
    std::lock_guard guard(lock_);
    loadLocked();
    for (const RemoteDevice& d : cache_) {
        if (sameId(d, id)) {
            return d;
        }
    }
    return std::nullopt;
}

void RemoteDeviceStore::upsert(const RemoteDevice& device) {
    std::lock_guard guard(lock_);
    loadLocked();
    std::erase_if(cache_, [&](const RemoteDevice& d) { return sameId(d, device.id); });
    RemoteDevice stored = device;
    stored.name = RemoteText::clean(stored.name, RemoteText::maxNameCodePoints);
    cache_.push_back(std::move(stored));
    persistLocked();
}

void RemoteDeviceStore::remove(const QString& id) {
    std::lock_guard guard(lock_);
    loadLocked();
    std::erase_if(cache_, [&](const RemoteDevice& d) { return sameId(d, id); });
    persistLocked();
}

void RemoteDeviceStore::touch(const QString& id) {
    std::lock_guard guard(lock_);
    loadLocked();
    for (RemoteDevice& d : cache_) {
        if (sameId(d, id)) {
            d.lastSeen = now();
            persistLocked();
            return;
        }
    }
}

std::vector<RemoteDevice> RemoteDeviceStore::all() {
    std::lock_guard guard(lock_);
    loadLocked();
    return cache_;
}

// Matching, replacing and saving happen under one lock, so no other thread sees the old and the
// new record together, or neither.
std::vector<QString> RemoteDeviceStore::storePairing(const RemoteDevice& device) {
    std::lock_guard guard(lock_);
    loadLocked();
    RemoteDevice stored = device;
    // Cleaned before the comparison below, since the names in cache_ are clean already and a raw
    // name might not match its own older record.
    stored.name = RemoteText::clean(stored.name, RemoteText::maxNameCodePoints);
    std::vector<QString> removed;
    std::erase_if(cache_, [&](const RemoteDevice& d) {
        // Two known install ids decide alone: "A" against "B" are different phones even under one
        // name, and "A" against "A" is the same phone even after a rename. If either is empty, the
        // names decide.
        const bool samePhone = (!stored.inst.isEmpty() && !d.inst.isEmpty())
                                   ? d.inst == stored.inst
                                   : d.name == stored.name;
        // A record with the same id goes too, whatever phone it describes, so the returned list
        // can contain the new device's own id.
        if (samePhone || d.id == stored.id) {
            removed.push_back(d.id);
            return true;
        }
        return false;
    });
    cache_.push_back(std::move(stored));
    persistLocked();
    return removed;
}

}  // namespace ovistra
