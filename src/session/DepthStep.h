#pragma once

#include <string>

namespace ovistra {

// One press of the depth keys: the next half step up or down from `current`, within 0...5.
struct DepthStep {
    double value = 0;      // the new depth (equal to the old one at a limit)
    bool atLimit = false;  // nothing to assign: already at the max (up) or the min (down)
    std::string text;      // the new depth with one decimal, as the log and the glasses show it
};

// `direction` > 0 steps up, otherwise down. A value between half steps goes to the next one in
// that direction (1.2 up is 1.5, 1.2 down is 1.0); the tiny slack keeps a value that is a half
// step but for rounding noise (2.4999999) from skipping one.
DepthStep depthStep(double current, double direction);

}  // namespace ovistra
