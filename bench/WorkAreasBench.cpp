#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <ctime>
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
    }
    ~OtherProgram() { xcb_disconnect(c_); }
    bool ok() const { return xcb_connection_has_error(c_) == 0; }

    xcb_window_t map(std::int16_t x, std::int16_t y) {
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, x, y, 40, 30, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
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
};

// What another program's window costs the work areas on a desk of `range(0)` other windows:
// each iteration maps a window they have not seen, then hides and destroys it (a dialog, a
// menu, a tooltip). The time is the CPU the GUI thread spends taking those events in
// and reading what they name, per window; `requests` is what that asked of the server.
void BM_WorkAreasOtherWindow(benchmark::State& state) {
    bench::application();
    OtherProgram other;
    if (!other.ok()) {
        state.SkipWithError("needs an X display (scripts/run-bench.sh starts one)");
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

}  // namespace
