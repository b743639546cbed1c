#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/NamedThread.h"
#include "engine/PixelBuffer.h"
#include "platform/Clock.h"
#include "platform/ScreenCapture.h"

namespace ovistra {

// Why a capture start failed. `displayNotFound` when the display is not among the current
// monitors; `failed` for anything the window system refused (its own text).
class CaptureError : public std::runtime_error {
public:
    enum class Kind { displayNotFound, failed };
    static CaptureError displayNotFound();
    static CaptureError failed(const std::string& reason) { return {Kind::failed, reason}; }
    Kind kind() const { return kind_; }

private:
    CaptureError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind kind_;
};

// The size a display of `baseWidth` × `baseHeight` is captured at under the optional limits:
// scaled down to fit both, even sides when scaled, the display's own size otherwise.
struct CaptureSize {
    int width = 0;
    int height = 0;
    bool operator==(const CaptureSize&) const = default;
};
CaptureSize captureSizeFor(int baseWidth, int baseHeight, std::optional<int> maxWidth,
                           std::optional<int> maxHeight);

// The one screen-capture stream of a conversion session. Each start replaces the stream;
// frames arrive on the thread "vantor.capture", paced to the frame-rate cap, as pooled BGRA
// buffers with the pointer drawn in. Unchanged frames are only counted.
class CaptureService {
public:
    struct Tallies {
        int complete = 0;
        int idle = 0;
        int other = 0;
    };

    // Both must outlive the service (and any capture thread it had to leave running).
    CaptureService(platform::ScreenCapture& capture, platform::Clock& clock);
    ~CaptureService();

    CaptureService(const CaptureService&) = delete;
    CaptureService& operator=(const CaptureService&) = delete;

    // Set once, before the first start; each stream keeps the callbacks it started with.
    // onFrame runs on "vantor.capture"; onStopped runs there too when the stream dies by itself.
    std::function<void(const PixelBufferRef&)> onFrame;
    std::function<void(const std::string& error)> onStopped;

    // Main thread. Stops any earlier stream first. `excludeWindowNumbers` cannot be honoured by
    // a screen grab (it has no windows to leave out); the output window sits on another display
    // and the blank-out darkens the source by its gamma alone, so nothing of ours is grabbed.
    // `maxFPS` outside 1...240 (0 = no cap of the session's own) means 240. Throws CaptureError.
    void start(std::uint32_t displayID, const std::vector<int>& excludeWindowNumbers, int maxFPS,
               std::optional<int> maxWidth, std::optional<int> maxHeight);

    // Main thread. Returns once no frame callback of the stream is running any more.
    void stop();

    int captureWidth() const { return captureWidth_; }
    int captureHeight() const { return captureHeight_; }
    bool isRunning() const;

    // Reads and zeroes the three frame-status counters together (the statistics tick).
    Tallies takeTallies();

    // The thread a stream did not stop within this bound is left running on its own.
    static constexpr std::chrono::milliseconds kStopBound{2000};

private:
    struct Shared;
    struct Stream;

    platform::ScreenCapture& capture_;
    platform::Clock& clock_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Stream> stream_;  // the last started stream (main thread only)
    NamedThread thread_;              // its thread (main thread only)
    int captureWidth_ = 0;
    int captureHeight_ = 0;
};

}  // namespace ovistra
