/*
 * Lists the X server's monitors as displays to capture and opens a capture source by display ID.
 * The listing keeps one connection between calls and makes it again when it has broken; opening a
 * source does not use it.
 */
#include "platform/x11/X11ScreenCapture.h"

#include <mutex>

#include "platform/x11/X11CaptureSource.h"
#include "platform/x11/X11Monitors.h"

namespace ovistra::platform::x11 {
namespace {

class X11ScreenCapture final : public ScreenCapture {
public:
    std::vector<CaptureDisplay> displays(std::string* error) override {
        std::lock_guard lock(mutex_);
        if (!connection_ || xcb_connection_has_error(connection_.get()) != 0) {
            connection_ = connectToDisplay(error);
            if (!connection_) {
                return {};
            }
        }
        std::vector<CaptureDisplay> out;
        for (const X11Monitor& m :
             queryMonitors(connection_.get(), firstScreen(connection_.get())->root)) {
            // The monitor's id becomes the display's ID; x and y place it within the root window.
            out.push_back({m.id, m.name, m.x, m.y, m.width, m.height});
        }
        return out;
    }

    std::unique_ptr<CaptureSource> openSource(std::uint32_t displayID,
                                              std::string* error) override {
        // No lock is needed here, since no member is touched.
        return X11CaptureSource::open(displayID, error);
    }

private:
    std::mutex mutex_;  // guards connection_
    ConnectionPtr connection_;
};

}  // namespace

std::unique_ptr<ScreenCapture> makeX11ScreenCapture() {
    return std::make_unique<X11ScreenCapture>();
}

}  // namespace ovistra::platform::x11
