#include "engine/IngestHub.h"
#include "engine/StereoRenderer.h"
#include "session/AppState.h"

namespace ovistra {

// A new session (or none) starts its live figures from zero, so the first statistics tick
// measures only this session's frames.
void AppState::resetFPS() {
    if (renderLoop_) {
        renderLoop_->resetStats();
    }
    if (renderer_) {
        (void)renderer_->takeCounters();
    }
    ticker_.reset(clock_.now(), hub_ ? hub_->frameCounter() : 0);
    stats_->setRenderFPS(0);
    stats_->setDepthFPS(0);
    stats_->setCaptureFPS(0);
    stats_->setSourceIdle(false);
}

}  // namespace ovistra
