#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QString>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "common/LogSink.h"

namespace ovistra {

// One paired phone.
struct RemoteDevice {
    QString id;       // a UUID string made at pairing; the phone presents it when it authenticates
    QString name;     // the phone's description at pairing time
    QString inst;     // the phone app's install id; empty when the phone reported none
    QString key;      // the device key: standard Base64 of 32 random bytes
    QDateTime added;  // when the pairing was allowed (UTC, millisecond precision)
    QDateTime lastSeen;  // the last successful authentication

    bool operator==(const RemoteDevice&) const = default;
};

// The paired phones, kept in memory and in "remote_devices.json" in the data folder (a JSON
// array of objects with "id", "name", "inst" (left out when empty), "key", "added", "lastSeen";
// dates as seconds since 2001-01-01 00:00:00 UTC with fractions). The only reader and writer of
// that file. Every operation may be called from any thread; each holds the store's lock for its
// whole duration, including the file write. The file is read once, on first use.
//
// A file that cannot be decoded is kept aside (renamed with a time stamp, and logged) and the
// store starts empty; an entry that cannot be decoded is skipped (the file is copied aside first)
// while the others are kept.
class RemoteDeviceStore {
public:
    struct Options {
        // The data folder ($XDG_DATA_HOME/Vantor); made 0700 with its missing parents.
        std::filesystem::path folder;
        // Wall-clock time for touch(); the system clock when empty.
        std::function<QDateTime()> now;
        // One line per notable event ("remote: …"); nothing is logged when empty.
        LogSink log;
    };

    static constexpr std::string_view fileName = "remote_devices.json";

    explicit RemoteDeviceStore(Options options);

    // The first device with that id, or none.
    std::optional<RemoteDevice> device(const QString& id);
    // Removes every device with the same id, appends the given one at the end, writes the file.
    void upsert(const RemoteDevice& device);
    // Removes every device with that id and writes the file (also when none matched).
    void remove(const QString& id);
    // Sets lastSeen of the first device with that id to now and writes the file; nothing
    // happens when none matches.
    void touch(const QString& id);
    // A copy of the whole list in stored order (oldest pairing first, a re-stored device last).
    std::vector<RemoteDevice> all();

    // An allowed pairing in one write: removes every older record of the same phone (the same
    // install id when both have one, else the same name), then appends the new device. Returns
    // the ids removed.
    std::vector<QString> storePairing(const RemoteDevice& device);

    std::filesystem::path file() const { return options_.folder / fileName; }

    // The JSON form of the list, and its reading: the decoded devices and the count of entries
    // that could not be decoded; none when the bytes are not a JSON array at all.
    static QByteArray encode(const std::vector<RemoteDevice>& devices);
    struct Decoded {
        std::vector<RemoteDevice> devices;
        int skipped = 0;
    };
    static std::optional<Decoded> decode(const QByteArray& bytes);
    static Decoded decode(const QJsonArray& list);

    // Dates as the file stores them.
    static double toFileDate(const QDateTime& t);
    static QDateTime fromFileDate(double seconds);

private:
    void loadLocked();
    void persistLocked();
    void log(const std::string& line) const;
    QDateTime now() const;

    Options options_;
    std::mutex lock_;
    bool loaded_ = false;
    // False when the file is left in place (a FIFO, a device, or one that could not be kept
    // aside): writing would replace it or destroy it.
    bool writable_ = true;
    std::vector<RemoteDevice> cache_;
};

}  // namespace ovistra
