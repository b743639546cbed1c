// A captured monitor converted to a side-by-side picture on another monitor, with the real X
// server, the real capture, the real depth model and real OpenGL.

#include <cstdlib>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>
#include <QWindow>

#include "engine/CaptureService.h"
#include "engine/DepthEstimator.h"
#include "engine/DepthLoop.h"
#include "engine/DepthPathLinks.h"
#include "engine/IngestHub.h"
#include "engine/OutputWindowController.h"
#include "engine/RenderLoop.h"
#include "engine/StereoRenderer.h"
#include "platform/ResourcePaths.h"
#include "platform/gl/GlStereoGpu.h"
#include "platform/opencv/OpenCvDepthModel.h"
#include "platform/x11/X11OutputWindowSystem.h"
#include "platform/x11/X11ScreenCapture.h"
#include "support/DepthNetworks.h"
#include "support/TestSupport.h"
#include "x11/X11TestDisplay.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using platform::x11::Reply;

constexpr int kSrcW = 1920;
constexpr int kSrcH = 1080;
constexpr int kOutX = 1920;
constexpr int kOutW = 3840;
constexpr int kEyeW = kOutW / 2;

// The test pattern: a 4 × 3 grid of coloured blocks, each with a black square near its top-left
// corner, so that every row of blocks has vertical edges a horizontal disparity moves.
struct Block {
    int x, y, w, h;
    std::uint32_t rgb;
};
std::vector<Block> patternBlocks() {
    const std::uint32_t colours[] = {0xE02020, 0x20C040, 0x2040E0, 0xE0D020, 0x20D0D0, 0xD020D0,
                                     0xF08010, 0x7030A0, 0x108070, 0x808080, 0xF0F0F0, 0x102060};
    std::vector<Block> blocks;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 4; ++col) {
            blocks.push_back({col * 480, row * 360, 480, 360, colours[row * 4 + col]});
        }
    }
    return blocks;
}

// A window of a test client showing the pattern: its background is a pixmap of the pattern,
// so the server repaints it by itself whenever it is exposed.
class PatternWindow {
public:
    PatternWindow(test::TestX& x, int originX, int originY) : x_(x) {
        xcb_connection_t* c = x.c();
        xcb_screen_t* screen = platform::x11::firstScreen(c);
        pixmap_ = xcb_generate_id(c);
        xcb_create_pixmap(c, screen->root_depth, pixmap_, screen->root, kSrcW, kSrcH);
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, pixmap_, 0, nullptr);
        auto fill = [&](int bx, int by, int bw, int bh, std::uint32_t rgb) {
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &rgb);
            const xcb_rectangle_t r{static_cast<std::int16_t>(bx), static_cast<std::int16_t>(by),
                                    static_cast<std::uint16_t>(bw), static_cast<std::uint16_t>(bh)};
            xcb_poly_fill_rectangle(c, pixmap_, gc, 1, &r);
        };
        for (const Block& b : patternBlocks()) {
            fill(b.x, b.y, b.w, b.h, b.rgb);
            fill(b.x + 60, b.y + 60, 80, 80, 0x000000);
        }
        xcb_free_gc(c, gc);

        window_ = xcb_generate_id(c);
        const std::uint32_t values[] = {pixmap_, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, screen->root,
                          static_cast<std::int16_t>(originX), static_cast<std::int16_t>(originY),
                          kSrcW, kSrcH, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, window_);
        Reply<xcb_get_input_focus_reply_t>(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    ~PatternWindow() {
        xcb_destroy_window(x_.c(), window_);
        xcb_free_pixmap(x_.c(), pixmap_);
        xcb_flush(x_.c());
    }

private:
    test::TestX& x_;
    xcb_window_t window_ = 0;
    xcb_pixmap_t pixmap_ = 0;
};

// What the screen shows in a rectangle of the root window.
QImage grabRoot(test::TestX& x, int gx, int gy, int gw, int gh) {
    QImage image(gw, gh, QImage::Format_RGB32);
    // In bands: one reply of the whole output would pass the server's request-size limit.
    constexpr int kBand = 120;
    for (int y = 0; y < gh; y += kBand) {
        const int h = std::min(kBand, gh - y);
        Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
            x.c(),
            xcb_get_image(x.c(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), static_cast<std::int16_t>(gx),
                          static_cast<std::int16_t>(gy + y), static_cast<std::uint16_t>(gw),
                          static_cast<std::uint16_t>(h), ~0u),
            nullptr));
        if (!reply) {
            return {};
        }
        const std::uint8_t* data = xcb_get_image_data(reply.get());
        for (int row = 0; row < h; ++row) {
            std::memcpy(image.scanLine(y + row), data + static_cast<std::size_t>(row) * gw * 4,
                        static_cast<std::size_t>(gw) * 4);
        }
    }
    return image;
}

bool near(QRgb a, std::uint32_t rgb, int tolerance) {
    return std::abs(qRed(a) - static_cast<int>((rgb >> 16) & 0xFF)) <= tolerance &&
           std::abs(qGreen(a) - static_cast<int>((rgb >> 8) & 0xFF)) <= tolerance &&
           std::abs(qBlue(a) - static_cast<int>(rgb & 0xFF)) <= tolerance;
}

// Both eyes show every block's colour at the block's centre, where no disparity of the warp
// reaches an edge.
int blocksShownInBothEyes(const QImage& output) {
    int shown = 0;
    for (const Block& b : patternBlocks()) {
        const int cx = b.x + b.w / 2 + 60;
        const int cy = b.y + b.h / 2 + 40;
        if (near(output.pixel(cx, cy), b.rgb, 24) &&
            near(output.pixel(kEyeW + cx, cy), b.rgb, 24)) {
            ++shown;
        }
    }
    return shown;
}

// Pixels of rows [y0, y1) where the left and the right eye differ clearly.
int eyeDifferences(const QImage& output, int y0, int y1) {
    int differ = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = 0; x < kEyeW; ++x) {
            const QRgb l = output.pixel(x, y);
            if (!near(output.pixel(kEyeW + x, y), (l & 0xFFFFFF), 40)) {
                ++differ;
            }
        }
    }
    return differ;
}

void save(const QImage& image, const std::string& name) {
    image.save(QString::fromStdString((test::outputDir() / name).string()));
}

// What a depth model is expected to do to the pair: the packaged prior's ground plane parts
// the eyes at the top and the bottom of the picture; a network with random weights only has to
// publish a map while the pair stays whole.
enum class DepthShape { groundPlane, any };

// The pattern captured from one monitor and shown side by side on another, first with the flat
// depth, then with the depth model in `modelFile`; screenshots are named after `name`.
void convertWith(const std::filesystem::path& modelFile, const std::string& name,
                 DepthShape shape) {
    test::TestMonitors monitors(
        {{"E2E-SRC", 0, 0, kSrcW, kSrcH}, {"E2E-OUT", kOutX, 0, kOutW, kSrcH}});
    test::TestX x;
    PatternWindow pattern(x, 0, 0);
    save(grabRoot(x, 0, 0, kSrcW, kSrcH), name + "-source.png");

    platform::Clock& clock = platform::Clock::system();
    std::string detail;
    auto created = StereoRenderer::create(clock, &platform::gl::GlStereoGpu::create, &detail);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<StereoRenderer>>(created)) << detail;
    std::shared_ptr<StereoRenderer> renderer =
        std::move(std::get<std::unique_ptr<StereoRenderer>>(created));
    renderer->setPresentEyeSize({kEyeW, kSrcH});

    auto hub = std::make_shared<IngestHub>();
    hub->setRenderer(renderer);
    auto screenCapture = platform::x11::makeX11ScreenCapture();
    CaptureService capture(*screenCapture, clock);
    capture.onFrame = [hub](const PixelBufferRef& frame) { hub->ingest(frame); };

    auto windowSystem = platform::x11::makeX11OutputWindowSystem();
    OutputWindowController output(*windowSystem);
    x.fill(kOutX, 0, kOutW, kSrcH, 0x808080);  // what lies below the window
    ASSERT_TRUE(output.show(QRect(kOutX, 0, kOutW, kSrcH), *renderer));
    ASSERT_TRUE(test::processEventsUntil([&] { return output.window()->isExposed(); }));
    EXPECT_EQ(output.drawableSize(), (platform::GpuSize{kOutW, kSrcH}));
    // Black before the first picture; clicks pass through to whatever lies below.
    const QImage before = grabRoot(x, kOutX, 0, kOutW, kSrcH);
    EXPECT_EQ(before.pixel(kOutW / 2, kSrcH / 2) & 0xFFFFFF, 0u);
    EXPECT_EQ(before.pixel(10, 10) & 0xFFFFFF, 0u);
    x.warpPointer(kOutX + 1000, 500);
    Reply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(x.c(), xcb_query_pointer(x.c(), x.root()), nullptr));
    ASSERT_TRUE(pointer);
    EXPECT_NE(pointer->child, static_cast<xcb_window_t>(output.window()->winId()));
    x.warpPointer(kOutX + kOutW - 1, kSrcH - 1);  // out of the way of the capture

    capture.start(monitors.id("E2E-SRC"), {}, 30, kEyeW, kSrcH);
    EXPECT_EQ(capture.captureWidth(), kSrcW);
    auto loop = std::make_unique<RenderLoop>(renderer, RenderLoop::Target::window(output.layer()),
                                             60.0, RenderLoop::frameRangeFor(60),
                                             RenderLoop::periodMsFor(60), clock);
    loop->start();

    // Flat depth (no model yet): everything lies on the screen plane, both eyes alike.
    QImage flat;
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            flat = grabRoot(x, kOutX, 0, kOutW, kSrcH);
            return blocksShownInBothEyes(flat) == 12;
        },
        60s))  // a bound, not a measure: software GL on a two-core machine is slow
        << "see " << name << "-flat.png";
    save(flat, name + "-flat.png");
    EXPECT_LT(eyeDifferences(flat, 0, kSrcH), kEyeW * kSrcH / 1000);

    // The generated model: the ground plane puts the top of the picture far behind the screen
    // plane and the bottom in front of it, so the eyes part there.
    auto estimator = DepthEstimator::load(modelFile, &platform::opencv::loadOpenCvDepthModel);
    linkDepthPath(estimator, renderer);
    hub->setEstimator(estimator);
    loop->setEstimator(estimator);
    DepthLoop depthLoop(estimator, [] {});
    depthLoop.start();

    QImage converted;
    const bool parted = test::processEventsUntil(
        [&] {
            converted = grabRoot(x, kOutX, 0, kOutW, kSrcH);
            if (shape == DepthShape::any) {
                return estimator->latest().generation > 0 && blocksShownInBothEyes(converted) == 12;
            }
            return estimator->latest().generation > 0 && eyeDifferences(converted, 0, 300) > 2000;
        },
        60s);
    save(converted, name + "-model.png");
    EXPECT_TRUE(parted) << "see " << name << "-model.png";
    if (shape == DepthShape::groundPlane) {
        EXPECT_GT(eyeDifferences(converted, kSrcH - 300, kSrcH), 2000);
    }
    EXPECT_EQ(blocksShownInBothEyes(converted), 12);

    loop->stop();
    depthLoop.stop();
    EXPECT_TRUE(depthLoop.joinStopped(2000ms));
    capture.stop();
    output.close();
    EXPECT_GT(renderer->takeCounters().fresh, 0);
}

TEST(EndToEndConversion, APatternOnTheSourceBecomesASideBySidePairOnTheOutput) {
    convertWith(platform::resourcePath("models/DepthCoreF16Fast.onnx"), "e2e",
                DepthShape::groundPlane);
}

// A ViT/DPT network as its authors export it, prepared by the script, drives the pair.
TEST(EndToEndConversion, APreparedPublicNetworkDrivesTheSideBySidePair) {
    test::TempDir dir;
    const auto prepared = dir.path() / "DepthCoreF16Fast.onnx";
    const auto run = test::prepareNetwork("vit-dpt-op16", prepared);
    ASSERT_EQ(run.status, 0) << run.output;
    convertWith(prepared, "e2e-user-network", DepthShape::any);
}

}  // namespace
}  // namespace ovistra
