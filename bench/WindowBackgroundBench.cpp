#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include "PairedTimes.h"
#include "platform/x11/X11WindowBackground.h"

namespace {

using namespace ovistra;
using Clock = std::chrono::steady_clock;

// A mapped window of depth 24 on the benchmark's X server, as large as the picture it gets.
struct BenchWindow {
    BenchWindow(int width, int height) : c(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(c) != 0) {
            return;
        }
        const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        if (screen->root_depth != 24) {
            return;
        }
        window = xcb_generate_id(c);
        const std::uint32_t values[] = {0x000000, XCB_GRAVITY_NORTH_WEST, 1};
        xcb_create_window(c, 24, window, screen->root, 0, 0, static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        xcb_map_window(c, window);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    ~BenchWindow() { xcb_disconnect(c); }
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;

    xcb_connection_t* c;
    xcb_window_t window = 0;
};

// Another client that reads a panel-sized part of the screen back without pause on a thread and
// connection of its own, as a screen recorder or the panel's own transition test does: the server
// then serves it between the requests of the picture and each of their round trips waits.
class ScreenReader {
public:
    ScreenReader() : thread_([this] { run(); }) {}
    ~ScreenReader() {
        stop_ = true;
        thread_.join();
    }
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

private:
    void run() {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        while (!stop_ && xcb_connection_has_error(c) == 0) {
            std::free(xcb_get_image_reply(
                c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, 1580, 851, ~0u),
                nullptr));
        }
        xcb_disconnect(c);
    }

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The panel's settled picture at 1x (1580x851) or 2x (3160x1702): a gradient, opaque BGRA.
std::vector<std::uint8_t> panelPicture(int width, int height) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* d = &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
            d[0] = static_cast<std::uint8_t>(x);
            d[1] = static_cast<std::uint8_t>(y);
            d[2] = static_cast<std::uint8_t>(x + y);
            d[3] = 0xff;
        }
    }
    return bytes;
}

// One picture made the window's background, as the panel does before the window grows: the
// upload and the wait for the server's answer, on the GUI thread. Arguments: the scale (1 or 2),
// the transfer (-1: the shared segment; else the most one PutImage band carries in KiB, 0 for only
// the server's maximum request length) and whether another client reads the screen meanwhile
// (ScreenReader).
// `median_ms` is what one picture costs (a preempted iteration moves a mean far more), `first_ms`
// what the first one did.
void BM_WindowBackgroundPicture(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    const int width = 1580 * scale, height = 851 * scale;
    platform::x11::PictureTransfer transfer;
    transfer.sharedMemory = state.range(1) < 0;
    if (state.range(1) >= 0) {
        transfer.bandBytes = state.range(1) == 0 ? std::numeric_limits<std::size_t>::max()
                                                 : static_cast<std::size_t>(state.range(1)) * 1024;
    }
    BenchWindow w(width, height);
    const std::unique_ptr<ScreenReader> reader =
        state.range(2) != 0 ? std::make_unique<ScreenReader>() : nullptr;
    if (w.window == 0) {
        state.SkipWithError("needs an X server with a depth-24 root (scripts/run-bench.sh)");
        return;
    }
    const auto background = platform::x11::createX11WindowBackground(nullptr, transfer);
    const std::vector<std::uint8_t> bytes = panelPicture(width, height);
    const platform::BgraView view{bytes.data(), width, height, width * 4};
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!background->setPicture(w.window, view)) {
            state.SkipWithError("the server refused the picture");
            return;
        }
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.counters["median_ms"] = bench::PairedTimes::median(times);
    // The window's first picture also makes the shared segment.
    state.counters["first_ms"] = times.empty() ? 0 : times.front();
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_WindowBackgroundPicture)
    ->ArgNames({"scale", "band_KiB", "reader"})
    ->ArgsProduct({{1, 2}, {-1, 64, 256, 1024, 4096, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace
