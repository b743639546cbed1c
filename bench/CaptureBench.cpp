#include <chrono>
#include <string>
#include <variant>

#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "GlBench.h"
#include "PairedTimes.h"
#include "engine/FrameGrabber.h"
#include "engine/FrameScaler.h"
#include "engine/IngestHub.h"
#include "engine/PixelBuffer.h"
#include "engine/StereoRenderer.h"
#include "platform/x11/X11CaptureSource.h"
#include "platform/x11/X11Monitors.h"
#include "platform/x11/X11ScreenCapture.h"

namespace {

using namespace ovistra;
using Clock = std::chrono::steady_clock;

// A monitor of the bench server, a source over it and a second, bare connection that draws into
// it and grabs it the plain way.
struct BenchScreen {
    std::unique_ptr<platform::ScreenCapture> capture = platform::x11::makeX11ScreenCapture();
    platform::x11::ConnectionPtr bare;
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_gcontext_t gc = 0;
    platform::CaptureDisplay display;
    std::uint32_t colour = 0;

    // Empty error: ready. Looks for a monitor of exactly width x height.
    std::string open(int width, int height) {
        std::string error;
        bool found = false;
        for (const auto& d : capture->displays(&error)) {
            if (d.width == width && d.height == height) {
                display = d;
                found = true;
                break;
            }
        }
        if (!found) {
            return "needs an X display with a " + std::to_string(width) + "x" +
                   std::to_string(height) + " monitor (scripts/run-bench.sh makes one)";
        }
        bare = platform::x11::connectToDisplay(&error);
        if (!bare) {
            return error;
        }
        c = bare.get();
        root = platform::x11::firstScreen(c)->root;
        gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, root, 0, nullptr);
        return {};
    }
    std::unique_ptr<platform::CaptureSource> source() {
        std::string error;
        return capture->openSource(display.id, &error);
    }
    // One changed pixel block in the monitor, drawn and waited for, so the next grab has work.
    void touch(int size = 1) {
        ++colour;
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t r{static_cast<std::int16_t>(display.x + 5),
                                static_cast<std::int16_t>(display.y + 5),
                                static_cast<std::uint16_t>(size), static_cast<std::uint16_t>(size)};
        xcb_poly_fill_rectangle(c, root, gc, 1, &r);
        platform::x11::Reply<xcb_get_input_focus_reply_t>(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    ~BenchScreen() {
        if (c != nullptr) {
            xcb_free_gc(c, gc);
            xcb_flush(c);
        }
    }
};

// A grab that did not deliver a new frame makes the figure meaningless (a skipped grab costs
// nothing): the benchmark fails instead of reporting it.
bool grabbedFrame(benchmark::State& state, const FrameGrabber::Outcome& outcome) {
    if (outcome.kind == platform::GrabResult::Kind::frame && outcome.frame) {
        return true;
    }
    const char* why = outcome.kind == platform::GrabResult::Kind::unchanged ? "unchanged"
                      : outcome.kind == platform::GrabResult::Kind::skipped ? "skipped"
                      : outcome.kind == platform::GrabResult::Kind::lost    ? "lost"
                                                                            : "no free frame";
    state.SkipWithError((std::string("a grab delivered no new frame (") + why +
                         "): is a window covering the source monitor?")
                            .c_str());
    return false;
}

constexpr int kCaptureWarmup = 5;
// Software GL: a picture takes seconds and the first ones compile shader variants, so the GL
// benchmarks warm up untimed and then time a fixed count (a time budget would time one or two).
constexpr int kGlWarmup = 2;
constexpr int kGlIterations = 6;

// Capture cost of one frame of the monitor (change check, pointer, grab into a pooled frame and,
// when scaled, the resample) as a ratio to a bare xcb_shm_get_image of the same rectangle, both
// measured in the same run on the same server, alternating. Args: monitor width and height,
// frame width and height (the frame smaller than the monitor: the scaled path).
void BM_CaptureCostRatio(benchmark::State& state) {
    const int sw = static_cast<int>(state.range(0)), sh = static_cast<int>(state.range(1));
    const int fw = static_cast<int>(state.range(2)), fh = static_cast<int>(state.range(3));
    BenchScreen screen;
    if (const std::string error = screen.open(sw, sh); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto source = screen.source();
    std::string error;
    auto attachments = std::make_shared<platform::x11::ShmAttachments>(screen.c);
    platform::x11::ShmSegment shm;
    if (!source || !shm.create(attachments, static_cast<std::size_t>(sw) * sh * 4u, &error)) {
        state.SkipWithError(source ? error.c_str() : "cannot open the capture source");
        return;
    }
    const bool fullSize = fw == sw && fh == sh;
    // As many frames as a capture stream keeps in flight.
    FrameGrabber grabber(std::move(source), fw, fh, StereoRenderer::kRingSize + 4, fullSize);
    xcb_connection_t* c = screen.c;
    const auto bareGrab = [&] {
        platform::x11::Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, screen.root, static_cast<std::int16_t>(screen.display.x),
                              static_cast<std::int16_t>(screen.display.y),
                              static_cast<std::uint16_t>(sw), static_cast<std::uint16_t>(sh), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, shm.seg(), 0),
            nullptr));
        benchmark::DoNotOptimize(reply.get());
        return reply.get() != nullptr;
    };
    // Untimed: the first grabs attach memory, fill the pool and fault its pages in.
    for (int i = 0; i < kCaptureWarmup; ++i) {
        screen.touch();
        (void)bareGrab();
        screen.touch();
        if (!grabbedFrame(state, grabber.grab())) {
            return;
        }
    }
    // Every frame is made to change (one pixel drawn in the rectangle), so the capture path
    // does all its work; the bare path gets the same drawing.
    bench::PairedTimes times;
    std::int64_t frames = 0;
    for (auto _ : state) {
        screen.touch();
        auto t0 = Clock::now();
        const bool bareOk = bareGrab();
        const auto bare = Clock::now() - t0;

        screen.touch();
        t0 = Clock::now();
        FrameGrabber::Outcome outcome = grabber.grab();
        benchmark::DoNotOptimize(outcome.frame.get());
        times.add(Clock::now() - t0, bare);
        if (!bareOk) {
            state.SkipWithError("the bare xcb_shm_get_image failed");
            break;
        }
        if (!grabbedFrame(state, outcome)) {
            break;
        }
        ++frames;
    }
    shm.release();
    attachments->close();
    state.counters["frames"] = static_cast<double>(frames);
    times.report(state, "capture_ms", "bare_ms");
}
BENCHMARK(BM_CaptureCostRatio)
    ->ArgNames({"src_w", "src_h", "w", "h"})
    ->Args({1920, 1080, 1920, 1080})
    ->Args({3840, 2160, 1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

std::shared_ptr<PixelBuffer> texturedFrame(int w, int h) {
    auto b = std::make_shared<PixelBuffer>(w, h);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(b->row(y));
        for (int x = 0; x < w; ++x) {
            // the window system's fourth byte is undefined: a screen gives 0 there
            row[x] = ((static_cast<std::uint32_t>(x / 3) * 2654435761u) ^
                      (static_cast<std::uint32_t>(y) * 40503u)) &
                     0x00ffffffu;
        }
    }
    return b;
}

// The scaled capture path's own step: a grabbed 3840x2160 picture resampled into a 1920x1080
// frame (FrameScaler::scale), against cv::resize(INTER_AREA) of the same picture into a frame of
// the same size, in the same run, alternating (target: 1.1 or below). No X server needed.
void BM_ScaledFrameRatio(benchmark::State& state) {
    const int sw = static_cast<int>(state.range(0)), sh = static_cast<int>(state.range(1));
    const int fw = static_cast<int>(state.range(2)), fh = static_cast<int>(state.range(3));
    const std::shared_ptr<PixelBuffer> source = texturedFrame(sw, sh);
    PixelBuffer ours(fw, fh), theirs(fw, fh);
    const cv::Mat in(sh, sw, CV_8UC4, source->bytes().data(),
                     static_cast<std::size_t>(source->bytesPerRow));
    cv::Mat out(fh, fw, CV_8UC4, theirs.bytes().data(),
                static_cast<std::size_t>(theirs.bytesPerRow));
    const auto scale = [&] {
        FrameScaler::scale(source->bytes().data(), sw, sh, source->bytesPerRow, ours);
    };
    const auto reference = [&] { cv::resize(in, out, out.size(), 0, 0, cv::INTER_AREA); };
    for (int i = 0; i < 3; ++i) {
        scale();
        reference();
    }
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        scale();
        const auto t1 = Clock::now();
        reference();
        times.add(t1 - t0, Clock::now() - t1);
        benchmark::DoNotOptimize(ours.bytes().data());
        benchmark::DoNotOptimize(theirs.bytes().data());
    }
    times.report(state, "scale_ms", "cv_area_ms");
}
BENCHMARK(BM_ScaledFrameRatio)
    ->ArgNames({"src_w", "src_h", "w", "h"})
    ->Args({3840, 2160, 1920, 1080})
    ->Args({2560, 1600, 2304, 1440})
    ->Args({3840, 2160, 1000, 562})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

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
    std::unique_ptr<StereoRenderer> made;
    platform::gl::GlStereoGpu* gl = nullptr;
    if (const std::string failed = bench::makeGlRenderer(made, gl); !failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    std::shared_ptr<StereoRenderer> renderer = std::move(made);
    renderer->setPresentEyeSize({1920, 1080});
    IngestHub hub;
    hub.setRenderer(renderer);

    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(
        c, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(display->x + 1920),
        static_cast<std::int16_t>(display->y), 3840, 1080, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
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
    // A 64 x 64 block of the source in a new colour, drawn and waited for.
    const auto changeSource = [&] {
        ++colour;
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t r{static_cast<std::int16_t>(display->x + 5),
                                static_cast<std::int16_t>(display->y + 5), 64, 64};
        xcb_poly_fill_rectangle(c, screen->root, gc, 1, &r);
        platform::x11::Reply<xcb_get_input_focus_reply_t>(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    };
    const auto picture = [&](double* seconds) {
        changeSource();

        const auto t0 = Clock::now();
        FrameGrabber::Outcome outcome = grabber.grab();
        if (!grabbedFrame(state, outcome)) {
            return false;
        }
        hub.ingest(PixelBufferRef(std::move(outcome.frame)));
        const bool shown = renderer->render(nullptr, 0, {}, *surface);
        if (seconds != nullptr) {
            *seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        }
        if (!shown) {
            state.SkipWithError("a changed frame was not presented");
        }
        return shown;
    };
    // Untimed: every frame of the pool grabbed and read once while all are held (a frame is
    // shared memory the process maps page by page on its first read), then the first pictures
    // compile the shaders' variants and size every buffer.
    {
        std::vector<std::shared_ptr<PixelBuffer>> held;
        for (int i = 0; i < StereoRenderer::kRingSize + 4; ++i) {
            changeSource();
            FrameGrabber::Outcome outcome = grabber.grab();
            if (outcome.frame) {
                std::uint64_t sum = 0;
                for (std::uint8_t byte : outcome.frame->bytes()) {
                    sum += byte;
                }
                benchmark::DoNotOptimize(sum);
                held.push_back(std::move(outcome.frame));
            }
        }
    }
    bool ok = true;
    for (int i = 0; i < kGlWarmup && ok; ++i) {
        ok = picture(nullptr);
    }
    double seconds = 0;
    std::int64_t pictures = 0;
    for (auto _ : state) {
        if (!ok || !(ok = picture(&seconds))) {
            break;
        }
        ++pictures;
    }
    // The same pictures again with every pass timed: the window path's own table (present =
    // the blit into the window and the swap).
    if (ok) {
        (void)gl->takePassTimes();
        gl->setPassTiming(true);
        int timed = 0;
        for (; timed < 2 && picture(nullptr); ++timed) {
        }
        gl->setPassTiming(false);
        bench::reportPasses(state, gl->takePassTimes(), timed,
                            "Window path passes, 1920x1080 frame -> 3840x1080 window");
    }
    state.counters["pictures"] = static_cast<double>(pictures);
    state.counters["grab_to_swap_ms"] =
        seconds / static_cast<double>(std::max<std::int64_t>(pictures, 1)) * 1000.0;
    surface.reset();
    renderer->finishRenderThread();
    xcb_free_gc(c, gc);
    xcb_destroy_window(c, window);
    xcb_flush(c);
}
BENCHMARK(BM_GrabToSwapLatency)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kGlIterations)
    ->UseRealTime();

}  // namespace
