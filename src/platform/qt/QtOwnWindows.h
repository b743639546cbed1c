#pragma once

#include "platform/WindowSystem.h"

namespace ovistra::platform {

// This application's top-level windows through Qt, in desktop pixels (the window system's
// coordinates; Qt's are divided by the device pixel ratio). Window numbers are the native
// window ids, the same numbers the window manager lists. GUI thread only.
class QtOwnWindows final : public OwnWindows {
public:
    std::vector<OwnWindow> windows() override;
    void setFrame(WindowNumber window, const DisplayRect& frame) override;
};

}  // namespace ovistra::platform
