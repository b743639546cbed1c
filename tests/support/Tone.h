#pragma once

#include <cmath>
#include <vector>

namespace ovistra::test {

// The power of `samples` (48 kHz) at `hz` (Goertzel), per sample: how much of a tone the sound
// holds, to compare with a frequency nothing plays.
inline double tonePower(const std::vector<float>& samples, double hz) {
    if (samples.empty()) {
        return 0.0;  // no sound holds no tone
    }
    const double k = 2.0 * std::cos(2.0 * M_PI * hz / 48000.0);
    double s1 = 0, s2 = 0;
    for (const float x : samples) {
        const double s0 = x + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / double(samples.size());
}

// A frequency none of the tests' sounds holds, to compare a tone's power with.
inline constexpr double kNoToneHz = 2700.0;

// Whether `samples` (48 kHz) hold the tone of `hz`: some power there, and far more than at a
// frequency nothing plays.
inline bool holdsTone(const std::vector<float>& samples, double hz) {
    const double power = tonePower(samples, hz);
    return power > 0.01 && power > 1000.0 * tonePower(samples, kNoToneHz);
}

}  // namespace ovistra::test
