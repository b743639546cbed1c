/*
 * Turns the counts gathered between two statistics ticks into per-second rates, and decides on
 * which ticks the periodic log lines are due. A tick asks due() for the elapsed seconds and, if it
 * gets them, hands them to take() with the counts. take() also adds to running totals that outlive
 * the tick. remoteDiag() and stageDue() count their own calls, hand those totals out when their
 * period is full and start them over.
 */
#include "session/StatsTicker.h"

#include <algorithm>

namespace ovistra {

namespace {

// A tick this soon after the previous one would divide small counts by a tiny span.
constexpr double kMinTickSeconds = 0.2;
// An unchanged fps line is written once every this many running ticks.
constexpr std::int64_t kFpsLineEvery = 5;
constexpr std::int64_t kRemoteDiagEvery = 5;
constexpr std::int64_t kStageEvery = 30;

}  // namespace

std::optional<double> StatsTicker::due(platform::Clock::time_point now) const {
    const double dt = platform::seconds(now - lastStamp_);
    // Also turns away a zero or negative span, so a `dt` obtained here is safe to divide by in
    // take().
    if (dt <= kMinTickSeconds) {
        return std::nullopt;
    }
    return dt;
}

StatsTicker::Rates StatsTicker::take(platform::Clock::time_point now, double dt,
                                     const Counts& counts) {
    Rates rates;
    rates.dt = dt;
    // Dividing by the measured span keeps a late tick honest: 90 present ticks over 1.5 s give 60
    // a second, not 90.
    rates.present = static_cast<double>(counts.presentTicks) / dt;
    tickLateCount_ += counts.tickLate;
    tickMaxGapMs_ = std::max(tickMaxGapMs_, counts.tickMaxGapMs);
    poolStarvedCount_ += counts.poolStarved;
    idleSkipAccum_ += counts.idleSkip;
    tickAccum_ += counts.presentTicks;
    // The counter only rises; a hub that was replaced (or a reset that read a later number)
    // must not turn into an enormous unsigned rate.
    rates.capture = counts.ingestedTotal >= lastIngestedTotal_
                        ? static_cast<double>(counts.ingestedTotal - lastIngestedTotal_) / dt
                        : 0.0;
    // Stored even when the total went down, so the next tick measures from the new counter.
    lastIngestedTotal_ = counts.ingestedTotal;
    rates.depth = static_cast<double>(depthFrames_) / dt;
    depthFrames_ = 0;
    lastStamp_ = now;
    captureComplete_ += counts.captureComplete;
    captureIdle_ += counts.captureIdle;
    captureOther_ += counts.captureOther;
    return rates;
}

std::optional<std::string> StatsTicker::fpsLine(const StatsFormulas::FpsLineInput& input) {
    const std::string line = StatsFormulas::fpsLine(input);
    const QString qline = QString::fromStdString(line);
    // With a period of 5, a line just written is held back for four identical calls and returned
    // on the fifth; a changed line goes out at once.
    if (qline == lastFpsLine_ && fpsLineRepeats_ < kFpsLineEvery - 1) {
        ++fpsLineRepeats_;
        return std::nullopt;
    }
    lastFpsLine_ = qline;
    fpsLineRepeats_ = 0;
    return line;
}

std::optional<StatsFormulas::RemoteDiagInput> StatsTicker::remoteDiag(bool remoteScreenMode) {
    if (!remoteScreenMode) {
        remoteDiagTick_ = 0;
        clearRemoteDiag();
        return std::nullopt;
    }
    if (++remoteDiagTick_ < kRemoteDiagEvery) {
        return std::nullopt;
    }
    remoteDiagTick_ = 0;
    StatsFormulas::RemoteDiagInput diag;
    diag.complete = captureComplete_;
    diag.idle = captureIdle_;
    diag.other = captureOther_;
    diag.tickLate = tickLateCount_;
    diag.tickMaxGapMs = tickMaxGapMs_;
    diag.poolStarved = poolStarvedCount_;
    // Must follow the copies above, as it zeroes the totals they read.
    clearRemoteDiag();
    return diag;
}

std::optional<StatsTicker::StageTotals> StatsTicker::stageDue() {
    if (++stageLogTick_ < kStageEvery) {
        return std::nullopt;
    }
    stageLogTick_ = 0;
    const StageTotals totals{idleSkipAccum_, tickAccum_};
    idleSkipAccum_ = 0;
    tickAccum_ = 0;
    return totals;
}

// The stage and fps line pacing carries on across a reset.
void StatsTicker::reset(platform::Clock::time_point now, std::uint64_t ingestedTotal) {
    idleSkipAccum_ = 0;
    tickAccum_ = 0;
    depthFrames_ = 0;
    lastIngestedTotal_ = ingestedTotal;
    lastStamp_ = now;
}

void StatsTicker::resetRemoteDiag() {
    tickLateCount_ = 0;
    tickMaxGapMs_ = 0;
    poolStarvedCount_ = 0;
    remoteDiagTick_ = 0;
}

void StatsTicker::clearRemoteDiag() {
    tickLateCount_ = poolStarvedCount_ = captureComplete_ = captureIdle_ = captureOther_ = 0;
    tickMaxGapMs_ = 0;
}

}  // namespace ovistra
