/*
 * Keeps the current list of attached displays and tells the rest of the program when it changes. A
 * reconfiguration notice from the display services only starts a timer; when that fires,
 * refreshNow() reads the displays, turns them into DisplayInfo values and compares them with the
 * stored list. Listeners hear about it only if the list or the mirroring state differs. Mode
 * queries bypass the stored list and go straight to the services.
 */
#include "displays/DisplayManager.h"

#include <QPointer>

#include <algorithm>
#include <cctype>
#include <set>

#include "common/AppLog.h"
#include "displays/OutputModes.h"

namespace ovistra {

// `services` must not be null, as it is used here and in the destructor. The first refresh runs
// before anyone can connect to the signals, so the initial list has to be read from the manager.
DisplayManager::DisplayManager(std::unique_ptr<platform::DisplayServices> services,
                               platform::Clock& clock, LogSink log, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      log_(std::move(log)),
      debounce_(clock.createTimer()) {
    debounce_->setCallback([this] { refreshNow(); });
    refreshNow();
    // The services belong to this manager, so the callback never outlives it; the guard covers a
    // callback already queued while the manager goes away.
    services_->setReconfigurationCallback([self = QPointer<DisplayManager>(this)] {
        if (self) {
            self->scheduleRefresh();
        }
    });
}

DisplayManager::DisplayManager(std::unique_ptr<platform::DisplayServices> services,
                               platform::Clock& clock, QObject* parent)
    : DisplayManager(std::move(services), clock, &AppLog::write, parent) {}

DisplayManager::~DisplayManager() {
    // Members are destroyed after this body, so services_ is still there to drop its callback.
    services_->setReconfigurationCallback({});
}

// Either sign is enough. The name is upper-cased before the search, so a keyword matches only if
// it is itself written in upper case.
bool DisplayManager::recognisedAsGlasses(std::string_view name, std::int64_t pixelWidth,
                                         std::int64_t pixelHeight) {
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const bool byName =
        std::any_of(glassesKeywords.begin(), glassesKeywords.end(),
                    [&](std::string_view k) { return upper.find(k) != std::string::npos; });
    // The height check prevents a division by zero. Dividing as doubles keeps the fraction: 3840
    // by 1080 gives about 3.56, not 3.
    const bool byShape =
        pixelHeight >= 1 &&
        static_cast<double>(pixelWidth) / static_cast<double>(pixelHeight) > kGlassesShapeAspect;
    return byName || byShape;
}

std::string DisplayManager::persistentKey(std::uint32_t vendor, std::uint32_t model,
                                          std::uint32_t serial, std::string_view name) {
    return std::to_string(vendor) + "-" + std::to_string(model) + "-" + std::to_string(serial) +
           "-" + std::string(name);
}

std::string DisplayManager::logLine(const DisplayInfo& d, std::optional<int> wideModes) {
    std::string line = "display: " + d.name + " \u2014 " + std::to_string(d.pixelWidth) + "\u00d7" +
                       std::to_string(d.pixelHeight) + " px";
    if (d.refreshHz > 0) {
        line += " @ " + std::to_string(d.refreshHz) + " Hz";
    }
    line += isFullSBSSize(d.pixelWidth, d.pixelHeight) ? " \u00b7 Full-SBS" : " \u00b7 Half-SBS";
    if (d.isMain) {
        line += " \u00b7 Main";
    }
    if (d.isMirrored) {
        line += " \u00b7 Mirror";
    }
    if (d.isGlasses) {
        line += " \u00b7 Glasses";
    }
    if (d.isOwnVirtual) {
        line += " \u00b7 OwnVirtual";
    }
    // The count is left out when the modes could not be read, so a missing entry differs from
    // "wide-modes=0".
    if (d.isGlasses && wideModes) {
        line += " \u00b7 wide-modes=" + std::to_string(*wideModes);
    }
    line += " \u00b7 key=" + d.persistentKey;
    return line;
}

// Keys are made unique within one call only, and the result keeps the order of the descriptions,
// which matters because refreshNow() compares whole lists.
std::vector<DisplayInfo> DisplayManager::describe(
    const std::vector<platform::DisplayDescription>& descriptions) {
    std::vector<DisplayInfo> out;
    std::set<std::string> keys;
    for (const auto& desc : descriptions) {
        DisplayInfo d;
        d.id = desc.id;
        d.name = desc.name.empty() ? "Display " + std::to_string(desc.id) : desc.name;
        if (desc.currentMode) {
            d.pixelWidth = desc.currentMode->pixelWidth;
            d.pixelHeight = desc.currentMode->pixelHeight;
            // Rounding makes 59.94 and 60 the same rate, so a switch between them alone does not
            // count as a changed list.
            d.refreshHz = std::max<std::int64_t>(0, roundHalfAway(desc.currentMode->refreshHz));
        } else {
            // Without a current mode the bounds supply the size, and the rate stays 0 for unknown.
            d.pixelWidth = desc.bounds.width;
            d.pixelHeight = desc.bounds.height;
        }
        const std::string base = persistentKey(desc.vendor, desc.model, desc.serial, d.name);
        d.persistentKey = base;
        // Displays that share vendor, model, serial and name would collide: the first keeps the
        // plain key, the next get "#2" and "#3", in the order they are listed.
        for (int n = 2; keys.count(d.persistentKey) != 0; ++n) {
            d.persistentKey = base + "#" + std::to_string(n);
        }
        keys.insert(d.persistentKey);
        d.isMain = desc.isMain;
        d.isBuiltin = desc.isBuiltin;
        d.isGlasses = recognisedAsGlasses(d.name, d.pixelWidth, d.pixelHeight);
        d.isMirrored = desc.isMirrored;
        d.isOwnVirtual = desc.vendor == kOwnVirtualVendor;
        out.push_back(std::move(d));
    }
    return out;
}

void DisplayManager::refreshNow() {
    auto found = services_->activeDisplays(kMaxDisplays);
    if (!found) {
        // One failed read is usually a server busy with the very change we were told about.
        found = services_->activeDisplays(kMaxDisplays);
    }
    if (!found) {
        // Publishing an empty list would look like every display was unplugged and tear a
        // session down; the previous list stays until a read succeeds.
        log_("display: enumeration FAILED \u2014 keeping the previous list");
        return;
    }
    if (found->size() > kMaxDisplays) {
        found->resize(kMaxDisplays);
    }
    auto list = describe(*found);
    const bool mirroring = services_->mirroringPresent(kMaxDisplays);

    const bool wasMirroring = mirroringActive_;
    // Stored before the comparison, so the old value is kept in wasMirroring for the tests below.
    mirroringActive_ = mirroring;
    if (list == displays_ && mirroring == wasMirroring) {
        return;
    }
    // One change logs the whole list again, not just the display that differs. Modes are queried
    // for glasses only.
    for (const auto& d : list) {
        std::optional<int> wide;
        if (d.isGlasses) {
            if (auto modes = services_->allModes(d.id)) {
                wide = wideModeCount(*modes);
            }
        }
        log_(logLine(d, wide));
    }
    // Must be worked out before the move below, which leaves `list` unusable for comparing. Both
    // new states are stored before the first signal, so a directly connected slot already reads
    // the new values.
    const bool listChanged = list != displays_;
    displays_ = std::move(list);
    if (mirroring != wasMirroring) {
        emit mirroringActiveChanged();
    }
    if (listChanged) {
        emit displaysChanged();
    }
    // Runs after the signals, and also when only the mirroring state changed.
    if (onChange_) {
        // A copy: the callback may cause another refresh that replaces displays_.
        const auto snapshot = displays_;
        onChange_(snapshot);
    }
}

// Nothing is read here; the list stays as it was until the timer fires and calls refreshNow().
void DisplayManager::scheduleRefresh() {
    debounce_->start(kSettle, false);
}

bool DisplayManager::refreshPending() const {
    return debounce_->isActive();
}

// Returns a copy, which stays valid when a later refresh replaces the list. No key and an unknown
// key both give an empty result.
std::optional<DisplayInfo> DisplayManager::display(const std::optional<std::string>& key) const {
    if (!key) {
        return std::nullopt;
    }
    auto it = std::find_if(displays_.begin(), displays_.end(),
                           [&](const DisplayInfo& d) { return d.persistentKey == *key; });
    if (it == displays_.end()) {
        return std::nullopt;
    }
    return *it;
}

std::optional<std::vector<platform::DisplayMode>> DisplayManager::allModes(std::uint32_t id) const {
    return services_->allModes(id);
}

std::optional<platform::DisplayMode> DisplayManager::currentMode(std::uint32_t id) const {
    return services_->currentMode(id);
}

// Modes that cannot be read also give false, so false does not prove that the display lacks a wide
// mode.
bool DisplayManager::hasWideMode(std::uint32_t id) const {
    auto modes = services_->allModes(id);
    return modes && wideModeCount(*modes) > 0;
}

}  // namespace ovistra
