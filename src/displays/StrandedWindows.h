#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/DisplayServices.h"
#include "platform/WindowSystem.h"

namespace ovistra {

// Other programs' windows that a single-glasses session left where no display shows them any
// more: those whose centre lay on the working screen (`formerScreen`, in the coordinates they
// still have) and those whose centre lies on none of `displays`. Moved onto `onto` (the main
// display), keeping their offset from the working screen, shrunk to fit where needed. Returns
// how many moved.
int rescueStrandedWindows(platform::WindowSystem& windows,
                          const std::optional<platform::DisplayRect>& formerScreen,
                          const std::vector<platform::DisplayRect>& displays,
                          const platform::DisplayRect& onto);

}  // namespace ovistra
