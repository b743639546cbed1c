#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/DisplayServices.h"

namespace ovistra::fakes {

// Displays and modes that a test scripts by hand. Reconfiguration events are fired by the test
// (on its own thread, which plays the main thread).
class FakeDisplayServices final : public platform::DisplayServices {
public:
    struct Display {
        platform::DisplayDescription description;
        // None: the system has no mode list for this display.
        std::optional<std::vector<platform::DisplayMode>> modes;
        bool active = true;
    };

    // A mode whose id is derived from its fields, so equal scripts give equal ids.
    static platform::DisplayMode mode(std::int64_t w, std::int64_t h, double hz, bool native = true,
                                      bool usable = true, std::int64_t pointWidth = -1);

    // Adds an active display whose current mode is `current` (also its only mode unless the
    // test sets `modes`); returns it for further scripting. Ids count up from 1.
    Display& add(std::string name, std::int64_t w, std::int64_t h, double hz = 60.0);
    Display* find(platform::DisplayId id);
    void remove(platform::DisplayId id);

    // Calls the installed callback `count` times, as the system does for one change.
    void fireReconfiguration(int count = 1);

    std::vector<Display> displays;
    bool mirroring = false;
    // The next this many list reads fail.
    int failNextReads = 0;
    int reads = 0;
    bool hasCallback() const { return static_cast<bool>(callback_); }

    // ---- Configuration ----
    // Every transaction asked for (also those that could not begin), in order.
    std::vector<platform::DisplayConfiguration> configurations;
    // Every mode set outside a transaction: display id and mode.
    std::vector<std::pair<platform::DisplayId, platform::DisplayMode>> plainModeSets;
    // The next this many transactions cannot begin.
    int failNextBegins = 0;
    // Transactions are begun but refused.
    bool refuseConfigurations = false;
    // Mode changes are accepted but do not take (a display that will not switch).
    bool modesStick = false;
    // A transaction that changes a mode brings back mirroring (some drivers recall a mirrored
    // arrangement with the mode).
    bool modeSetRecallsMirroring = false;

    // ---- Working screen ----
    bool refuseWorkingScreen = false;
    // The made working screen never becomes active.
    bool workingScreenStaysInactive = false;
    int workingScreensMade = 0;
    // Told of each working screen made (a fake capture learns of the new display through it).
    std::function<void(const platform::DisplayDescription&)> onWorkingScreenMade;
    std::vector<platform::WorkingScreenSpec> workingScreenSpecs;
    // The server's main display cannot be read (a failed request).
    bool mainDisplayUnreadable = false;

    std::optional<std::vector<platform::DisplayDescription>> activeDisplays(
        std::size_t maxCount) override;
    std::optional<std::vector<platform::DisplayMode>> allModes(platform::DisplayId id) override;
    std::optional<platform::DisplayMode> currentMode(platform::DisplayId id) override;
    std::vector<platform::DisplayId> onlineDisplays(std::size_t maxCount) override;
    bool mirroringPresent(std::size_t maxCount) override;
    void setReconfigurationCallback(std::function<void()> callback) override;
    std::optional<platform::DisplayRect> displayBounds(platform::DisplayId id) override;
    platform::ConfigureResult configure(const platform::DisplayConfiguration& config,
                                        std::string* error) override;
    bool setDisplayMode(platform::DisplayId id, const platform::DisplayMode& mode,
                        std::string* error) override;
    std::optional<platform::DisplayId> createWorkingScreen(const platform::WorkingScreenSpec& spec,
                                                           std::string* error) override;
    void removeWorkingScreen(platform::DisplayId id) override;
    bool isActive(platform::DisplayId id) override;
    // The main display's name; empty when none is main; none when `mainDisplayUnreadable`.
    std::optional<std::string> mainDisplayRecord() override;
    bool restoreMainDisplay(const std::string& record, std::string* error) override;

private:
    std::function<void()> callback_;
    platform::DisplayId nextId_ = 1;
};

}  // namespace ovistra::fakes
