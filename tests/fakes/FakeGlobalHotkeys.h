#pragma once

#include <map>
#include <set>
#include <vector>

#include "platform/GlobalHotkeys.h"

namespace ovistra::fakes {

// Hotkeys in memory. A test marks keys as held by another client (or a whole failure status),
// presses registered combinations by hand and reads what is registered.
class FakeGlobalHotkeys final : public platform::GlobalHotkeys {
public:
    int installHandler(PressHandler onPressed) override {
        ++installs;
        if (installStatus != 0) {
            return installStatus;
        }
        onPressed_ = std::move(onPressed);
        installed_ = true;
        return 0;
    }
    void removeHandler() override {
        if (installed_) {
            ++removals;
        }
        installed_ = false;
        onPressed_ = nullptr;
    }
    bool handlerInstalled() const override { return installed_; }

    int registerHotkey(platform::PhysicalKey key, platform::HotkeyIdentity identity) override {
        ++registrations;
        if (auto it = failures.find(key); it != failures.end()) {
            return it->second;
        }
        registered[identity.id] = {key, identity};
        return 0;
    }
    void unregisterHotkey(platform::HotkeyIdentity identity) override {
        registered.erase(identity.id);
    }

    // Presses the combination registered for `key` at the window system's time `at`; false when
    // none is registered.
    bool press(platform::PhysicalKey key, platform::ServerTime at = 0) {
        for (const auto& [id, entry] : registered) {
            if (entry.key == key) {
                pressIdentity(entry.identity, at);
                return true;
            }
        }
        return false;
    }
    // Delivers any identity, as a foreign or stale event would arrive.
    void pressIdentity(platform::HotkeyIdentity identity, platform::ServerTime at = 0) {
        if (installed_ && onPressed_) {
            onPressed_(identity, at);
        }
    }

    struct Entry {
        platform::PhysicalKey key;
        platform::HotkeyIdentity identity;
    };
    std::map<std::uint32_t, Entry> registered;
    // Keys whose registration fails, with the status returned.
    std::map<platform::PhysicalKey, int> failures;
    int installStatus = 0;
    int installs = 0;
    int removals = 0;
    int registrations = 0;

private:
    bool installed_ = false;
    PressHandler onPressed_;
};

}  // namespace ovistra::fakes
