#pragma once

#include <memory>

#include "platform/DisplayGamma.h"

namespace ovistra::platform::x11 {

// Gamma through RandR CRTC gamma ramps. A monitor's scan-outs are the CRTCs of its outputs, or,
// for a monitor without outputs (as under Xvfb), every CRTC that shows part of its rectangle.
// The original ramps are also registered as emergency writes, so a crash restores them.
std::unique_ptr<DisplayGamma> makeX11DisplayGamma();

}  // namespace ovistra::platform::x11
