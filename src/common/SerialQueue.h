#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "common/NamedThread.h"

namespace ovistra {

// A serial queue on one named thread: closures run one after another, in the order posted.
// This is the one place that implements the "vantor.capture" / "vantor.remote" / "vantor.herd"
// kind of queue; nothing else hand-rolls a worker loop.
class SerialQueue {
public:
    explicit SerialQueue(std::string name);
    ~SerialQueue();  // runs what is queued, then joins

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& name() const { return thread_.name(); }
    bool isCurrent() const { return thread_.isCurrent(); }

    // Returns false (and drops the closure) once the queue is shutting down.
    bool post(std::function<void()> task);
    // Runs the closure on the queue and waits for it; runs it inline when called on the queue.
    void sync(const std::function<void()>& task);

    // Stops taking new work, drains what is queued and joins the thread within `bound`.
    bool shutdown(std::chrono::milliseconds bound = std::chrono::seconds(2));

private:
    void run();

    std::mutex mutex_;  // guards tasks_ and stopping_
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    NamedThread thread_;
};

}  // namespace ovistra
