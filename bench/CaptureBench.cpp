#include <chrono>
#include <string>

#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include "engine/FrameScaler.h"
#include "engine/PixelBuffer.h"
#include "platform/x11/X11CaptureSource.h"
#include "platform/x11/X11Monitors.h"
#include "platform/x11/X11ScreenCapture.h"

namespace {

using namespace ovistra;
using Clock = std::chrono::steady_clock;

// Capture cost of one 1920x1080 frame (grab, change check, pointer, copy into a pooled frame) as
// a ratio to a bare xcb_shm_get_image of the same rectangle, both measured in the same run on the
// same server (target: 1.3 or below). Needs an X display with a monitor of at least 1920x1080.
void BM_CaptureCostRatio(benchmark::State& state) {
    std::string error;
    auto capture = platform::x11::makeX11ScreenCapture();
    const auto displays = capture->displays(&error);
    const platform::CaptureDisplay* display = nullptr;
    for (const auto& d : displays) {
        if (d.width == 1920 && d.height == 1080) {
            display = &d;
            break;
        }
    }
    if (!display) {
        state.SkipWithError("needs an X display with a 1920x1080 monitor");
        return;
    }
    auto source = capture->openSource(display->id, &error);
    auto bare = platform::x11::connectToDisplay(&error);
    if (!source || !bare) {
        state.SkipWithError(error.c_str());
        return;
    }
    xcb_connection_t* c = bare.get();
    const xcb_window_t root = platform::x11::firstScreen(c)->root;
    platform::x11::ShmSegment shm;
    if (!shm.create(c, 1920u * 1080u * 4u, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Every frame is made to change (one pixel drawn in the rectangle), so the capture path
    // does all its work; the bare path gets the same drawing.
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, root, 0, nullptr);
    std::uint32_t colour = 0;
    auto touch = [&] {
        ++colour;
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t r{static_cast<std::int16_t>(display->x + 5),
                                static_cast<std::int16_t>(display->y + 5), 1, 1};
        xcb_poly_fill_rectangle(c, root, gc, 1, &r);
        xcb_flush(c);
    };
    auto pool = PixelBufferPool::create(1920, 1080, 2);
    double bareSeconds = 0;
    double captureSeconds = 0;
    for (auto _ : state) {
        touch();
        auto t0 = Clock::now();
        platform::x11::Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, root, static_cast<std::int16_t>(display->x),
                              static_cast<std::int16_t>(display->y), 1920, 1080, ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, shm.seg(), 0),
            nullptr));
        benchmark::DoNotOptimize(reply.get());
        bareSeconds += std::chrono::duration<double>(Clock::now() - t0).count();

        touch();
        t0 = Clock::now();
        const platform::GrabResult grab = source->grab();
        if (grab.kind == platform::GrabResult::Kind::frame) {
            auto buffer = pool->acquire();
            FrameScaler::scale(grab.data, grab.width, grab.height, grab.bytesPerRow, *buffer);
            if (grab.cursor) {
                FrameScaler::drawCursor(*grab.cursor, 1.0, 1.0, *buffer);
            }
            benchmark::DoNotOptimize(buffer->bytes.data());
        }
        captureSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bare_ms"] = bareSeconds / n * 1000.0;
    state.counters["capture_ms"] = captureSeconds / n * 1000.0;
    state.counters["ratio"] = bareSeconds > 0 ? captureSeconds / bareSeconds : 0;
}
BENCHMARK(BM_CaptureCostRatio)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
