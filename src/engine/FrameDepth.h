#pragma once

#include <cstdint>

#include "engine/DepthPlane.h"
#include "engine/MotionShift.h"

namespace ovistra {

// The newest published depth map and its generation (+1 per map; 0 before the first).
struct PublishedDepth {
    DepthPlaneRef plane;  // null until the first map
    std::uint64_t generation = 0;
};

// The depth map kept for one frame number and the picture's motion from the map's frame to
// the requested one (movie sync pairs each shown frame with it).
struct FrameDepth {
    DepthPlaneRef plane;
    DepthShift shift;
};

}  // namespace ovistra
