/*
 * Races the session's teardown against a timer: request() arms the timer, stops the session and
 * waits for its operation chain, and whichever side reaches finish() first decides the flag passed
 * to the exit callback.
 */
#include "session/BoundedQuit.h"

#include <qcoro/qcorotask.h>

#include <algorithm>

#include "common/AppLog.h"
#include "session/AppState.h"

namespace ovistra {

namespace {

// The pointers are taken by value because the coroutine can outlive the call. `quit` is checked
// after the wait, since onDrained captures the raw BoundedQuit and may run only while that object
// still exists.
QCoro::Task<> finishWhenDrained(QPointer<BoundedQuit> quit, QPointer<AppState> state,
                                std::function<void()> onDrained) {
    if (!state) {
        co_return;
    }
    co_await state->chainDrained();
    if (quit) {
        onDrained();
    }
}

}  // namespace

BoundedQuit::BoundedQuit(platform::Clock& clock, AppState& state, std::function<void(bool)> exit,
                         QObject* parent)
    : QObject(parent), clock_(clock), state_(&state), exit_(std::move(exit)) {}

BoundedQuit::~BoundedQuit() = default;

void BoundedQuit::request(platform::Clock::duration alreadySpent) {
    if (requested_) {
        return;
    }
    requested_ = true;
    if (!state_) {
        finish(true);
        return;
    }
    bound_ = clock_.createTimer();
    bound_->setCallback([this] {
        AppLog::write("quit: teardown still running after 3 s — exiting anyway");
        finish(false);
    });
    bound_->start(std::max<platform::Clock::duration>(kBound - alreadySpent, kFloor), false);
    state_->stop();
    finishWhenDrained(QPointer<BoundedQuit>(this), state_, [this] { finish(true); });
}

void BoundedQuit::finish(bool inTime) {
    if (finished_) {
        return;
    }
    finished_ = true;
    if (bound_) {
        bound_->stop();
    }
    exit_(inTime);
}

}  // namespace ovistra
