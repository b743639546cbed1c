#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace ovistra {

// One finished depth map: row-major floats, 0 far ... 1 near, at the model's input size.
// Published planes are immutable and shared (`DepthPlaneRef`): the depth thread publishes a new
// plane instead of overwriting one the render thread may still be uploading.
struct DepthPlane {
    int width = 0;
    int height = 0;
    std::vector<float> values;

    DepthPlane() = default;
    DepthPlane(int w, int h, float fill = 0.0f)
        : width(w), height(h), values(static_cast<std::size_t>(w) * h, fill) {}

    float at(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
};

using DepthPlaneRef = std::shared_ptr<const DepthPlane>;

}  // namespace ovistra
