#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "common/DurableFile.h"
#include "common/LogSink.h"
#include "common/SettingsEnums.h"
#include "displays/DisplayInfo.h"
#include "platform/Clock.h"
#include "platform/DisplayServices.h"

namespace ovistra {

class DisplayManager;
namespace platform {
class DisplayChangeJournal;
}

// Switches the output display's mode for a session and puts every changed mode back at the end,
// un-mirrors the displays and makes one of them the main display. Each step is one configuration
// transaction followed by a settle wait and an immediate re-read of the display list. Main
// thread only; the steps run inside the serial operations of AppState, so two never overlap.
class DisplayConfigurator {
public:
    // The choices of AppState that decide the target mode of the output.
    struct OutputChoice {
        bool singleGlassesMode = false;
        SBSFormat format = SBSFormat::auto_;
        // The user's pinned mode for this display (a stable mode id), if any.
        std::optional<std::int64_t> pinnedModeId;
        // The display counts as glasses (recognised or marked by the user).
        bool countsAsGlasses = false;
    };

    // A mode saved before a change, with the display it belongs to.
    struct SavedMode {
        std::uint32_t displayId = 0;
        std::string displayKey;
        platform::DisplayMode mode;

        bool operator==(const SavedMode&) const = default;
    };

    // The window system needs a moment after a mode change, a change of the main display or a
    // restore before the new arrangement reads back reliably; 1.2 s covered every driver's
    // reconfiguration burst in practice.
    static constexpr platform::Clock::duration kSettle = std::chrono::milliseconds(1200);
    // A restore is read back at once and then at this interval until it shows the saved mode or
    // kSettle has passed: X11 applies a mode before the request returns, so a quit does not wait
    // the whole settle for a display that is already back.
    static constexpr platform::Clock::duration kVerifyInterval = std::chrono::milliseconds(50);
    static constexpr int kRestoreAttempts = 3;
    static constexpr std::size_t kMaxDisplays = 16;

    DisplayConfigurator(DisplayManager& manager, platform::Clock& clock, LogSink log);

    // Records every mode change in `journal` until it is undone (may be null).
    void setJournal(platform::DisplayChangeJournal* journal) { journal_ = journal; }

    // Puts the output into its target mode, saving the old mode; logs what it did.
    QCoro::Task<> configureOutputMode(DisplayInfo output, OutputChoice choice);
    // Makes the display the main one and un-mirrors every display.
    QCoro::Task<> enforceMain(std::uint32_t displayId);
    // Puts back the main display that enforceMain() replaced, then every saved mode, each
    // verified with up to three tries.
    QCoro::Task<> restoreDisplayModes();
    // Drops the saved modes without restoring them.
    void forgetSavedModes();

    // The saved modes, one per changed display, in the order they were first changed.
    const std::vector<SavedMode>& savedModes() const { return saved_; }

private:
    platform::DisplayServices& services() const;
    QCoro::Task<> settleAndRefresh();
    // Moves the arrangement right and down so that no display lies at negative coordinates.
    static void shiftOntoDesktop(std::vector<platform::DisplayPlacement>& placements);
    // One transaction: mode M on display T, un-mirroring, and an origin that avoids overlap.
    void applyDisplayMode(const platform::DisplayMode& mode, std::uint32_t displayId);
    // Un-mirrors every online display and lays them out in a row, the main one first.
    void forceExtended();
    QCoro::Task<> restoreOne(SavedMode saved);
    // Each records the change in the journal first; a failure says why, and the change must
    // then not be made.
    FileWriteResult save(const DisplayInfo& display, const platform::DisplayMode& mode);
    FileWriteResult saveMain();
    void restoreMain();
    FileWriteResult writeJournal();

    DisplayManager& manager_;
    platform::Clock& clock_;
    LogSink log_;
    platform::DisplayChangeJournal* journal_ = nullptr;
    std::vector<SavedMode> saved_;
    // The window system's record of the main display before enforceMain() first changed it.
    std::optional<std::string> savedMain_;
};

}  // namespace ovistra
