#include <algorithm>
#include <mutex>

#include <QImage>
#include <gtest/gtest.h>

#include "engine/CaptureService.h"
#include "platform/qt/SystemClock.h"
#include "platform/x11/X11ScreenCapture.h"
#include "support/TestSupport.h"
#include "x11/X11TestDisplay.h"

namespace ovistra {
namespace {

using platform::GrabResult;
using namespace std::chrono_literals;

// A 1920x1080 source and a 3840x1080 output beside it, as glasses in their wide mode.
class X11ScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(x.screenWidth(), 5760) << "the test X server must be 5760x1080 or larger";
        x.warpPointer(5000, 500);  // out of the source's way
        x.fill(0, 0, 5760, 1080, 0x000000);
    }

    test::TestX x;
    test::TestMonitors monitors{{{"OVT-SRC", 0, 0, 1920, 1080}, {"OVT-OUT", 1920, 0, 3840, 1080}}};
    std::unique_ptr<platform::ScreenCapture> capture = platform::x11::makeX11ScreenCapture();
};

std::uint32_t pixel(const GrabResult& g, int px, int py) {
    return *reinterpret_cast<const std::uint32_t*>(g.data + py * g.bytesPerRow + px * 4) &
           0xffffffu;
}

TEST_F(X11ScreenCaptureTest, ListsMonitorsByNameAtomWithTheirRectangles) {
    std::string error;
    const auto displays = capture->displays(&error);
    EXPECT_TRUE(error.empty()) << error;
    const auto src = std::find_if(displays.begin(), displays.end(),
                                  [](const auto& d) { return d.name == "OVT-SRC"; });
    const auto out = std::find_if(displays.begin(), displays.end(),
                                  [](const auto& d) { return d.name == "OVT-OUT"; });
    ASSERT_NE(src, displays.end());
    ASSERT_NE(out, displays.end());
    EXPECT_EQ(src->id, monitors.id("OVT-SRC"));
    EXPECT_EQ((std::vector<int>{src->x, src->y, src->width, src->height}),
              (std::vector<int>{0, 0, 1920, 1080}));
    EXPECT_EQ((std::vector<int>{out->x, out->y, out->width, out->height}),
              (std::vector<int>{1920, 0, 3840, 1080}));
}

TEST_F(X11ScreenCaptureTest, GrabsOnlyItsMonitorAndReportsUnchangedPictures) {
    x.fill(0, 0, 960, 1080, 0xff0000);
    x.fill(960, 0, 960, 1080, 0x0000ff);
    std::string error;
    auto source = capture->openSource(monitors.id("OVT-SRC"), &error);
    ASSERT_TRUE(source) << error;

    GrabResult g = source->grab();
    ASSERT_EQ(g.kind, GrabResult::Kind::frame);
    EXPECT_EQ(g.width, 1920);
    EXPECT_EQ(g.height, 1080);
    EXPECT_EQ(pixel(g, 10, 10), 0xff0000u);
    EXPECT_EQ(pixel(g, 1900, 1000), 0x0000ffu);
    EXPECT_FALSE(g.cursor.has_value());  // the pointer is on the other monitor

    EXPECT_EQ(source->grab().kind, GrabResult::Kind::unchanged);
    x.fill(3000, 100, 200, 200, 0x00ff00);  // drawing on the output monitor only
    EXPECT_EQ(source->grab().kind, GrabResult::Kind::unchanged);
    x.fill(100, 100, 50, 50, 0x00ff00);
    g = source->grab();
    ASSERT_EQ(g.kind, GrabResult::Kind::frame);
    EXPECT_EQ(pixel(g, 120, 120), 0x00ff00u);

    // The pointer moving onto the monitor is a change of the picture.
    x.warpPointer(500, 400);
    g = source->grab();
    ASSERT_EQ(g.kind, GrabResult::Kind::frame);
    ASSERT_TRUE(g.cursor.has_value());
    EXPECT_GT(g.cursor->width, 0);
    EXPECT_NEAR(g.cursor->x, 500, 64);
    EXPECT_NEAR(g.cursor->y, 400, 64);
    EXPECT_EQ(source->grab().kind, GrabResult::Kind::unchanged);
}

TEST_F(X11ScreenCaptureTest, RemovedMonitorMakesTheSourceLost) {
    std::string error;
    auto source = capture->openSource(monitors.id("OVT-SRC"), &error);
    ASSERT_TRUE(source) << error;
    ASSERT_EQ(source->grab().kind, GrabResult::Kind::frame);
    monitors.remove("OVT-SRC");
    GrabResult g;
    // The RandR event reaches the source's own connection a moment later.
    ASSERT_TRUE(test::processEventsUntil([&] {
        g = source->grab();
        return g.kind == GrabResult::Kind::lost;
    }));
    EXPECT_EQ(g.error, "display disconnected");
    EXPECT_FALSE(capture->openSource(monitors.id("OVT-SRC"), &error));
}

TEST_F(X11ScreenCaptureTest, ServiceStreamsScaledFramesAndReportsTheRemovedSource) {
    // A recognisable picture: quadrants and a white frame line.
    x.fill(0, 0, 960, 540, 0xff0000);
    x.fill(960, 0, 960, 540, 0x00ff00);
    x.fill(0, 540, 960, 540, 0x0000ff);
    x.fill(960, 540, 960, 540, 0xffff00);
    x.warpPointer(960, 540);

    CaptureService service(*capture, platform::Clock::system());
    std::mutex mutex;
    PixelBufferRef last;
    int frames = 0;
    std::vector<std::string> stops;
    service.onFrame = [&](const PixelBufferRef& f) {
        std::lock_guard lock(mutex);
        last = f;
        ++frames;
    };
    service.onStopped = [&](const std::string& e) {
        std::lock_guard lock(mutex);
        stops.push_back(e);
    };
    service.start(monitors.id("OVT-SRC"), {}, 60, 960, 540);
    EXPECT_EQ(service.captureWidth(), 960);
    EXPECT_EQ(service.captureHeight(), 540);
    ASSERT_TRUE(test::processEventsUntil([&] {
        std::lock_guard lock(mutex);
        return frames >= 1;
    }));
    PixelBufferRef frame;
    {
        std::lock_guard lock(mutex);
        frame = last;
    }
    QImage image(frame->bytes.data(), frame->width, frame->height, frame->bytesPerRow,
                 QImage::Format_ARGB32);
    image.save(QString::fromStdString((test::outputDir() / "x11-capture-scaled.png").string()));
    auto px = [&](int px, int py) {
        return *reinterpret_cast<const std::uint32_t*>(frame->row(py) + px * 4);
    };
    EXPECT_EQ(px(100, 100), 0xffff0000u);
    EXPECT_EQ(px(800, 100), 0xff00ff00u);
    EXPECT_EQ(px(100, 400), 0xff0000ffu);
    EXPECT_EQ(px(800, 400), 0xffffff00u);

    monitors.remove("OVT-SRC");
    ASSERT_TRUE(test::processEventsUntil([&] {
        std::lock_guard lock(mutex);
        return !stops.empty();
    }));
    EXPECT_EQ(stops.front(), "display disconnected");
    EXPECT_FALSE(service.isRunning());
    service.stop();
}

}  // namespace
}  // namespace ovistra
