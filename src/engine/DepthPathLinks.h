#pragma once

#include <memory>

namespace ovistra {

class DepthEstimator;
class StereoRenderer;

// Joins a freshly loaded depth estimator and the renderer, each holding the other weakly so
// that neither keeps the other alive: the estimator takes its frames from the renderer's newest
// colour frame, and the renderer asks the estimator for the depth map of the very frame it shows
// (movie sync) and for the frame number of the newest one. Called by every depth-model load.
void linkDepthPath(const std::shared_ptr<DepthEstimator>& estimator,
                   const std::shared_ptr<StereoRenderer>& renderer);

}  // namespace ovistra
