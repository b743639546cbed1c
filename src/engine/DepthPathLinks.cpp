/*
 * Wires the estimator and the renderer together through callbacks that lock a weak pointer at
 * every call. Once the other side is gone, a callback answers with no frame, no depth or sequence
 * 0.
 */
#include "engine/DepthPathLinks.h"

#include "engine/DepthEstimator.h"
#include "engine/StereoRenderer.h"

namespace ovistra {

void linkDepthPath(const std::shared_ptr<DepthEstimator>& estimator,
                   const std::shared_ptr<StereoRenderer>& renderer) {
    std::weak_ptr<StereoRenderer> weakRenderer = renderer;
    estimator->setFrameSource([weakRenderer]() -> std::optional<DepthEstimator::SourceFrame> {
        const auto r = weakRenderer.lock();
        if (!r) {
            return std::nullopt;
        }
        auto color = r->latestColorFrame();
        if (!color) {
            return std::nullopt;
        }
        // The sequence number travels with the frame, so the renderer can later ask for the depth
        // of that very frame.
        return DepthEstimator::SourceFrame{std::move(color->frame), color->seq};
    });

    std::weak_ptr<DepthEstimator> weakEstimator = estimator;
    renderer->setDepthProviders(
        [weakEstimator](std::uint64_t frame) -> std::optional<FrameDepth> {
            const auto e = weakEstimator.lock();
            return e ? e->depthFor(frame) : std::nullopt;
        },
        [weakEstimator]() -> std::uint64_t {
            const auto e = weakEstimator.lock();
            return e ? e->latestDepthSeq() : 0;
        });
}

}  // namespace ovistra
