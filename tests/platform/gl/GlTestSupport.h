#pragma once

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ResourcePaths.h"

namespace ovistra::test {

inline std::string stereoShaderSource() {
    std::ifstream in(platform::resourceDir() / "shaders" / "Stereo.glsl");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A float image with GL's clamp-to-edge sampling (nearest texel reads and linear filtering), the
// C++ side of every shader twin below.
struct Plane {
    int w = 0;
    int h = 0;
    std::vector<float> v;
    Plane() = default;
    Plane(int width, int height, float fill = 0.0f)
        : w(width), h(height), v(static_cast<std::size_t>(width) * height, fill) {}
    float& at(int x, int y) { return v[static_cast<std::size_t>(y) * w + x]; }
    float fetch(int x, int y) const {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return v[static_cast<std::size_t>(y) * w + x];
    }
    float sample(double u, double vv) const {
        const double x = u * w - 0.5;
        const double y = vv * h - 0.5;
        const int x0 = static_cast<int>(std::floor(x));
        const int y0 = static_cast<int>(std::floor(y));
        const double fx = x - x0;
        const double fy = y - y0;
        const double top = fetch(x0, y0) * (1 - fx) + fetch(x0 + 1, y0) * fx;
        const double bottom = fetch(x0, y0 + 1) * (1 - fx) + fetch(x0 + 1, y0 + 1) * fx;
        return static_cast<float>(top * (1 - fy) + bottom * fy);
    }
};

// A BGRA frame as three float planes (0 ... 1), for the kernels that read colour.
struct Rgb {
    Plane r, g, b;
};

}  // namespace ovistra::test
