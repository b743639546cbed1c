#include "session/OperationChain.h"

#include <coroutine>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "common/AppLog.h"

namespace ovistra {

struct OperationChain::State {
    std::deque<Operation> pending;
    bool draining = false;
    std::uint64_t appended = 0;
    std::uint64_t finished = 0;
    // Coroutines waiting in drained(), each with the count of finished operations it needs.
    std::vector<std::pair<std::uint64_t, std::coroutine_handle<>>> waiters;

    void resumeSatisfiedWaiters() {
        std::vector<std::coroutine_handle<>> ready;
        for (auto it = waiters.begin(); it != waiters.end();) {
            if (it->first <= finished) {
                ready.push_back(it->second);
                it = waiters.erase(it);
            } else {
                ++it;
            }
        }
        for (auto handle : ready) {
            handle.resume();
        }
    }
};

namespace {

// Holds references only: g++ 12 destroys a braced temporary awaiter in a co_await expression
// twice, and with a shared_ptr inside that was one reference too few, so the chain's state was
// freed while the chain still used it (a use-after-free at quit, under AddressSanitizer).
// The coroutine's own `state` keeps what these references point at alive.
struct FinishedAwaiter {
    std::uint64_t target;
    std::vector<std::pair<std::uint64_t, std::coroutine_handle<>>>& waiters;
    const std::uint64_t& finished;

    bool await_ready() const noexcept { return finished >= target; }
    void await_suspend(std::coroutine_handle<> handle) { waiters.emplace_back(target, handle); }
    void await_resume() const noexcept {}
};

}  // namespace

OperationChain::OperationChain() : state_(std::make_shared<State>()) {}

// A runner still suspended in an operation keeps the state alive and finishes on its own.
OperationChain::~OperationChain() = default;

void OperationChain::enqueue(Operation operation) {
    state_->pending.push_back(std::move(operation));
    ++state_->appended;
    if (!state_->draining) {
        state_->draining = true;
        // The runner owns a reference to the state; its task object may go at once (a QCoro
        // task whose handle is dropped finishes detached).
        drain(state_);
    }
}

bool OperationChain::idle() const {
    return !state_->draining && state_->pending.empty();
}

QCoro::Task<> OperationChain::drained() {
    auto state = state_;
    FinishedAwaiter awaiter{state->appended, state->waiters, state->finished};
    co_await awaiter;
}

QCoro::Task<> OperationChain::drain(std::shared_ptr<State> state) {
    while (!state->pending.empty()) {
        Operation operation = std::move(state->pending.front());
        state->pending.pop_front();
        try {
            co_await operation();
        } catch (const std::exception& e) {
            AppLog::write(std::string("pipeline: operation FAILED: ") + e.what());
        } catch (...) {
            AppLog::write("pipeline: operation FAILED: unknown error");
        }
        ++state->finished;
        state->resumeSatisfiedWaiters();
    }
    state->draining = false;
}

}  // namespace ovistra
