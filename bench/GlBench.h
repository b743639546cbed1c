#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/StereoRenderer.h"
#include "platform/ResourcePaths.h"
#include "platform/gl/GlStereoGpu.h"

namespace ovistra::bench {

// The real renderer on OpenGL, with its GPU at hand for the pass timing. Empty error: ready.
inline std::string makeGlRenderer(std::unique_ptr<StereoRenderer>& renderer,
                                  platform::gl::GlStereoGpu*& gl) {
    std::ifstream in(platform::resourceDir() / "shaders" / "Stereo.glsl");
    if (!in) {
        return "shader program not found";
    }
    std::stringstream source;
    source << in.rdbuf();
    platform::StereoGpuResult made = platform::gl::GlStereoGpu::create(source.str());
    if (!made.gpu) {
        return "no OpenGL 4.3 renderer: " + made.detail;
    }
    gl = static_cast<platform::gl::GlStereoGpu*>(made.gpu.get());
    renderer = std::make_unique<StereoRenderer>(std::move(made.gpu), platform::Clock::system());
    return {};
}

// Prints the passes of `pictures` timed pictures as a table (per picture: GL timestamps, wall
// time, share of the whole) and adds each pass's wall time as a counter.
inline void reportPasses(benchmark::State& state,
                         const std::vector<platform::gl::GlStereoGpu::PassTime>& passes,
                         double pictures, const std::string& title) {
    pictures = std::max(pictures, 1.0);
    double gpuTotal = 0, wallTotal = 0;
    for (const auto& p : passes) {
        gpuTotal += p.gpuMs;
        wallTotal += p.wallMs;
    }
    std::printf("\n%s, ms per picture (%d pictures):\n", title.c_str(), static_cast<int>(pictures));
    std::printf("  %-16s %10s %10s %7s\n", "pass", "gpu_ms", "wall_ms", "share");
    for (const auto& p : passes) {
        const double gpu = p.gpuMs / pictures, wall = p.wallMs / pictures;
        std::printf("  %-16s %10.2f %10.2f %6.1f%%\n", p.name.c_str(), gpu, wall,
                    wallTotal > 0 ? 100.0 * p.wallMs / wallTotal : 0.0);
        std::string key = p.name;
        std::replace(key.begin(), key.end(), ' ', '_');
        state.counters[key + "_ms"] = wall;
    }
    std::printf("  %-16s %10.2f %10.2f\n\n", "total", gpuTotal / pictures, wallTotal / pictures);
    std::fflush(stdout);
    state.counters["total_ms"] = wallTotal / pictures;
}

}  // namespace ovistra::bench
