#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace ovistra::bench {

// The times of a path and of its baseline, taken alternately in the same run, one pair per
// iteration. The ratio with a goal is that of the two medians: on a shared machine a preempted
// iteration (tens of milliseconds) would move a mean far more than the code under test does.
class PairedTimes {
public:
    using Clock = std::chrono::steady_clock;

    void add(Clock::duration path, Clock::duration baseline) {
        path_.push_back(std::chrono::duration<double, std::milli>(path).count());
        baseline_.push_back(std::chrono::duration<double, std::milli>(baseline).count());
    }
    // The same pair already in milliseconds (e.g. a mean the code under test reports).
    void addMs(double path, double baseline) {
        path_.push_back(path);
        baseline_.push_back(baseline);
    }
    std::size_t count() const { return path_.size(); }

    // Counters: `<name>` and `<baselineName>` (medians, ms), the same as means with a "_mean"
    // suffix, `ratio` (of the medians), `pair_ratio`, the median of the pairs' own ratios (each
    // pair is taken within milliseconds, so a load that changes over the run moves both of its
    // times alike) and `extra_ms`, the median of the pairs' differences: what the path costs
    // beyond its baseline.
    void report(benchmark::State& state, const std::string& name,
                const std::string& baselineName) const {
        const double path = median(path_), baseline = median(baseline_);
        state.counters[name] = path;
        state.counters[baselineName] = baseline;
        state.counters[name + "_mean"] = mean(path_);
        state.counters[baselineName + "_mean"] = mean(baseline_);
        state.counters["ratio"] = baseline > 0 ? path / baseline : 0;
        std::vector<double> ratios, extra;
        for (std::size_t i = 0; i < path_.size(); ++i) {
            if (baseline_[i] > 0) {
                ratios.push_back(path_[i] / baseline_[i]);
            }
            extra.push_back(path_[i] - baseline_[i]);
        }
        state.counters["pair_ratio"] = median(ratios);
        state.counters["extra_ms"] = median(extra);
    }

    // The median of a sample (0 when empty).
    static double median(std::vector<double> v) {
        if (v.empty()) {
            return 0;
        }
        const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
        std::nth_element(v.begin(), mid, v.end());
        return *mid;
    }

private:
    static double mean(const std::vector<double>& v) {
        double sum = 0;
        for (double x : v) {
            sum += x;
        }
        return v.empty() ? 0 : sum / static_cast<double>(v.size());
    }

    std::vector<double> path_;
    std::vector<double> baseline_;
};

}  // namespace ovistra::bench
