#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/NamedThread.h"

namespace ovistra {

// A serial queue on one named thread: closures run one after another, in the order posted. The
// threads that are handed work as closures ("vantor.herd", "vantor.remote.encode") use it and
// nothing else hand-rolls such a queue. Threads that run a loop of their own ("vantor.capture",
// "vantor.depth", "vantor.render") are a NamedThread; "vantor.remote" is a QThread with its
// event loop.
class SerialQueue {
public:
    explicit SerialQueue(std::string name);
    // Runs what is queued, then joins within 2 s; a thread still busy then is left to finish on
    // its own (it holds the queue's state itself, never the destroyed queue).
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& name() const { return thread_.name(); }
    bool isCurrent() const { return thread_.isCurrent(); }

    // Returns false (and drops the closure) once the queue is shutting down.
    bool post(std::function<void()> task);
    // Runs the closure on the queue and waits for it; runs it inline when called on the queue.
    void sync(const std::function<void()>& task);

    // Stops taking new work, drains what is queued and joins the thread within `bound`; false
    // when the thread was still busy and has been detached.
    bool shutdown(std::chrono::milliseconds bound = std::chrono::seconds(2));

private:
    struct State {
        std::mutex mutex;  // guards tasks and stopping
        std::condition_variable cv;
        std::deque<std::function<void()>> tasks;
        bool stopping = false;
    };
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    NamedThread thread_;
};

}  // namespace ovistra
