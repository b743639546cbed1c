#pragma once

#include <memory>
#include <optional>

#include "platform/FocusProbe.h"

namespace ovistra::fakes {

// A desktop's focus in memory. The test moves it as the window manager would (which changes the
// active window) or as a program does on its own; the state stays with the test when the probe is
// handed over.
class FakeFocusProbe final : public platform::FocusProbe {
public:
    struct Desk {
        // None: the window system cannot tell.
        std::optional<platform::Focus> focus = platform::Focus{};
        bool watching = false;
        bool activeChanged = false;
        bool following = false;
        platform::ServerTime activeChangedAt = 0;

        // The manager focuses `window` (0 for one of the application's own), at `at` on the
        // server's clock.
        void activate(platform::FocusHolder holder, platform::WindowNumber window = 0,
                      platform::ServerTime at = 0) {
            focus = platform::Focus{holder, window};
            activeChanged = activeChanged || watching;
            if (following) {
                activeChangedAt = at;
            }
        }
        // A program sets the focus itself, past the manager.
        void setFocus(platform::FocusHolder holder, platform::WindowNumber window = 0) {
            focus = platform::Focus{holder, window};
        }
        // The user acts in the window that holds the focus at `at`, and its program says so.
        void userActs(platform::ServerTime at) {
            if (focus) {
                focus->userTime = at;
            }
        }
    };

    explicit FakeFocusProbe(std::shared_ptr<Desk> desk) : desk_(std::move(desk)) {}

    std::optional<platform::Focus> focus(const std::vector<platform::WindowNumber>&) override {
        auto out = desk_->focus;
        if (out) {
            out->activeChanged = desk_->activeChanged;
            out->activeChangedAt = desk_->activeChangedAt;
        }
        return out;
    }
    void watchActiveWindow() override {
        desk_->watching = true;
        desk_->activeChanged = false;
    }
    void stopWatching() override {
        desk_->watching = false;
        desk_->activeChanged = false;
    }
    void followActiveWindow() override { desk_->following = true; }
    void stopFollowing() override {
        desk_->following = false;
        desk_->activeChangedAt = 0;
    }

private:
    std::shared_ptr<Desk> desk_;
};

}  // namespace ovistra::fakes
