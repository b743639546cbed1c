#include "engine/LiveStats.h"
#include "session/AppState.h"
#include "session/SessionController.h"
#include "session/StatsTicker.h"

namespace ovistra {

// A new session (or none) starts its live figures from zero, so the first statistics tick
// measures only this session's frames.
void AppState::resetFPS() {
    ticker_->reset(clock_.now(), session_->resetCounters());
    stats_->setRenderFPS(0);
    stats_->setDepthFPS(0);
    stats_->setCaptureFPS(0);
    stats_->setSourceIdle(false);
}

}  // namespace ovistra
