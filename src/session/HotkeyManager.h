#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/GlobalHotkeys.h"
#include "session/HotkeyAction.h"

namespace ovistra {

// The six global hotkeys, Control+Alt with S ] [ 0 P W. Main thread only; owned by AppState.
class HotkeyManager {
public:
    // The application's own signature, the same at registration and at dispatch ("OvHk").
    static constexpr std::uint32_t hotkeySignature = 0x4F76486B;

    explicit HotkeyManager(std::unique_ptr<platform::GlobalHotkeys> keys);
    ~HotkeyManager();  // unregister(false)

    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // Called for each recognised press, one event-loop turn after the key event, with the
    // window system's time of the press (0 when unknown).
    std::function<void(HotkeyAction, platform::ServerTime pressedAt)> onPress;

    // (Re)registers all six; returns the actions that could not be registered.
    std::set<HotkeyAction> registerAll();
    // Drops every registration, and the press handler too unless `keepHandler`.
    void unregister(bool keepHandler);

    bool handlerInstalled() const { return keys_->handlerInstalled(); }
    const std::set<HotkeyAction>& registered() const { return refs_; }

    // The key of an action as the log and the settings show it ("S", "]", ...), its physical
    // key, and its hot-key id (its place in the list plus 1).
    static std::string keyLabel(HotkeyAction action);
    static platform::PhysicalKey physicalKey(HotkeyAction action);
    static std::uint32_t hotkeyID(HotkeyAction action);

private:
    void installHandlerIfNeeded();
    void dispatch(platform::HotkeyIdentity identity, platform::ServerTime pressedAt);

    std::unique_ptr<platform::GlobalHotkeys> keys_;
    std::set<HotkeyAction> refs_;
};

}  // namespace ovistra
