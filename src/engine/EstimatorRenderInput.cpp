/*
 * Answers the render loop's queries by locking the weak estimator reference for the length of each
 * call, with neutral values once the estimator is gone.
 */
#include "engine/EstimatorRenderInput.h"

#include "engine/DepthEstimator.h"

namespace ovistra {

EstimatorRenderInput::EstimatorRenderInput(std::weak_ptr<DepthEstimator> estimator)
    : estimator_(std::move(estimator)) {}

// Mid-depth when nothing is known: the automatic convergence then stays where it is.
double EstimatorRenderInput::meanDepthEMA() {
    auto estimator = estimator_.lock();
    return estimator ? estimator->meanDepthEMA() : 0.5;
}

float EstimatorRenderInput::motionDepthScaleNow() {
    auto estimator = estimator_.lock();
    return estimator ? estimator->motionDepthScaleNow() : 1.0f;
}

RenderLoop::DepthInput EstimatorRenderInput::latestDepth() {
    // The locked pointer keeps the estimator alive across both calls below; if the last other
    // owner lets go meanwhile, it is destroyed here on return.
    auto estimator = estimator_.lock();
    if (!estimator) {
        return {};
    }
    const DepthEstimator::Published published = estimator->latest();
    const DepthShift shift = estimator->currentDepthShift();
    return {published.plane, published.generation, {shift.dx, shift.dy}};
}

}  // namespace ovistra
