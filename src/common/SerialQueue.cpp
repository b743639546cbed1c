#include "common/SerialQueue.h"

#include <future>

namespace ovistra {

SerialQueue::SerialQueue(std::string name) : thread_(std::move(name), [this] { run(); }) {}

SerialQueue::~SerialQueue() {
    shutdown();
}

bool SerialQueue::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return false;
        }
        tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
    return true;
}

void SerialQueue::sync(const std::function<void()>& task) {
    if (isCurrent()) {
        task();
        return;
    }
    std::promise<void> done;
    auto future = done.get_future();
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
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (!thread_.joinable()) {
        return true;
    }
    return thread_.joinFor(bound);
}

void SerialQueue::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) {
                return;  // stopping and drained
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace ovistra
