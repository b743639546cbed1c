#pragma once

#include <functional>
#include <span>
#include <vector>

namespace ovistra {

// The user's depth adjustments on a finished map: edge refinement (the near side of a strong
// depth edge grows by about a pixel, so the edge comes out clean) and foreground emphasis (a
// soft-knee curve that gives the near or the far range more of the depth span). Depth thread
// only; the emphasis table is cached per level.
class DepthAdjuster {
public:
    static constexpr int kLutSize = 1025;
    static constexpr int kMaxEdgePasses = 10;
    static constexpr float kMaxEmphasis = 3.0f;

    // Refines and maps `plane` (width × height floats) in place.
    void apply(std::span<float> plane, int width, int height, int edgeIterations, float emphasis);

    // One integer level's curve: 0 → 0, 1 → 1; positive levels favour the near range.
    static float fgMapLevel(int level, double x);
    // The 1,025-entry table for a level clamped to −3 … 3 (fractions blend neighbouring levels).
    const std::vector<float>& lutFor(float e);

    // Runs `row(y)` for every row, in parallel strips of 32 rows; strips write disjoint rows.
    static void parallelRows(int height, const std::function<void(int)>& row);

private:
    void refineEdges(std::span<float> plane, int width, int height);

    std::vector<float> fgLut_;
    float fgLutScale_ = 0;
    bool hasLut_ = false;
    std::vector<float> edgeWeight_;
    std::vector<float> edgeBlur_;
};

}  // namespace ovistra
