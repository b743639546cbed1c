#pragma once

#include <optional>

namespace ovistra {

// The size of one eye of a picture.
struct EyeSize {
    int width = 0;
    int height = 0;
};

// The capture size limit (maximum width, maximum height) for an eye.
struct CaptureLimit {
    std::optional<int> maxWidth;
    std::optional<int> maxHeight;
    bool operator==(const CaptureLimit&) const = default;
};

}  // namespace ovistra
