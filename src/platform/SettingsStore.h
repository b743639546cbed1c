#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ovistra::platform {

// One stored value: the typed JSON of the settings file. Whole numbers and fractions are one
// kind in JSON, so the typed readers below accept either where a number is asked for.
using SettingsValue = std::variant<bool, double, std::int64_t, std::string,
                                   std::vector<std::string>, std::map<std::string, std::int64_t>>;

// The user's settings: a flat key-value store. Production keeps it in
// $XDG_CONFIG_HOME/Ovistra/settings.json (JsonSettingsStore); tests use an in-memory store.
// Main thread only.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // The stored object, absent when the key is not present.
    virtual std::optional<SettingsValue> object(std::string_view key) const = 0;
    virtual void set(std::string_view key, SettingsValue value) = 0;
    virtual void remove(std::string_view key) = 0;

    // Groups several writes into one (persist() writes 21 keys); nests.
    virtual void beginBatch() {}
    virtual void endBatch() {}

    bool present(std::string_view key) const { return object(key).has_value(); }

    // Typed readers. Each gives nothing for an absent key, a value of another kind or a number
    // that is not finite; callers decide what "nothing" means (most keep their default).
    std::optional<bool> boolValue(std::string_view key) const;
    std::optional<double> doubleValue(std::string_view key) const;
    // A fraction is cut toward zero; a number beyond the 64-bit range gives nothing.
    std::optional<std::int64_t> intValue(std::string_view key) const;
    std::optional<std::string> stringValue(std::string_view key) const;
    std::optional<std::vector<std::string>> stringListValue(std::string_view key) const;
    std::optional<std::map<std::string, std::int64_t>> intMapValue(std::string_view key) const;

    // The plain getters for keys read always: false, 0.0 and 0 when the typed reader gives
    // nothing.
    bool boolOrFalse(std::string_view key) const { return boolValue(key).value_or(false); }
};

// Groups the writes of a scope into one.
class SettingsBatch {
public:
    explicit SettingsBatch(SettingsStore& store) : store_(store) { store_.beginBatch(); }
    ~SettingsBatch() { store_.endBatch(); }
    SettingsBatch(const SettingsBatch&) = delete;
    SettingsBatch& operator=(const SettingsBatch&) = delete;

private:
    SettingsStore& store_;
};

}  // namespace ovistra::platform
