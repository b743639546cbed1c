#pragma once

#include <memory>

#include "engine/RenderLoop.h"

namespace ovistra {

class DepthEstimator;

// The render loop's view of a depth estimator: the newest published map with the picture's
// motion since it was computed. Holds the estimator weakly; once it is gone every tick draws
// with the flat depth.
class EstimatorRenderInput final : public RenderLoop::Estimator {
public:
    explicit EstimatorRenderInput(std::weak_ptr<DepthEstimator> estimator);

    double meanDepthEMA() override;
    float motionDepthScaleNow() override;
    RenderLoop::DepthInput latestDepth() override;

private:
    std::weak_ptr<DepthEstimator> estimator_;
};

}  // namespace ovistra
