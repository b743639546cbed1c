#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/IngestHub.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDisplayServices.h"
#include "fakes/FakeGlobalHotkeys.h"
#include "fakes/FakeProcessStats.h"
#include "fakes/FakeStereoGpu.h"
#include "fakes/InMemorySettingsStore.h"
#include "session/AppState.h"

namespace ovistra::test {

// An AppState over scripted displays, a renderer on a recording GPU, in-memory hotkeys and
// process figures, with every request to the windows above it counted.
struct SessionHarness {
    using Machine = std::function<void(fakes::FakeDisplayServices&)>;

    struct Options {
        bool renderer = true;
        bool captureAccess = true;
        bool herdTrusted = true;
        platform::InputInjectionSupport inputInjection = platform::InputInjectionSupport::available;
        bool hub = false;  // a real frame hub, in `hub`
    };

    SessionHarness() = default;
    ~SessionHarness();

    void build(const Machine& machine, Options options);
    void build(const Machine& machine) { build(machine, Options{}); }
    // A change of the arrangement, as the system reports it, once the display list settled.
    void change(const std::function<void(fakes::FakeDisplayServices&)>& edit);
    // Runs what the event loop and the clock have due now.
    void settle();
    // Renders one picture on the recording GPU and returns the message drawn over it, as
    // premultiplied BGRA rows, when a message is newer than the last one this returned.
    std::optional<std::vector<std::uint8_t>> newMessageOnGlasses();

    fakes::FakeClock clock;
    fakes::InMemorySettingsStore store;
    fakes::FakeDisplayServices* displays = nullptr;
    fakes::FakeGlobalHotkeys* keys = nullptr;
    std::shared_ptr<fakes::FakeProcessStats> process = std::make_shared<fakes::FakeProcessStats>();
    std::shared_ptr<IngestHub> hub;
    fakes::FakeStereoGpu* gpu = nullptr;      // the renderer's, when there is one
    std::vector<DepthQuality> modelRequests;  // the quality of each depth-model load
    int checksShown = 0;             // openings of the 3D-mode check (a start that got that far)
    std::vector<bool> closedChecks;  // the `proceed` of each close of the 3D-mode check
    int launchReminders = 0;
    int beeps = 0;
    std::unique_ptr<AppState> app;

private:
    std::uint64_t framesShown_ = 0;
    std::uint64_t lastMessageGen_ = 0;
};

// Displays of the scripted machines; ids count from 1 in the order of adding.
void laptop(fakes::FakeDisplayServices& s);
fakes::FakeDisplayServices::Display& glasses(fakes::FakeDisplayServices& s,
                                             const std::string& name = "XREAL Air 2");
// Puts glasses into their wide 3D mode (or back out of it).
void setWideMode(fakes::FakeDisplayServices::Display& d, bool wide);
void monitor(fakes::FakeDisplayServices& s);
fakes::FakeDisplayServices::Display* findByName(fakes::FakeDisplayServices& s,
                                                const std::string& name);

inline const QString kLaptopKey = "0-0-0-Built-in Retina";
inline const QString kGlassesKey = "0-0-0-XREAL Air 2";
inline const QString kMonitorKey = "0-0-0-DELL U2720Q";

}  // namespace ovistra::test
