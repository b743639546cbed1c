#include <chrono>
#include <string>
#include <variant>

#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include "engine/FrameGrabber.h"
#include "engine/IngestHub.h"
#include "engine/PixelBuffer.h"
#include "engine/StereoRenderer.h"
#include "platform/x11/X11CaptureSource.h"
#include "platform/x11/X11Monitors.h"
#include "platform/x11/X11ScreenCapture.h"

namespace {

using namespace ovistra;
using Clock = std::chrono::steady_clock;

// Capture cost of one 1920x1080 frame (change check, pointer, grab into a pooled frame) as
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
    // As many frames as a capture stream keeps in flight.
    FrameGrabber grabber(std::move(source), 1920, 1080, StereoRenderer::kRingSize + 4, true);
    xcb_connection_t* c = bare.get();
    const xcb_window_t root = platform::x11::firstScreen(c)->root;
    auto attachments = std::make_shared<platform::x11::ShmAttachments>(c);
    platform::x11::ShmSegment shm;
    if (!shm.create(attachments, 1920u * 1080u * 4u, &error)) {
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
        FrameGrabber::Outcome outcome = grabber.grab();
        benchmark::DoNotOptimize(outcome.frame.get());
        outcome.frame.reset();
        captureSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    shm.release();
    attachments->close();
    const double n = static_cast<double>(state.iterations());
    state.counters["bare_ms"] = bareSeconds / n * 1000.0;
    state.counters["capture_ms"] = captureSeconds / n * 1000.0;
    state.counters["ratio"] = bareSeconds > 0 ? captureSeconds / bareSeconds : 0;
}
BENCHMARK(BM_CaptureCostRatio)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// End-to-end latency of one changed 1920x1080 frame from the grab to the swap of the output
// window: grab into a pooled frame with the pointer, numbering through the frame hub, the
// upload and both eye warps (flat depth) into a 3840x1080 window, and the swap. The waits of the
// pacing (capture interval, render tick) come on top: on average half a period of each. Under
// Xvfb with Mesa's software renderer a tracking figure only. Needs an X display with a
// 1920x1080 monitor and 3840 pixels of screen to its right for the window.
void BM_GrabToSwapLatency(benchmark::State& state) {
    std::string error;
    auto capture = platform::x11::makeX11ScreenCapture();
    const auto displays = capture->displays(&error);
    auto bare = platform::x11::connectToDisplay(&error);
    if (!bare) {
        state.SkipWithError(error.c_str());
        return;
    }
    xcb_connection_t* c = bare.get();
    xcb_screen_t* screen = platform::x11::firstScreen(c);
    const platform::CaptureDisplay* display = nullptr;
    for (const auto& d : displays) {
        if (d.width == 1920 && d.height == 1080 && d.x + 1920 + 3840 <= screen->width_in_pixels) {
            display = &d;
            break;
        }
    }
    if (!display) {
        state.SkipWithError("needs a 1920x1080 monitor with 3840 pixels of screen to its right");
        return;
    }
    auto source = capture->openSource(display->id, &error);
    if (!source) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto made = StereoRenderer::create(platform::Clock::system(), &error);
    if (!std::holds_alternative<std::unique_ptr<StereoRenderer>>(made)) {
        state.SkipWithError(("no OpenGL 4.3 renderer: " + error).c_str());
        return;
    }
    std::shared_ptr<StereoRenderer> renderer =
        std::move(std::get<std::unique_ptr<StereoRenderer>>(made));
    renderer->setPresentEyeSize({1920, 1080});
    IngestHub hub;
    hub.setRenderer(renderer);

    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root,
                      static_cast<std::int16_t>(display->x + 1920), static_cast<std::int16_t>(display->y),
                      3840, 1080, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, window);
    platform::x11::Reply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    auto surface = renderer->createWindowSurface(window);
    if (!surface) {
        state.SkipWithError("no window surface");
        xcb_destroy_window(c, window);
        return;
    }

    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, screen->root, 0, nullptr);
    std::uint32_t colour = 0;
    // The renderer's ring keeps the newest frames: the pool must outnumber it.
    FrameGrabber grabber(std::move(source), 1920, 1080, StereoRenderer::kRingSize + 4, true);
    double seconds = 0;
    for (auto _ : state) {
        ++colour;
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t r{static_cast<std::int16_t>(display->x + 5),
                                static_cast<std::int16_t>(display->y + 5), 64, 64};
        xcb_poly_fill_rectangle(c, screen->root, gc, 1, &r);
        platform::x11::Reply<xcb_get_input_focus_reply_t>(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

        const auto t0 = Clock::now();
        FrameGrabber::Outcome outcome = grabber.grab();
        if (outcome.frame) {
            hub.ingest(PixelBufferRef(std::move(outcome.frame)));
            benchmark::DoNotOptimize(renderer->render(nullptr, 0, {}, *surface));
        }
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    state.counters["grab_to_swap_ms"] = seconds / static_cast<double>(state.iterations()) * 1000.0;
    surface.reset();
    renderer->finishRenderThread();
    xcb_free_gc(c, gc);
    xcb_destroy_window(c, window);
    xcb_flush(c);
}
BENCHMARK(BM_GrabToSwapLatency)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
