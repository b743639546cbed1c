/*
 * Runs CaptureService against a fake screen source and a fake clock that the tests advance
 * themselves, while the service's capture thread runs for real. A test paints or alters a fake
 * display, moves the clock on to the next grab, then waits in real time until the capture thread
 * shows the effect. Frames and stop reports come back through the service's callbacks, which by
 * default store them under the fixture's mutex. Tallies and pixels are read after stop(), when no
 * further grab can change them.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "common/AppLog.h"
#include "engine/CaptureService.h"
#include "engine/IngestHub.h"
#include "engine/StereoRenderer.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeScreenCapture.h"
#include "fakes/FakeStereoGpu.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using platform::CaptureDisplay;

// An empty limit leaves that side unbounded; with both empty the display's own size is expected.
struct SizeCase {
    int baseW, baseH;
    std::optional<int> maxW, maxH;
    CaptureSize expected;
};

TEST(CaptureSize, FitsTheLimitsWithEvenSidesOnlyWhenScaled) {
    // The tighter limit sets one scale for both sides: 3840 x 1080 within 1920 x 1080 gives s =
    // 0.5, so the height drops to 540 although 1080 was allowed. Limits above the display never
    // enlarge it, as the 4000 x 4000 row shows.
    const SizeCase cases[] = {
        {3840, 2160, std::nullopt, 1080, {1920, 1080}},
        {3840, 2160, 1000, 1080, {1000, 562}},  // s = 1000/3840: 2 x round(281.25)
        {2560, 1600, std::nullopt, 1440, {2304, 1440}},
        {1921, 1081, 1921, 1081, {1921, 1081}},  // limits equal to the display: odd sides stay
        {1921, 1081, 4000, 4000, {1921, 1081}},
        {1921, 1081, std::nullopt, std::nullopt, {1921, 1081}},
        {1366, 768, 1200, std::nullopt, {1200, 674}},  // 768 x 1200/1366 = 674.7 -> 2 x 337
        {3840, 1080, 1920, 1080, {1920, 540}},
        {100, 100, 1, 1, {2, 2}},  // never below one even pixel pair
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(captureSizeFor(c.baseW, c.baseH, c.maxW, c.maxH), c.expected)
            << c.baseW << "x" << c.baseH;
    }
}

// Waits (real time, bounded) for a condition the capture thread makes true.
bool eventually(const std::function<bool()>& done) {
    // The limit makes a frame that never comes a failed assertion instead of a hang. Waiting does
    // not move the fake clock, so a test has to advance it before it waits for a later grab.
    return test::processEventsUntil(done, 5s);
}

class CaptureServiceTest : public ::testing::Test {
protected:
    CaptureServiceTest() {
        // Three different colour bytes, so that a swapped channel shows up in the pixel checks.
        fake.setDisplay({7, "SRC", 0, 0, 64, 32}, 0xff102030);
        fake.setDisplay({9, "OUT", 64, 0, 128, 32}, 0xff000000);
        // Both callbacks can run on the capture thread while the test reads the vectors, hence the
        // lock in each.
        service.onFrame = [this](const PixelBufferRef& frame) {
            std::lock_guard lock(mutex);
            frames.push_back(frame);
        };
        service.onStopped = [this](const std::string& error) {
            std::lock_guard lock(mutex);
            stops.push_back(error);
        };
    }

    std::size_t frameCount() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    // Returns its own reference, so the frame stays alive after the lock is released and while
    // later frames arrive; null before the first frame.
    PixelBufferRef lastFrame() {
        std::lock_guard lock(mutex);
        return frames.empty() ? nullptr : frames.back();
    }

    // Members are built in this order: the clock and the fake must exist before the service that
    // is constructed from them.
    fakes::FakeClock clock;
    fakes::FakeScreenCapture fake;
    CaptureService service{fake, clock};
    std::mutex mutex;
    std::vector<PixelBufferRef> frames;
    std::vector<std::string> stops;
};

// The renderer keeps the newest frames in its ring: the stream must never run out of buffers
// while it does.
TEST_F(CaptureServiceTest, KeepsDeliveringWhileTheRendererHoldsItsRingOfFrames) {
    auto renderer =
        std::make_shared<StereoRenderer>(std::make_unique<fakes::FakeStereoGpu>(), clock);
    auto hub = std::make_shared<IngestHub>();
    hub->setRenderer(renderer);
    // Replaces the fixture's callback, so `frames` stays empty here and the hub's counter is what
    // tells how many frames arrived.
    service.onFrame = [hub](const PixelBufferRef& frame) { hub->ingest(frame); };
    service.start(7, {}, 30, std::nullopt, std::nullopt);
    // Three times round the ring, so frames must keep coming long after the ring has filled up for
    // the first time.
    constexpr int kFrames = 3 * StereoRenderer::kRingSize;
    for (int i = 1; i < kFrames; ++i) {
        ASSERT_TRUE(eventually([&] {
            return hub->frameCounter() == static_cast<std::uint64_t>(i);
        })) << "frame "
            << i;
        // A new colour for every i makes each grab a new picture; an unchanged one would count as
        // idle and the hub's counter would stand still.
        fake.paint(7, 0, 0, 4, 4, 0xff000000u | static_cast<std::uint32_t>(i));
        // Just over one interval at 30 fps (33.333333 ms), so exactly one more grab falls due.
        clock.advance(std::chrono::microseconds(33334));
    }
    ASSERT_TRUE(eventually([&] { return hub->frameCounter() == kFrames; }));
    service.stop();
    const auto t = service.takeTallies();
    EXPECT_EQ(t.complete, kFrames);
    EXPECT_EQ(t.other, 0);
}

TEST_F(CaptureServiceTest, UnknownDisplayAndFailedListingThrow) {
    try {
        service.start(1234, {}, 60, std::nullopt, std::nullopt);
        FAIL() << "no error";
    } catch (const CaptureError& e) {
        EXPECT_EQ(e.kind(), CaptureError::Kind::displayNotFound);
        EXPECT_STREQ(e.what(), "source display not found in RandR");
    }
    // Display 7 does exist, so the error of the second start can only come from the failed
    // listing.
    fake.failListing("cannot connect to the X server");
    try {
        service.start(7, {}, 60, std::nullopt, std::nullopt);
        FAIL() << "no error";
    } catch (const CaptureError& e) {
        EXPECT_EQ(e.kind(), CaptureError::Kind::failed);
        EXPECT_STREQ(e.what(), "cannot connect to the X server");
    }
    EXPECT_FALSE(service.isRunning());
}

TEST_F(CaptureServiceTest, CountsFramesByStatusAndDeliversOnlyNewPictures) {
    service.start(7, {42}, 30, std::nullopt, std::nullopt);
    EXPECT_EQ(service.captureWidth(), 64);
    EXPECT_EQ(service.captureHeight(), 32);
    ASSERT_TRUE(eventually([&] { return frameCount() == 1; }));

    // Three unchanged grabs: idle, no callback.
    for (int i = 1; i <= 3; ++i) {
        clock.advance(std::chrono::microseconds(33334));
        // Each grab is awaited before the clock moves again; otherwise two intervals could pass
        // before the thread looks and yield one grab instead of two.
        ASSERT_TRUE(eventually([&] { return fake.grabCount() == 1 + i; }));
    }
    // A transient failure, then a new picture.
    fake.skipGrabs(1);
    clock.advance(std::chrono::microseconds(33334));
    // The failed grab counts too: 1 first picture + 3 idle + 1 failed = 5.
    ASSERT_TRUE(eventually([&] { return fake.grabCount() == 5; }));
    fake.paint(7, 0, 0, 8, 8, 0xffff0000);
    clock.advance(std::chrono::microseconds(33334));
    ASSERT_TRUE(eventually([&] { return frameCount() == 2; }));
    service.stop();

    // Six grabs in all: the first and the last brought a picture, three were idle and one failed,
    // hence 2, 3 and 1.
    const auto t = service.takeTallies();
    EXPECT_EQ(t.complete, 2);
    EXPECT_EQ(t.idle, 3);
    EXPECT_EQ(t.other, 1);
    // Taking the tallies also resets them, so a second read straight after finds zeros.
    const auto again = service.takeTallies();
    EXPECT_EQ(again.complete + again.idle + again.other, 0);

    const PixelBufferRef frame = lastFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 64);
    const std::uint8_t* red = frame->row(0);
    EXPECT_EQ(red[2], 0xff);  // BGRA
    EXPECT_EQ(red[0], 0x00);
    // Pixel (40, 20) lies outside the red 8 x 8 square and still has the display's 0x102030,
    // stored blue first.
    const std::uint8_t* rest = frame->row(20) + 40 * 4;
    EXPECT_EQ(rest[0], 0x30);
    EXPECT_EQ(rest[1], 0x20);
    EXPECT_EQ(rest[2], 0x10);
}

// At the display's own size grabs land in the frames' own memory: a frame still held downstream
// must keep its picture while the next grabs land elsewhere, with the pointer drawn in place.
TEST_F(CaptureServiceTest, FullSizeGrabsFillTheirOwnFramesAndNeverAHeldOne) {
    struct Case {
        bool offered;
        const char* what;
    };
    for (const Case c : {Case{true, "grabbed into frame memory"}, Case{false, "copied"}}) {
        fake.offerFrameMemory(c.offered);
        // Both cases share the fake and the service: wipe the red square, the pointer and the
        // frames the previous case left behind.
        fake.paint(7, 0, 0, 64, 32, 0xff102030);
        fake.setCursor(std::nullopt);
        {
            std::lock_guard lock(mutex);
            frames.clear();
        }
        const int requestsBefore = fake.frameMemoryRequests();
        service.start(7, {}, 30, std::nullopt, std::nullopt);
        ASSERT_TRUE(eventually([&] { return frameCount() == 1; })) << c.what;
        // Holding this reference through the second grab is the point of the test: its memory must
        // not be reused meanwhile.
        const PixelBufferRef first = lastFrame();

        fake.paint(7, 0, 0, 8, 8, 0xffff0000);
        platform::CaptureCursor cursor;
        // The pointer covers x 30 to 31 and y 10 to 11, so (31, 11) is its last pixel, and (30,
        // 10) in the first frame must still show the background.
        cursor.x = 30;
        cursor.y = 10;
        cursor.width = 2;
        cursor.height = 2;
        cursor.argb.assign(4, 0xff00ff00);
        fake.setCursor(cursor);
        clock.advance(std::chrono::microseconds(33334));
        ASSERT_TRUE(eventually([&] { return frameCount() == 2; })) << c.what;
        const PixelBufferRef second = lastFrame();
        service.stop();

        auto rgb = [](const PixelBufferRef& f, int x, int y) {
            // Drops the alpha byte, so only the colours are compared.
            return *reinterpret_cast<const std::uint32_t*>(f->row(y) + x * 4) & 0xffffffu;
        };
        EXPECT_NE(first->bytes().data(), second->bytes().data()) << c.what;
        EXPECT_EQ(rgb(first, 0, 0), 0x102030u) << c.what << ": the held frame was overwritten";
        EXPECT_EQ(rgb(first, 30, 10), 0x102030u) << c.what;
        EXPECT_EQ(rgb(second, 0, 0), 0xff0000u) << c.what;
        EXPECT_EQ(rgb(second, 31, 11), 0x00ff00u) << c.what << ": the pointer";
        EXPECT_EQ(rgb(second, 40, 20), 0x102030u) << c.what;
        // One request for each of the two grabs, also when the fake declines to offer the memory.
        EXPECT_EQ(fake.frameMemoryRequests() - requestsBefore, 2) << c.what;
    }

    // Scaled frames are written by the scaler: no frame memory is asked for.
    const int requestsBefore = fake.frameMemoryRequests();
    fake.paint(7, 0, 0, 64, 32, 0xff0000ff);
    service.start(7, {}, 30, 32, 16);
    // Until the new stream delivers, lastFrame() is still the 64 pixel wide frame of the last
    // case, so the width tells them apart.
    ASSERT_TRUE(eventually([&] { return lastFrame() && lastFrame()->width == 32; }));
    service.stop();
    EXPECT_EQ(fake.frameMemoryRequests(), requestsBefore);
    // The pointer is still set, but at half size it lands near (15, 5), clear of the pixel read
    // here.
    EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(lastFrame()->row(8) + 16 * 4), 0xff0000ffu);
}

TEST_F(CaptureServiceTest, PacesGrabsToTheCapWith240ForNoneAndNonsense) {
    struct Case {
        int maxFPS;
        std::chrono::nanoseconds interval;
    };
    // The interval is one second divided by the rate, cut to whole nanoseconds: 1 s / 240 =
    // 4166666 ns. Zero, negative and larger rates get that same interval.
    const Case cases[] = {{30, 33333333ns}, {1, 1s},         {240, 4166666ns},
                          {0, 4166666ns},   {-5, 4166666ns}, {1000, 4166666ns}};
    for (const Case& c : cases) {
        const int before = fake.grabCount();
        service.start(7, {}, c.maxFPS, std::nullopt, std::nullopt);
        ASSERT_TRUE(eventually([&] { return fake.grabCount() == before + 1; })) << c.maxFPS;
        // Short of the interval: no grab can happen, whatever the thread's timing.
        clock.advance(c.interval - 2us);
        // Both steps add up to exactly one interval, so the second grab is due now; slower pacing
        // would let the wait below time out.
        clock.advance(2us);
        ASSERT_TRUE(eventually([&] { return fake.grabCount() == before + 2; })) << c.maxFPS;
        service.stop();
        EXPECT_EQ(fake.grabCount(), before + 2) << c.maxFPS;
    }
}

TEST_F(CaptureServiceTest, ScalesToTheLimitAndDrawsThePointer) {
    fake.setDisplay({5, "4K", 0, 0, 3840, 2160}, 0xff000000);
    fake.paint(5, 1920, 0, 1920, 2160, 0xffffffff);  // right half white
    platform::CaptureCursor cursor;
    cursor.x = 100;
    cursor.y = 200;
    cursor.width = 8;
    cursor.height = 8;
    cursor.argb.assign(64, 0xff00ff00);  // opaque green
    fake.setCursor(cursor);

    // The width limit is the tighter one: s = 1000/3840 = 0.26, which makes the 8 pixel pointer
    // about 2 pixels wide.
    service.start(5, {}, 60, 1000, 1080);
    EXPECT_EQ(service.captureWidth(), 1000);
    EXPECT_EQ(service.captureHeight(), 562);
    ASSERT_TRUE(eventually([&] { return frameCount() == 1; }));
    service.stop();
    const PixelBufferRef f = lastFrame();
    ASSERT_EQ(f->width, 1000);
    ASSERT_EQ(f->height, 562);
    auto px = [&](int x, int y) {
        return *reinterpret_cast<const std::uint32_t*>(f->row(y) + x * 4);
    };
    EXPECT_EQ(px(10, 10), 0xff000000u);
    EXPECT_EQ(px(990, 500), 0xffffffffu);
    // The pointer at (100, 200) of the display lands at (26, 52) of the frame.
    EXPECT_EQ(px(27, 53), 0xff00ff00u);
    EXPECT_EQ(px(20, 53), 0xff000000u);
}

TEST_F(CaptureServiceTest, DisplayRemovalReportsOnceAndStopsTheStream) {
    service.start(7, {}, 60, std::nullopt, std::nullopt);
    ASSERT_TRUE(eventually([&] { return frameCount() == 1; }));
    fake.removeDisplay(7, "display disconnected");
    // More than one interval at 60 fps (16.7 ms), so the thread tries another grab and finds the
    // display gone.
    clock.advance(20ms);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return !stops.empty();
    }));
    // Checked as soon as the report is seen, so the service must have ended its running state
    // before it calls onStopped.
    EXPECT_FALSE(service.isRunning());
    {
        // The lock must end with this block: frameCount() below takes the same mutex, and so does
        // the next stream's callback.
        std::lock_guard lock(mutex);
        ASSERT_EQ(stops.size(), 1u);
        EXPECT_EQ(stops[0], "display disconnected");
    }
    const auto log = AppLog::tail(4096).value_or("");
    EXPECT_NE(log.find("capture stream STOPPED mid-session: display disconnected"),
              std::string::npos);
    // A later stream on another display is not touched by the old stream's end.
    service.start(9, {}, 60, std::nullopt, std::nullopt);
    EXPECT_TRUE(service.isRunning());
    clock.advance(20ms);
    // One frame from each stream; display 9 does not change, so its later grab adds none.
    ASSERT_TRUE(eventually([&] { return frameCount() == 2; }));
    EXPECT_TRUE(service.isRunning());
    service.stop();
    // Taken only after stop(), which waits for a running callback that might itself need this
    // mutex.
    std::lock_guard lock(mutex);
    EXPECT_EQ(stops.size(), 1u);
}

TEST_F(CaptureServiceTest, StopWaitsForARunningFrameCallback) {
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> callbackDone{false};
    bool first = true;
    service.onFrame = [&](const PixelBufferRef&) {
        // Only the first call blocks; a second set_value() on the same promise would throw.
        if (std::exchange(first, false)) {
            entered.set_value();
            released.wait();
            callbackDone = true;
        }
    };
    service.start(7, {}, 60, std::nullopt, std::nullopt);
    entered.get_future().wait();
    // stop() blocks until the callback ends, so it runs on another thread while this one keeps the
    // means to release it. Reading the flag right after stop() returns shows which came first.
    auto stopped = std::async(std::launch::async, [&] {
        service.stop();
        return callbackDone.load();
    });
    EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout);
    // Must come before get(), which would otherwise wait for ever on a stop() that cannot finish.
    release.set_value();
    EXPECT_TRUE(stopped.get());  // stop() returned only after the callback had finished
    EXPECT_FALSE(service.isRunning());
}

}  // namespace
}  // namespace ovistra
