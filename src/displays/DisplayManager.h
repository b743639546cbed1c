#pragma once

#include <QObject>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/LogSink.h"
#include "displays/DisplayInfo.h"
#include "platform/Clock.h"
#include "platform/DisplayServices.h"

namespace ovistra {

// Owner of the display list and the mirroring flag (main thread only). Re-reads the list 0.8 s
// after the last reconfiguration event and, only when the list or the mirroring state changed,
// logs one line per display, publishes the list and reports it to one callback.
class DisplayManager : public QObject {
    Q_OBJECT

public:
    using ChangeCallback = std::function<void(const std::vector<DisplayInfo>&)>;

    // Names that identify AR/XR glasses, upper case, in the order they are tried.
    static constexpr std::array<std::string_view, 14> glassesKeywords{
        "XREAL",          "NREAL", "VITURE", "ROKID", "RAYNEO",       "TOZO",  "VIZO",
        "LEGION GLASSES", "MEIZU", "STARV",  "AIR 2", "SMARTGLASSES", "LUXID", "XBX"};
    static constexpr std::size_t kMaxDisplays = 16;
    // A plug-in or mode switch arrives as a burst of events over several hundred milliseconds;
    // one re-read after the burst settles sees the final arrangement.
    static constexpr platform::Clock::duration kSettle = std::chrono::milliseconds(800);
    // The vendor id our own working screen reports.
    static constexpr std::uint32_t kOwnVirtualVendor = 55792;

    // Takes the system's display services; enumerates once (reporting to no callback yet) and
    // starts watching for reconfiguration. `log` receives the log lines (the application log).
    DisplayManager(std::unique_ptr<platform::DisplayServices> services, platform::Clock& clock,
                   LogSink log, QObject* parent = nullptr);
    DisplayManager(std::unique_ptr<platform::DisplayServices> services, platform::Clock& clock,
                   QObject* parent = nullptr);
    ~DisplayManager() override;

    const std::vector<DisplayInfo>& displays() const { return displays_; }
    bool mirroringActive() const { return mirroringActive_; }

    // Called with the new list after each change.
    void setOnChange(ChangeCallback callback) { onChange_ = std::move(callback); }

    // Enumerates at once and publishes when something changed.
    void refreshNow();
    // The debounce: a refresh kSettle after the last call.
    void scheduleRefresh();
    bool refreshPending() const;

    // The first listed display with that key; none for no key or no match.
    std::optional<DisplayInfo> display(const std::optional<std::string>& key) const;

    // Every mode of a display, in the system's order; none when the system has no list.
    std::optional<std::vector<platform::DisplayMode>> allModes(std::uint32_t id) const;
    std::optional<platform::DisplayMode> currentMode(std::uint32_t id) const;
    // Some mode usable for the desktop is wide (Full-SBS shaped).
    bool hasWideMode(std::uint32_t id) const;

    platform::DisplayServices& services() const { return *services_; }

    // The rules, exposed for their tests.
    static bool recognisedAsGlasses(std::string_view name, std::int64_t pixelWidth,
                                    std::int64_t pixelHeight);
    static std::string persistentKey(std::uint32_t vendor, std::uint32_t model,
                                     std::uint32_t serial, std::string_view name);
    // `wideModes` is the wide-mode count of a display that is glasses, none otherwise.
    static std::string logLine(const DisplayInfo& display, std::optional<int> wideModes);
    // Builds the records from the system's descriptions; a key that an earlier display of the
    // list already has gets "#2", "#3", … so that two identical displays never share settings.
    static std::vector<DisplayInfo> describe(
        const std::vector<platform::DisplayDescription>& descriptions);

signals:
    void displaysChanged();
    void mirroringActiveChanged();

private:
    std::unique_ptr<platform::DisplayServices> services_;
    LogSink log_;
    std::unique_ptr<platform::Timer> debounce_;
    std::vector<DisplayInfo> displays_;
    bool mirroringActive_ = false;
    ChangeCallback onChange_;
};

}  // namespace ovistra
