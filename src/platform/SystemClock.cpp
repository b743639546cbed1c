#include "platform/SystemClock.h"

#include <functional>
#include <thread>

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace ovistra::platform {

namespace {

class QtTimer final : public Timer {
public:
    QtTimer() : timer_(new QTimer()), callback_(std::make_shared<std::function<void()>>()) {
        timer_->setTimerType(Qt::PreciseTimer);
        // The slot runs a copy of the callback, so that the callback stays alive while it runs
        // even when it destroys this timer or sets another callback (an awaited delay resumes a
        // coroutine that drops its timer, and the destructor clears the shared callback).
        QObject::connect(timer_, &QTimer::timeout, [cb = callback_] {
            const std::function<void()> run = *cb;
            if (run) {
                run();
            }
        });
    }

    ~QtTimer() override {
        timer_->stop();
        *callback_ = nullptr;
        // Deleting a QTimer inside its own timeout signal is unsafe; let the event loop do it.
        timer_->deleteLater();
    }

    void setCallback(std::function<void()> callback) override { *callback_ = std::move(callback); }

    void start(Clock::duration interval, bool repeating) override {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(interval);
        timer_->setSingleShot(!repeating);
        timer_->start(std::chrono::milliseconds(std::max<std::int64_t>(0, ms.count())));
    }

    void stop() override { timer_->stop(); }
    bool isActive() const override { return timer_->isActive(); }

private:
    QTimer* timer_;
    std::shared_ptr<std::function<void()>> callback_;
};

}  // namespace

Clock::time_point SystemClock::now() const {
    return std::chrono::steady_clock::now();
}

std::unique_ptr<Timer> SystemClock::createTimer() {
    return std::make_unique<QtTimer>();
}

void SystemClock::sleepUntil(time_point deadline) {
    std::this_thread::sleep_until(deadline);
}

bool SystemClock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                            time_point deadline, const std::function<bool()>& pred) {
    return cv.wait_until(lock, deadline, pred);
}

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

}  // namespace ovistra::platform
