#pragma once

#include <chrono>

#include <QAbstractAnimation>
#include <QAnimationDriver>
#include <QCoreApplication>
#include <QEvent>

#include "ui/kit/Animation.h"

namespace ovistra::test {

// Qt's animations on a clock the test moves: while one exists, every QVariantAnimation of this
// thread (the UI kit's eased looks, transitions and the panel's size) advances only by advance(),
// so a test sees an animation's midway frame exactly, without sleeping. It also switches
// animations on for its lifetime and back to what they were.
//
// Qt's animation timer (QUnifiedTimer) rests once its last animation has ended, and starts the
// next one from the wall clock: it starts an elapsed timer of its own and reads it again as it
// starts the driver, and the real time between those two readings went into that animation's
// first step (on a loaded machine a hover look stood at 64 ms after a 60 ms step). A step made
// while it rested started the driver with no timeline under it, and the steps after that went
// into the next animation as well. So the clock keeps an animation of its own running as long as
// it exists: Qt's timeline never rests and reads only this clock, and the real time that passed
// while it was started is taken up before the first step.
class AnimationClock final : public QAnimationDriver {
public:
    AnimationClock() : wasEnabled_(ui::animationsEnabled()) {
        install();
        keepRunning_.start();
        // Qt starts the animation and then its timer in two queued calls, and the timer starts
        // the driver; only queued calls run here (no input, layout or painting).
        for (int i = 0; i < 4 && !isRunning(); ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        }
        QAnimationDriver::advance();
        ui::setAnimationsEnabled(true);
    }
    ~AnimationClock() override {
        keepRunning_.stop();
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
    // Runs until it is stopped, and shows nothing.
    class Endless final : public QAbstractAnimation {
    public:
        int duration() const override { return -1; }

    protected:
        void updateCurrentTime(int) override {}
    };

    // Posted work (an animation's start, layout requests, measuring) runs; the clock stands.
    static void settle() {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
        }
    }

    qint64 now_ = 0;
    qint64 startedAt_ = 0;
    bool wasEnabled_;
    Endless keepRunning_;
};

}  // namespace ovistra::test
