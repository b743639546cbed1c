/*
 * Checks X11 screen capture against a running X server, first grab by grab and then as a stream.
 * The fixture lays out two monitors side by side, and the tests paint known colours on them and
 * compare the pixels that come back. A source opened for one monitor answers a grab with a frame,
 * with unchanged or with lost, so the order of painting, pointer moves and grabs decides which
 * answer is due. The last two tests put CaptureService on top of the same capture object and
 * collect its frames through callbacks, under a mutex shared with the waiting test.
 */
#include <algorithm>
#include <mutex>

#include <gtest/gtest.h>
#include <QImage>

#include "engine/CaptureService.h"
#include "platform/SystemClock.h"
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
        // 5760 is the 1920 columns of the source plus the 3840 of the output; on a narrower screen
        // the second monitor would reach past the edge.
        ASSERT_GE(x.screenWidth(), 5760) << "the test X server must be 5760x1080 or larger";
        x.warpPointer(5000, 500);  // out of the source's way
        // Both monitors start black, so no picture left by an earlier test can pass for the one a
        // test paints.
        x.fill(0, 0, 5760, 1080, 0x000000);
    }

    // Members are built in this order and destroyed in reverse: the monitors exist before the
    // capture object is made and outlive it.
    test::TestX x;
    test::TestMonitors monitors{{{"OVT-SRC", 0, 0, 1920, 1080}, {"OVT-OUT", 1920, 0, 3840, 1080}}};
    std::unique_ptr<platform::ScreenCapture> capture = platform::x11::makeX11ScreenCapture();
};

// Steps by bytesPerRow rather than width * 4, so padded rows read correctly, and masks off the top
// byte, which carries no colour. There is no bounds check: px and py must lie inside the grabbed
// picture.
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

    GrabResult g = source->grab({});
    ASSERT_EQ(g.kind, GrabResult::Kind::frame);
    EXPECT_EQ(g.width, 1920);
    EXPECT_EQ(g.height, 1080);
    // One sample near the top left and one near the bottom right, on either side of the colour
    // border at x = 960, so a wrong offset or row length shows up.
    EXPECT_EQ(pixel(g, 10, 10), 0xff0000u);
    EXPECT_EQ(pixel(g, 1900, 1000), 0x0000ffu);
    EXPECT_FALSE(g.cursor.has_value());  // the pointer is on the other monitor

    EXPECT_EQ(source->grab({}).kind, GrabResult::Kind::unchanged);
    // x = 3000 is column 1080 of the output, which begins at 1920, so the source has nothing new
    // to report.
    x.fill(3000, 100, 200, 200, 0x00ff00);  // drawing on the output monitor only
    EXPECT_EQ(source->grab({}).kind, GrabResult::Kind::unchanged);
    x.fill(100, 100, 50, 50, 0x00ff00);
    g = source->grab({});
    ASSERT_EQ(g.kind, GrabResult::Kind::frame);
    EXPECT_EQ(pixel(g, 120, 120), 0x00ff00u);

    // The pointer moving onto the monitor is a change of the picture.
    x.warpPointer(500, 400);
    g = source->grab({});
    ASSERT_EQ(g.kind, GrabResult::Kind::frame);
    ASSERT_TRUE(g.cursor.has_value());
    EXPECT_GT(g.cursor->width, 0);
    // The tolerance of 64 pixels leaves room for the offset between the cursor image's corner and
    // its hot spot.
    EXPECT_NEAR(g.cursor->x, 500, 64);
    EXPECT_NEAR(g.cursor->y, 400, 64);
    // The pointer's arrival is reported once; a pointer at rest is no further change.
    EXPECT_EQ(source->grab({}).kind, GrabResult::Kind::unchanged);
}

// Frame memory of the source's own is filled by the server directly, and only when it fits the
// monitor; the memory stays valid after the source (and its connection) is gone.
TEST_F(X11ScreenCaptureTest, GrabsStraightIntoItsOwnFrameMemoryOfTheMonitorsSize) {
    std::string error;
    auto source = capture->openSource(monitors.id("OVT-SRC"), &error);
    // A second source on the same monitor gives memory that matches in size and differs in its
    // owner alone.
    auto other = capture->openSource(monitors.id("OVT-SRC"), &error);
    ASSERT_TRUE(source && other) << error;
    constexpr std::size_t kBytes = 1920u * 1080u * 4u;
    std::unique_ptr<platform::FrameMemory> own = source->allocateFrameMemory(kBytes);
    std::unique_ptr<platform::FrameMemory> foreign = other->allocateFrameMemory(kBytes);
    std::unique_ptr<platform::FrameMemory> heap = platform::makeHeapFrameMemory(kBytes);
    ASSERT_TRUE(own && foreign);
    EXPECT_EQ(own->size(), kBytes);

    struct Case {
        const char* what;
        platform::GrabTarget target;
        bool into;
    };
    // The second case has the same 8,294,400 bytes as the first, so a comparison of byte counts
    // would accept it; width and height must both match.
    const Case cases[] = {
        {"its own, of the monitor's size", {own.get(), 1920, 1080}, true},
        {"its own, another shape of the same bytes", {own.get(), 1080, 1920}, false},
        {"its own, smaller than the monitor", {own.get(), 960, 540}, false},
        {"another source's", {foreign.get(), 1920, 1080}, false},
        {"heap memory", {heap.get(), 1920, 1080}, false},
        {"none", {}, false},
    };
    std::uint32_t colour = 0x100000;
    for (const Case& c : cases) {
        // A new colour for each case, 0x100010 for the first and 0x100060 for the last, since a
        // repeated picture would come back as unchanged. It also tells a fresh grab from pixels
        // left in memory by the case before.
        colour += 0x10;
        x.fill(0, 0, 1920, 1080, colour);
        const GrabResult g = source->grab(c.target);
        ASSERT_EQ(g.kind, GrabResult::Kind::frame) << c.what;
        EXPECT_EQ(g.intoTarget, c.into) << c.what;
        // A target that does not qualify is no error: the frame still arrives, but in memory other
        // than `own`.
        EXPECT_EQ(g.data == own->data(), c.into) << c.what;
        EXPECT_EQ(pixel(g, 1919, 1079), colour) << c.what;
    }

    x.fill(0, 0, 1920, 1080, 0x345678);
    ASSERT_TRUE(source->grab({own.get(), 1920, 1080}).intoTarget);
    // The source goes first and the pixels are read afterwards, which is the order under test.
    source.reset();
    const auto* px = reinterpret_cast<const std::uint32_t*>(own->data());
    EXPECT_EQ(px[1920 * 1080 - 1] & 0xffffffu, 0x345678u) << "still mapped after its source";
    own.reset();  // its connection is gone: unmapped without touching it
    foreign.reset();
    x.fill(0, 0, 10, 10, 0x00ff00);
    // `other` is still open when `foreign`, its own memory, is released, and must go on grabbing.
    EXPECT_EQ(other->grab({}).kind, GrabResult::Kind::frame);
}

TEST_F(X11ScreenCaptureTest, RemovedMonitorMakesTheSourceLost) {
    std::string error;
    auto source = capture->openSource(monitors.id("OVT-SRC"), &error);
    ASSERT_TRUE(source) << error;
    ASSERT_EQ(source->grab({}).kind, GrabResult::Kind::frame);
    monitors.remove("OVT-SRC");
    GrabResult g;
    // The RandR event reaches the source's own connection a moment later.
    ASSERT_TRUE(test::processEventsUntil([&] {
        // g lives outside the lambda so that the error of the grab that ended the wait can be
        // checked below.
        g = source->grab({});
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
    // The callbacks may run on another thread than the test, so what they write is read under the
    // same mutex.
    service.onFrame = [&](const PixelBufferRef& f) {
        std::lock_guard lock(mutex);
        last = f;
        ++frames;
    };
    service.onStopped = [&](const std::string& e) {
        std::lock_guard lock(mutex);
        stops.push_back(e);
    };
    // Half the monitor's size each way: a sample at (800, 400) stems from about (1600, 800) on the
    // monitor, in the yellow quadrant. The pointer lands near (480, 270), away from all four
    // samples.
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
    // QImage wraps these bytes without copying them, so `frame` has to outlive the image.
    QImage image(frame->bytes().data(), frame->width, frame->height, frame->bytesPerRow,
                 QImage::Format_ARGB32);
    image.save(QString::fromStdString((test::outputDir() / "x11-capture-scaled.png").string()));
    auto px = [&](int px, int py) {
        return *reinterpret_cast<const std::uint32_t*>(frame->row(py) + px * 4);
    };
    // Unlike pixel(), these comparisons include the top byte: scaled frames must be fully opaque.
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
    // The service has ended by itself before stop() is called, and that late stop() must be
    // harmless.
    EXPECT_FALSE(service.isRunning());
    service.stop();
}

// The stream at the monitor's own size: frames held downstream keep their pictures while the
// next grabs land in other frames.
TEST_F(X11ScreenCaptureTest, ServiceStreamsFullSizeFramesWithoutReusingHeldOnes) {
    x.fill(0, 0, 1920, 1080, 0x204060);
    CaptureService service(*capture, platform::Clock::system());
    std::mutex mutex;
    std::vector<PixelBufferRef> held;
    service.onFrame = [&](const PixelBufferRef& f) {
        std::lock_guard lock(mutex);
        // Holding every frame keeps its buffer in use, so the service has to put each later
        // picture elsewhere.
        held.push_back(f);
    };
    auto count = [&] {
        std::lock_guard lock(mutex);
        return held.size();
    };
    service.start(monitors.id("OVT-SRC"), {}, 60, std::nullopt, std::nullopt);
    // The first frame must be in before the repaint, or held.front() could already show the second
    // colour.
    ASSERT_TRUE(test::processEventsUntil([&] { return count() >= 1; }));
    x.fill(0, 0, 1920, 1080, 0xc0a080);
    x.warpPointer(600, 300);
    auto rgb = [](const PixelBufferRef& f, int px, int py) {
        return *reinterpret_cast<const std::uint32_t*>(f->row(py) + px * 4) & 0xffffffu;
    };
    // The pointer is drawn into the frames the server filled (its hot spot at 600, 300). The
    // grab that first sees the fill may have read the pointer before the warp, so wait for the
    // first frame that has both.
    auto pointerPixels = [&](const PixelBufferRef& f) {
        // Counts the pixels around the pointer that differ from the second fill. A frame with the
        // old colour would count all 3600, so the wait below also checks (1800, 1000), far from
        // the pointer.
        int n = 0;
        for (int py = 280; py < 340; ++py) {
            for (int px = 580; px < 640; ++px) {
                n += rgb(f, px, py) != 0xc0a080u ? 1 : 0;
            }
        }
        return n;
    };
    ASSERT_TRUE(test::processEventsUntil([&] {
        std::lock_guard lock(mutex);
        const auto& f = held.back();
        return rgb(f, 1800, 1000) == 0xc0a080u && pointerPixels(f) > 0;
    })) << "no frame showed the new picture with the pointer drawn at 600, 300";
    // Stopped before the mutex is taken: a callback waiting for the mutex could otherwise block a
    // stop that waits for the callback.
    service.stop();

    std::lock_guard lock(mutex);
    EXPECT_EQ(rgb(held.front(), 1800, 1000), 0x204060u) << "the first frame was overwritten";
    EXPECT_NE(held.front()->bytes().data(), held.back()->bytes().data());
    const PixelBufferRef last = held.back();
    QImage image(last->bytes().data(), last->width, last->height, last->bytesPerRow,
                 QImage::Format_RGB32);
    // The crop starts at (400, 200), which puts the pointer's hot spot at its centre, (200, 100).
    image.copy(400, 200, 400, 200)
        .save(QString::fromStdString((test::outputDir() / "x11-capture-full-size.png").string()));
}

}  // namespace
}  // namespace ovistra
