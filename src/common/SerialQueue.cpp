/*
 * Runs posted closures one at a time on a single named thread. post() and shutdown() change a
 * mutex-guarded State and wake run(), which shares ownership of that State and so can outlive the
 * queue object.
 */
#include "common/SerialQueue.h"

#include <future>

namespace ovistra {

SerialQueue::SerialQueue(std::string name)
    : state_(std::make_shared<State>()),
      thread_(std::move(name), [state = state_] { run(state); }) {}

SerialQueue::~SerialQueue() {
    shutdown();
}

bool SerialQueue::post(std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) {
            return false;
        }
        state_->tasks.push_back(std::move(task));
    }
    state_->cv.notify_one();
    return true;
}

void SerialQueue::sync(const std::function<void()>& task) {
    // Waiting here for a task queued behind the current one would never end.
    if (isCurrent()) {
        task();
        return;
    }
    std::promise<void> done;
    auto future = done.get_future();
    // Capturing by reference works because this frame waits until the task has run; a refused post
    // returns without running it.
    if (!post([&] {
            task();
            done.set_value();
        })) {
        return;
    }
    future.wait();
}

bool SerialQueue::shutdown(std::chrono::milliseconds bound) {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->cv.notify_all();
    if (!thread_.joinable()) {
        return true;
    }
    return thread_.joinFor(bound);
}

void SerialQueue::run(const std::shared_ptr<State>& state) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(state->mutex);
            // Stopping alone does not end the loop: tasks still queued are taken first.
            state->cv.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
            if (state->tasks.empty()) {
                return;  // stopping and drained
            }
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        // Runs without the mutex, so a task can itself post to this queue.
        task();
    }
}

}  // namespace ovistra
