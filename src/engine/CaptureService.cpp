#include "engine/CaptureService.h"

#include <cmath>
#include <condition_variable>
#include <utility>

#include "common/AppLog.h"
#include "engine/FrameGrabber.h"
#include "engine/StereoRenderer.h"

namespace ovistra {
namespace {

// Frames a stream may have in flight before it drops new grabs instead of allocating more: the
// renderer's colour ring keeps the newest eight (movie sync pairs a shown frame with its depth),
// and besides those the depth step holds one, the grab being filled one, and two spare cover a
// frame on its way through the hub. Fewer and the ring would hold every buffer: capture would
// stall for good after the first frames. Twelve 1080p frames are 100 MB (shared with the X
// server at full size, where the grabs land in them directly).
constexpr int kQueueDepth = StereoRenderer::kRingSize + 4;
// The cap for "no cap" and for values that make no sense as a rate.
constexpr int kMaxFPS = 240;

int evenRounded(double v) {
    return 2 * static_cast<int>(std::round(v * 0.5));
}

}  // namespace

CaptureError CaptureError::displayNotFound() {
    return {Kind::displayNotFound, "source display not found in RandR"};
}

CaptureSize captureSizeFor(int baseWidth, int baseHeight, std::optional<int> maxWidth,
                           std::optional<int> maxHeight) {
    double s = 1.0;
    if (maxHeight && *maxHeight < baseHeight) {
        s = std::min(static_cast<double>(*maxHeight) / baseHeight, 1.0);
    }
    if (maxWidth && *maxWidth < baseWidth && static_cast<double>(*maxWidth) / baseWidth < s) {
        s = static_cast<double>(*maxWidth) / baseWidth;
    }
    if (s >= 1.0) {
        return {baseWidth, baseHeight};
    }
    return {std::max(2, evenRounded(s * baseWidth)), std::max(2, evenRounded(s * baseHeight))};
}

// What the service and its streams' threads share: the current stream and the tallies.
struct CaptureService::Shared {
    std::mutex streamMutex;  // guards current
    std::shared_ptr<Stream> current;
    std::mutex tallyLock;  // guards tallies
    Tallies tallies;
};

// Everything one stream's thread uses, kept alive by that thread as long as it runs.
struct CaptureService::Stream : std::enable_shared_from_this<Stream> {
    std::shared_ptr<Shared> shared;
    platform::Clock* clock = nullptr;
    std::unique_ptr<FrameGrabber> grabber;
    std::function<void(const PixelBufferRef&)> onFrame;
    std::function<void(const std::string&)> onStopped;
    platform::Clock::duration interval{};

    std::mutex gateMutex;  // guards stopping and inCallback
    std::condition_variable gateCv;
    bool stopping = false;
    bool inCallback = false;
    std::thread::id threadId;

    void run();
    void count(int Tallies::*field) {
        std::lock_guard lock(shared->tallyLock);
        ++(shared->tallies.*field);
    }
    bool grabOnce();  // false once the source is lost
    void deliver(std::shared_ptr<PixelBuffer> buffer);
    void lost(const std::string& error);

    // Stops the loop and waits for a running frame callback to return (unless called from
    // that very callback).
    void requestStop() {
        std::unique_lock lock(gateMutex);
        stopping = true;
        gateCv.notify_all();
        if (std::this_thread::get_id() != threadId) {
            gateCv.wait(lock, [this] { return !inCallback; });
        }
    }
};

void CaptureService::Stream::run() {
    {
        std::lock_guard lock(gateMutex);
        threadId = std::this_thread::get_id();
    }
    auto next = clock->now();
    for (;;) {
        {
            std::unique_lock lock(gateMutex);
            if (clock->waitUntil(gateCv, lock, next, [this] { return stopping; })) {
                return;
            }
        }
        if (!grabOnce()) {
            return;
        }
        // Paced from the previous slot so the rate holds; a late grab starts the next slot now
        // rather than bursting to catch up.
        next += interval;
        const auto now = clock->now();
        if (next < now) {
            next = now;
        }
    }
}

bool CaptureService::Stream::grabOnce() {
    FrameGrabber::Outcome grab = grabber->grab();
    switch (grab.kind) {
        case platform::GrabResult::Kind::lost:
            lost(grab.error);
            return false;
        case platform::GrabResult::Kind::unchanged:
            count(&Tallies::idle);
            break;
        case platform::GrabResult::Kind::skipped:
            count(&Tallies::other);
            break;
        case platform::GrabResult::Kind::frame:
            if (grab.frame) {
                deliver(std::move(grab.frame));
            } else {
                // Every buffer is still held downstream: drop this grab instead of queueing it.
                count(&Tallies::other);
            }
            break;
    }
    return true;
}

void CaptureService::Stream::deliver(std::shared_ptr<PixelBuffer> buffer) {
    count(&Tallies::complete);
    {
        std::lock_guard lock(gateMutex);
        if (stopping) {
            return;
        }
        inCallback = true;
    }
    if (onFrame) {
        onFrame(PixelBufferRef(std::move(buffer)));
    }
    std::lock_guard lock(gateMutex);
    inCallback = false;
    gateCv.notify_all();
}

void CaptureService::Stream::lost(const std::string& error) {
    std::shared_ptr<Stream> self;
    {
        std::lock_guard lock(shared->streamMutex);
        // Only this stream is cleared: a newer one that replaced it stays untouched.
        if (shared->current.get() != this) {
            return;
        }
        self = std::move(shared->current);
    }
    {
        std::lock_guard lock(gateMutex);
        if (stopping) {
            return;  // stop() got here first: a deliberate stop is not reported
        }
        stopping = true;
    }
    AppLog::write("capture stream STOPPED mid-session: " + error);
    if (onStopped) {
        onStopped(error);
    }
}

CaptureService::CaptureService(platform::ScreenCapture& capture, platform::Clock& clock)
    : capture_(capture), clock_(clock), shared_(std::make_shared<Shared>()) {}

CaptureService::~CaptureService() {
    stop();
}

void CaptureService::start(std::uint32_t displayID, const std::vector<int>& excludeWindowNumbers,
                           int maxFPS, std::optional<int> maxWidth, std::optional<int> maxHeight) {
    (void)excludeWindowNumbers;
    stop();

    std::string error;
    const std::vector<platform::CaptureDisplay> displays = capture_.displays(&error);
    if (displays.empty() && !error.empty()) {
        throw CaptureError::failed(error);
    }
    const platform::CaptureDisplay* display = nullptr;
    for (const auto& d : displays) {
        if (d.id == displayID) {
            display = &d;
            break;
        }
    }
    if (!display) {
        throw CaptureError::displayNotFound();
    }

    const CaptureSize size = captureSizeFor(display->width, display->height, maxWidth, maxHeight);
    captureWidth_ = size.width;
    captureHeight_ = size.height;

    auto source = capture_.openSource(displayID, &error);
    if (!source) {
        throw CaptureError::failed(error.empty() ? "capture could not start" : error);
    }
    const int fps = (maxFPS < 1 || maxFPS > kMaxFPS) ? kMaxFPS : maxFPS;

    auto stream = std::make_shared<Stream>();
    stream->shared = shared_;
    stream->clock = &clock_;
    stream->grabber = std::make_unique<FrameGrabber>(
        std::move(source), size.width, size.height, kQueueDepth,
        size.width == display->width && size.height == display->height);
    stream->onFrame = onFrame;
    stream->onStopped = onStopped;
    stream->interval = std::chrono::duration_cast<platform::Clock::duration>(
        std::chrono::duration<double>(1.0 / fps));
    {
        std::lock_guard lock(shared_->streamMutex);
        shared_->current = stream;
    }
    stream_ = stream;
    thread_ = NamedThread("vantor.capture", [stream] { stream->run(); });
}

void CaptureService::stop() {
    std::shared_ptr<Stream> stream = std::move(stream_);
    if (!stream) {
        return;
    }
    {
        std::lock_guard lock(shared_->streamMutex);
        if (shared_->current == stream) {
            shared_->current.reset();
        }
    }
    stream->requestStop();
    if (!thread_.joinFor(kStopBound)) {
        if (!thread_.finished()) {
            AppLog::write("capture: thread vantor.capture did not stop within 2.0 s; left running");
        }
    }
    thread_ = NamedThread();
}

bool CaptureService::isRunning() const {
    std::lock_guard lock(shared_->streamMutex);
    return shared_->current != nullptr;
}

CaptureService::Tallies CaptureService::takeTallies() {
    std::lock_guard lock(shared_->tallyLock);
    return std::exchange(shared_->tallies, Tallies{});
}

}  // namespace ovistra
