/*
 * Registers the fixed Ctrl+Alt hotkeys with the window system and turns their events back into
 * actions. An action's place in kHotkeyActions gives its id, which registerAll() sends out and
 * dispatch() maps back, so both depend on that one order. refs_ holds the actions whose
 * registration succeeded, and unregister() walks it to release just those. A recognised press ends
 * as a queued call of onPress on the application's event loop.
 */
#include "session/HotkeyManager.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "common/AppLog.h"

namespace ovistra {

namespace {

struct KeyEntry {
    platform::PhysicalKey key;
    const char* label;
};

KeyEntry entryOf(HotkeyAction action) {
    switch (action) {
        case HotkeyAction::startStop:
            return {platform::PhysicalKey::s, "S"};
        case HotkeyAction::depthUp:
            return {platform::PhysicalKey::rightBracket, "]"};
        case HotkeyAction::depthDown:
            return {platform::PhysicalKey::leftBracket, "["};
        case HotkeyAction::depthReset:
            return {platform::PhysicalKey::digit0, "0"};
        case HotkeyAction::pinOnTop:
            return {platform::PhysicalKey::p, "P"};
        case HotkeyAction::showWindow:
            return {platform::PhysicalKey::w, "W"};
    }
    // Reached only by a value outside the enum; with no default case, compilers can warn when a
    // new action has no key.
    return {platform::PhysicalKey::s, "?"};
}

}  // namespace

HotkeyManager::HotkeyManager(std::unique_ptr<platform::GlobalHotkeys> keys)
    : keys_(std::move(keys)) {}

HotkeyManager::~HotkeyManager() {
    unregister(false);
}

std::string HotkeyManager::keyLabel(HotkeyAction action) {
    return entryOf(action).label;
}

platform::PhysicalKey HotkeyManager::physicalKey(HotkeyAction action) {
    return entryOf(action).key;
}

// Ids start at 1, which leaves 0 to mean an action missing from the list; dispatch() rejects it.
// depthDown sits at index 2 and gets 3.
std::uint32_t HotkeyManager::hotkeyID(HotkeyAction action) {
    for (std::size_t i = 0; i < kHotkeyActions.size(); ++i) {
        if (kHotkeyActions[i].first == action) {
            return static_cast<std::uint32_t>(i + 1);
        }
    }
    return 0;
}

std::set<HotkeyAction> HotkeyManager::registerAll() {
    installHandlerIfNeeded();
    // Dropping the old registrations empties refs_, so a repeated call starts over and the count
    // logged below covers this round alone. The handler stays in place.
    unregister(true);
    std::set<HotkeyAction> failed;
    for (const auto& [action, raw] : kHotkeyActions) {
        const int status =
            keys_->registerHotkey(physicalKey(action), {hotkeySignature, hotkeyID(action)});
        if (status == 0) {
            refs_.insert(action);
            continue;
        }
        failed.insert(action);
        std::string line = "hotkey: register Ctrl+Alt+" + keyLabel(action) + " (" +
                           std::string(raw) + ") FAILED status=" + std::to_string(status);
        if (status == platform::GlobalHotkeys::kHeldByAnotherClient) {
            line += " \u2014 taken by another app";
        }
        AppLog::write(line);
    }
    AppLog::write("hotkey: registered " + std::to_string(refs_.size()) + "/" +
                  std::to_string(kHotkeyActions.size()) + " (Ctrl+Alt + S ] [ 0 P W)");
    return failed;
}

void HotkeyManager::unregister(bool keepHandler) {
    for (HotkeyAction action : refs_) {
        keys_->unregisterHotkey({hotkeySignature, hotkeyID(action)});
    }
    if (!refs_.empty()) {
        AppLog::write("hotkey: unregistered all");
    }
    refs_.clear();
    if (!keepHandler && keys_->handlerInstalled()) {
        keys_->removeHandler();
    }
}

// The handler gets the manager through a plain pointer: the manager removes it before it goes.
void HotkeyManager::installHandlerIfNeeded() {
    if (keys_->handlerInstalled()) {
        return;
    }
    const int status = keys_->installHandler(
        [this](platform::HotkeyIdentity identity, platform::ServerTime pressedAt) {
            dispatch(identity, pressedAt);
        });
    if (status != 0) {
        AppLog::write("hotkey: xcb_connect FAILED status=" + std::to_string(status));
    }
}

// A press acts on a later turn of the event loop, never inside the window system's event
// handling.
void HotkeyManager::dispatch(platform::HotkeyIdentity identity, platform::ServerTime pressedAt) {
    // Ids run from 1 to the list's size, so this check keeps `id - 1` a valid index: 6 gives 5,
    // while 0 and 7 are ignored.
    if (identity.signature != hotkeySignature || identity.id < 1 ||
        identity.id > kHotkeyActions.size()) {
        return;
    }
    const HotkeyAction action = kHotkeyActions[identity.id - 1].first;
    // The queued lambda owns a copy of the callback and never touches the manager, so a press
    // still waiting when onPress is replaced or the manager is destroyed runs the callback as it
    // was at dispatch.
    auto callback = onPress;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [callback = std::move(callback), action, pressedAt] {
            if (callback) {
                callback(action, pressedAt);
            }
        },
        Qt::QueuedConnection);
}

}  // namespace ovistra
