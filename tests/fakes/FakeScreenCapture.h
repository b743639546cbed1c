#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ScreenCapture.h"

namespace ovistra::fakes {

// Displays with pictures a test paints by hand. A source hands out a frame when its display's
// picture or the pointer changed since its last frame, else `unchanged`; a removed display
// makes its sources lost.
class FakeScreenCapture final : public platform::ScreenCapture {
public:
    std::vector<platform::CaptureDisplay> displays(std::string* error) override;
    std::unique_ptr<platform::CaptureSource> openSource(std::uint32_t displayID,
                                                        std::string* error) override;

    // Adds or replaces a display; its picture starts as one solid colour (0xAARRGGBB).
    void setDisplay(const platform::CaptureDisplay& display, std::uint32_t colour = 0xff202020);
    // Removes a display: its open sources report `lost` with `error` on their next grab.
    void removeDisplay(std::uint32_t id, const std::string& error = "display disconnected");
    // Fills the rectangle of a display's picture with a colour (a new picture version).
    void paint(std::uint32_t id, int x, int y, int w, int h, std::uint32_t colour);
    void setCursor(std::optional<platform::CaptureCursor> cursor);
    // The next `n` grabs of every source read nothing (`skipped`).
    void skipGrabs(int n);
    // displays() fails with this text (empty: it works again).
    void failListing(const std::string& error);

    int grabCount() const { return grabs_.load(); }
    // Whether sources offer frame memory that grabs fill directly (on by default, as the real
    // backend), and how many blocks they were asked for.
    void offerFrameMemory(bool offer) { frameMemory_ = offer; }
    int frameMemoryRequests() const { return allocations_.load(); }

private:
    class Source;
    struct Picture {
        platform::CaptureDisplay display;
        std::vector<std::uint32_t> pixels;
        std::uint64_t version = 1;
        bool removed = false;
        std::string removedError;
    };

    mutable std::mutex mutex_;  // guards everything below
    std::map<std::uint32_t, Picture> pictures_;
    std::optional<platform::CaptureCursor> cursor_;
    std::uint64_t cursorVersion_ = 1;
    int skip_ = 0;
    std::string listingError_;
    std::atomic<int> grabs_{0};
    std::atomic<bool> frameMemory_{true};
    std::atomic<int> allocations_{0};
};

}  // namespace ovistra::fakes
