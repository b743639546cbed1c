#pragma once

#include <chrono>

#include <QAnimationDriver>
#include <QCoreApplication>

#include "ui/kit/Animation.h"

namespace ovistra::test {

// Qt's animations on a clock the test moves: while one exists, every QVariantAnimation of this
// thread (the UI kit's eased looks, transitions and the panel's size) advances only by advance(),
// so a test sees an animation's midway frame exactly, without sleeping. It also switches
// animations on for its lifetime and back to what they were.
class AnimationClock final : public QAnimationDriver {
public:
    AnimationClock() : wasEnabled_(ui::animationsEnabled()) {
        ui::setAnimationsEnabled(true);
        install();
    }
    ~AnimationClock() override {
        uninstall();
        ui::setAnimationsEnabled(wasEnabled_);
    }
    AnimationClock(const AnimationClock&) = delete;
    AnimationClock& operator=(const AnimationClock&) = delete;

    // Moves the clock on by `step` and lets the animations and the events they cause run.
    // Animations started since the last step begin at the clock's present time.
    void advance(std::chrono::milliseconds step) {
        settle();
        now_ += step.count();
        QAnimationDriver::advance();
        settle();
    }

    qint64 elapsed() const override { return now_ - startedAt_; }

protected:
    void start() override {
        startedAt_ = now_;
        QAnimationDriver::start();
    }

private:
    // Posted work (an animation's start, layout requests, measuring) runs; the clock stands.
    static void settle() {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
        }
    }

    qint64 now_ = 0;
    qint64 startedAt_ = 0;
    bool wasEnabled_;
};

}  // namespace ovistra::test
