#include <QCoreApplication>

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include "BenchApplication.h"
#include "fakes/FakeClock.h"
#include "platform/x11/X11WorkAreas.h"
#include "platform/x11/XcbReply.h"

namespace {

using namespace ovistra;

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Another program on the bench server: its own connection and its windows on the root.
class OtherProgram {
public:
    OtherProgram() : c_(xcb_connect(nullptr, nullptr)) {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const char name[] = "_NET_WM_STRUT_PARTIAL";
        platform::x11::Reply<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, sizeof name - 1, name), nullptr));
        strutPartial_ = atom ? atom->atom : XCB_NONE;
    }
    ~OtherProgram() { xcb_disconnect(c_); }
    bool ok() const { return xcb_connection_has_error(c_) == 0; }

    // A dock when `topStrut` is not 0: it reserves that many rows along the whole top edge.
    xcb_window_t map(std::int16_t x, std::int16_t y, std::uint32_t topStrut = 0) {
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, x, y, 40, 30, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
        if (topStrut != 0) {
            const std::array<std::uint32_t, 12> strut{0, 0, topStrut, 0, 0, 0, 0, 0, 0, 5759};
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, strutPartial_, XCB_ATOM_CARDINAL, 32,
                                12, strut.data());
        }
        xcb_map_window(c_, w);
        return w;
    }
    void hideAndDestroy(xcb_window_t w) {
        xcb_unmap_window(c_, w);
        xcb_destroy_window(c_, w);
        xcb_flush(c_);
    }
    // All it asked is done, and the events of it are on their way to every other client.
    void sync() {
        platform::x11::Reply<xcb_get_input_focus_reply_t>(
            xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

private:
    xcb_connection_t* c_;
    xcb_screen_t* screen_ = nullptr;
    xcb_atom_t strutPartial_ = XCB_NONE;
};

// The Qt application is made (the work areas' events come through its loop); false, with the
// benchmark marked failed, without an X server.
bool ready(benchmark::State& state, const OtherProgram& other) {
    bench::application();
    if (!other.ok()) {
        state.SkipWithError("needs an X display (scripts/run-bench.sh starts one)");
    }
    return other.ok();
}

// What another program's window costs the work areas on a desk of `range(0)` other windows:
// each iteration maps a window they have not seen, then hides and destroys it (a dialog, a
// menu, a tooltip). The time is the CPU the GUI thread spends taking those events in
// and reading what they name, per window; `requests` is what that asked of the server.
void BM_WorkAreasOtherWindow(benchmark::State& state) {
    OtherProgram other;
    if (!ready(state, other)) {
        return;
    }
    std::vector<xcb_window_t> desk;
    for (int i = 0; i < state.range(0); ++i) {
        desk.push_back(other.map(static_cast<std::int16_t>(i * 7 % 1800),
                                 static_cast<std::int16_t>(i * 13 % 1000)));
    }
    other.sync();
    fakes::FakeClock clock;
    auto areas = platform::x11::createX11WorkAreas(nullptr, clock);
    areas->workArea({0, 0, 1920, 1080});  // the whole desk, read once
    QCoreApplication::processEvents();
    clock.advance(std::chrono::seconds(1));

    std::uint64_t requests = 0;
    for (auto _ : state) {
        const xcb_window_t w = other.map(900, 500);
        other.sync();
        const std::uint64_t before = areas->requestsSent();
        const double start = threadCpuSeconds();
        // Until the new window has been read; the events of the one before came ahead of it.
        do {
            if (clock.activeTimers() > 0) {
                clock.advance(std::chrono::seconds(1));
            } else {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
        } while (areas->requestsSent() == before);
        state.SetIterationTime(threadCpuSeconds() - start);
        requests += areas->requestsSent() - before;
        other.hideAndDestroy(w);
    }
    state.counters["requests"] =
        benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kAvgIterations);
    for (const xcb_window_t w : desk) {
        other.hideAndDestroy(w);
    }
}
BENCHMARK(BM_WorkAreasOtherWindow)
    ->Arg(150)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The burst of the field report: another program maps 500 docks one after the other, the last
// one reserving the most, while the work areas take in the events as they come (on the real
// clock: the gathering is part of what is measured). The time is the CPU the GUI thread spends
// until the work area it gives is the one beside all of them; `requests` is what that asked of
// the server.
void BM_WorkAreasDockBurst(benchmark::State& state) {
    OtherProgram other;
    if (!ready(state, other)) {
        return;
    }
    constexpr int kDocks = 500;
    constexpr platform::DisplayRect kMonitor{0, 0, 1920, 1080};
    auto areas = platform::x11::createX11WorkAreas(nullptr);
    platform::DisplayRect seen = areas->workArea(kMonitor);
    areas->setChangedCallback([&] { seen = areas->workArea(kMonitor); });
    const auto until = [&](const platform::DisplayRect& area) {
        while (seen != area) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    };
    std::uint64_t requests = 0;
    for (auto _ : state) {
        std::vector<xcb_window_t> docks;
        const std::uint64_t before = areas->requestsSent();
        const double start = threadCpuSeconds();
        std::thread burst([&] {
            for (int i = 1; i <= kDocks; ++i) {
                docks.push_back(
                    other.map(static_cast<std::int16_t>(i), 0, static_cast<std::uint32_t>(i)));
                other.sync();
            }
        });
        until({0, kDocks, 1920, 1080 - kDocks});
        state.SetIterationTime(threadCpuSeconds() - start);
        requests += areas->requestsSent() - before;
        burst.join();
        for (const xcb_window_t w : docks) {
            other.hideAndDestroy(w);
        }
        until(kMonitor);
    }
    state.counters["requests"] =
        benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WorkAreasDockBurst)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
