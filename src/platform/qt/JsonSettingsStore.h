#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <QByteArray>
#include <QJsonValue>

#include "platform/SettingsStore.h"

namespace ovistra::platform {

// The settings file: one JSON object of typed values ($XDG_CONFIG_HOME/Ovistra/settings.json in
// production). Read once at construction; every change is written at once through
// replaceFileDurably, so a crash leaves either the old or the new file. A write that fails
// (a full disk) is logged and leaves the old file byte for byte; the values stay in memory and
// the next change writes them all.
//
// A key this process never sets keeps the value the file had, whatever its kind.
//
// A file that cannot be read or parsed, is no regular file or is larger than a settings file can
// be, is never overwritten unread: it is renamed aside ("settings.json.corrupt-<time>") and the
// store starts empty; when even that fails, the store keeps its values in memory only and writes
// nothing. A FIFO or a device (or a link to one) is left where it is: the store starts empty and
// writes nothing.
class JsonSettingsStore final : public SettingsStore {
public:
    // `log` receives one line per problem (a file set aside, a failed write).
    explicit JsonSettingsStore(std::filesystem::path file,
                               std::function<void(const std::string&)> log = {});

    // $XDG_CONFIG_HOME/Ovistra/settings.json
    static std::filesystem::path defaultFile();

    std::optional<SettingsValue> object(std::string_view key) const override;
    void set(std::string_view key, SettingsValue value) override;
    void remove(std::string_view key) override;
    void beginBatch() override;
    void endBatch() override;

    const std::filesystem::path& file() const { return file_; }
    // Where an unreadable file was moved at load; empty when none was.
    const std::filesystem::path& setAsidePath() const { return setAside_; }
    bool writable() const { return writable_; }

private:
    void load();
    void write();
    void report(const std::string& line) const;

    std::filesystem::path file_;
    std::function<void(const std::string&)> log_;
    std::filesystem::path setAside_;
    std::map<std::string, SettingsValue, std::less<>> values_;
    // Every key as the file had it, until this process sets or removes it: keys of other
    // versions, and values of kinds the store does not model (null, mixed lists, objects of
    // other values, integers beyond 64 bits), are written back exactly as they were, in the
    // file's own text.
    struct Loaded {
        QJsonValue value;
        QByteArray text;  // the value's text in the file; empty when it could not be kept
    };
    std::map<std::string, Loaded, std::less<>> loaded_;
    bool writable_ = true;
    int batchDepth_ = 0;
    bool dirty_ = false;
};

}  // namespace ovistra::platform
