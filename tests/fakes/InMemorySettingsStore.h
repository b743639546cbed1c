#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/SettingsStore.h"

namespace ovistra::fakes {

// The settings store in memory. Records every write and removal in order, so tests can see
// exactly what a load or a persist() wrote.
class InMemorySettingsStore final : public platform::SettingsStore {
public:
    struct Write {
        std::string key;
        std::optional<platform::SettingsValue> value;  // absent for a removal
    };

    InMemorySettingsStore() = default;
    explicit InMemorySettingsStore(
        std::map<std::string, platform::SettingsValue, std::less<>> values)
        : values_(std::move(values)) {}

    std::optional<platform::SettingsValue> object(std::string_view key) const override {
        auto it = values_.find(key);
        return it == values_.end() ? std::nullopt
                                   : std::optional<platform::SettingsValue>(it->second);
    }
    void set(std::string_view key, platform::SettingsValue value) override {
        writes_.push_back({std::string(key), value});
        values_.insert_or_assign(std::string(key), std::move(value));
    }
    void remove(std::string_view key) override {
        auto it = values_.find(key);
        if (it != values_.end()) {
            values_.erase(it);
            writes_.push_back({std::string(key), std::nullopt});
        }
    }

    const std::map<std::string, platform::SettingsValue, std::less<>>& values() const {
        return values_;
    }
    // Writes and removals of keys that were present, in order.
    const std::vector<Write>& writes() const { return writes_; }
    // The keys set (not removed), in order.
    std::vector<std::string> setKeys() const {
        std::vector<std::string> out;
        for (const auto& w : writes_) {
            if (w.value) {
                out.push_back(w.key);
            }
        }
        return out;
    }
    void clearWrites() { writes_.clear(); }

private:
    std::map<std::string, platform::SettingsValue, std::less<>> values_;
    std::vector<Write> writes_;
};

}  // namespace ovistra::fakes
