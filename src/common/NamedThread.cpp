/*
 * Runs a body on a named std::thread and lets the owner wait for it with a time limit. The owner
 * and the thread share a Done record through a shared_ptr, so the thread can still report its end
 * after the owner has let go of it. The record's mutex decides between a body that ends in time
 * and one that is counted as detached.
 */
#include "common/NamedThread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <pthread.h>

namespace ovistra {

struct NamedThread::Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    bool detached = false;
};

namespace {
std::atomic<int> detachedRunningCount{0};
}  // namespace

int NamedThread::detachedRunning() {
    return detachedRunningCount.load();
}

NamedThread::NamedThread(std::string name, std::function<void()> body)
    : name_(std::move(name)), done_(std::make_shared<Done>()) {
    // Captures copies and the shared record, not `this`, so the object may be moved while the body
    // runs.
    thread_ = std::thread([name = name_, done = done_, body = std::move(body)]() mutable {
        setCurrentName(name);
        body();
        // What the body captured (a renderer and its GL context, say) goes before the thread
        // counts as ended: a quit that waits for detached threads must not race with it.
        body = nullptr;
        std::lock_guard lock(done->mutex);
        done->finished = true;
        if (done->detached) {
            --detachedRunningCount;
        }
        done->cv.notify_all();
    });
}

NamedThread::~NamedThread() {
    if (thread_.joinable()) {
        join();
    }
}

NamedThread::NamedThread(NamedThread&& other) noexcept
    : name_(std::move(other.name_)),
      done_(std::move(other.done_)),
      thread_(std::move(other.thread_)) {}

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
    if (this != &other) {
        // Assigning over a std::thread that is still joinable would call std::terminate.
        if (thread_.joinable()) {
            join();
        }
        name_ = std::move(other.name_);
        done_ = std::move(other.done_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

bool NamedThread::finished() const {
    // Default-constructed and moved-from objects have no record and count as finished.
    if (!done_) {
        return true;
    }
    std::lock_guard lock(done_->mutex);
    return done_->finished;
}

bool NamedThread::joinFor(std::chrono::milliseconds bound) {
    if (!thread_.joinable()) {
        return false;
    }
    if (isCurrent()) {
        // A thread cannot join itself; it ends on its own once its body returns.
        thread_.detach();
        return false;
    }
    bool ended;
    {
        std::unique_lock lock(done_->mutex);
        ended = done_->cv.wait_for(lock, bound, [this] { return done_->finished; });
        // Decided under the mutex that guards `finished`: a body that ends later sees `detached`
        // and takes the count down again, so the decrement cannot come before this increment.
        if (!ended) {
            done_->detached = true;
            ++detachedRunningCount;
        }
    }
    if (ended) {
        thread_.join();
        return true;
    }
    thread_.detach();
    return false;
}

void NamedThread::join() {
    if (!thread_.joinable()) {
        return;
    }
    if (isCurrent()) {
        thread_.detach();
        return;
    }
    thread_.join();
}

void NamedThread::setCurrentName(const std::string& name) {
    // Linux refuses a longer name instead of shortening it.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace ovistra
