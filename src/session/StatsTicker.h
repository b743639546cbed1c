#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "session/StatsFormulas.h"

namespace ovistra {

// The counters behind the one-second statistics tick: what the engine counted since the last
// tick becomes rates, and the periodic fps, Remote Screen diagnostics and depth-stage lines are
// paced here. It reads no engine object itself: the session hands it what it took from them.
// GUI thread only.
class StatsTicker {
public:
    // What the engine counted since the previous tick.
    struct Counts {
        std::uint64_t ingestedTotal = 0;  // the hub's frame counter (it only rises)
        std::int64_t presentTicks = 0;
        std::int64_t tickLate = 0;
        double tickMaxGapMs = 0;
        std::int64_t poolStarved = 0;
        std::int64_t idleSkip = 0;
        std::int64_t captureComplete = 0;
        std::int64_t captureIdle = 0;
        std::int64_t captureOther = 0;
    };
    // The rates of one tick.
    struct Rates {
        double dt = 0;
        double capture = 0;
        double present = 0;
        double depth = 0;
    };
    // The depth-stage totals since the last stage line.
    struct StageTotals {
        std::int64_t idleSkip = 0;
        std::int64_t ticks = 0;
    };

    explicit StatsTicker(platform::Clock::time_point now) : lastStamp_(now) {}

    // The seconds since the previous tick, or nothing when it came too soon (a timer that caught
    // up, or a tick right after a reset): its counters are then left for the next tick.
    std::optional<double> due(platform::Clock::time_point now) const;
    // Takes one tick's counts and turns them into rates; `now` becomes the previous tick.
    Rates take(platform::Clock::time_point now, double dt, const Counts& counts);

    // A depth frame was published (counted until the next tick).
    void countDepthFrame() { ++depthFrames_; }
    std::int64_t depthFrames() const { return depthFrames_; }

    // The fps line to write, or nothing while it repeats the last one (an unchanged line is
    // written once every few running ticks).
    std::optional<std::string> fpsLine(const StatsFormulas::FpsLineInput& input);
    // In Remote Screen mode: every few running ticks, the diagnostics gathered since the last
    // line. Outside it the gathered counts are dropped.
    std::optional<StatsFormulas::RemoteDiagInput> remoteDiag(bool remoteScreenMode);
    // Every thirty running ticks: the totals of the depth-stage line, then they start over.
    std::optional<StageTotals> stageDue();

    // A new session (or none) starts from zero: `ingestedTotal` is the hub's counter now.
    void reset(platform::Clock::time_point now, std::uint64_t ingestedTotal);
    // A Remote Screen session starts its diagnostics from zero.
    void resetRemoteDiag();

private:
    void clearRemoteDiag();

    platform::Clock::time_point lastStamp_;
    std::uint64_t lastIngestedTotal_ = 0;
    std::int64_t depthFrames_ = 0;
    std::int64_t tickLateCount_ = 0;
    double tickMaxGapMs_ = 0;
    std::int64_t poolStarvedCount_ = 0;
    std::int64_t captureComplete_ = 0;
    std::int64_t captureIdle_ = 0;
    std::int64_t captureOther_ = 0;
    std::int64_t remoteDiagTick_ = 0;
    QString lastFpsLine_;
    std::int64_t fpsLineRepeats_ = 0;
    std::int64_t stageLogTick_ = 0;
    std::int64_t idleSkipAccum_ = 0;
    std::int64_t tickAccum_ = 0;
};

}  // namespace ovistra
