#include <memory>
#include <variant>

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include "engine/StereoRenderer.h"

namespace {

// One full picture as the output sees it: a new 1920x1080 frame uploaded, a new 518x294 depth map
// through every refinement pass, both eye warps into a 3840x1080 Full-SBS target, the OSD pill,
// and the read-back waited for. Under Mesa's software renderer (llvmpipe, as in CI) the figure is
// only a tracking number for regressions of our own; it says nothing about a real GPU.
void BM_StereoFullPicture(benchmark::State& state) {
    int argc = 1;
    char name[] = "ovistra_bench";
    char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);  // OSD text needs fonts
    (void)app;
    std::string detail;
    auto made = ovistra::StereoRenderer::create(ovistra::platform::Clock::system(), &detail);
    if (!std::holds_alternative<std::unique_ptr<ovistra::StereoRenderer>>(made)) {
        state.SkipWithError(("no OpenGL 4.3 renderer: " + detail).c_str());
        return;
    }
    auto& renderer = *std::get<std::unique_ptr<ovistra::StereoRenderer>>(made);
    renderer.setPresentEyeSize({1920, 1080});
    auto frame = std::make_shared<ovistra::PixelBuffer>(1920, 1080);
    const std::span<std::uint8_t> bytes = frame->bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
    }
    auto depth = std::make_shared<ovistra::DepthPlane>(518, 294, 0.5f);
    for (int x = 0; x < 518; ++x) {
        for (int y = 0; y < 294; ++y) {
            depth->values[static_cast<std::size_t>(y) * 518 + x] = static_cast<float>(x) / 518.0f;
        }
    }
    renderer.showOSD("Depth 1.5", ovistra::OSDStyle::hint, 0.3);
    auto target = std::make_shared<ovistra::PixelBuffer>(3840, 1080);
    std::uint64_t seq = 0;
    for (auto _ : state) {
        ++seq;
        renderer.ingest(frame, seq);
        // A new plane each picture: the smoothing and dilation passes run every time.
        auto fresh = std::make_shared<ovistra::DepthPlane>(*depth);
        renderer.render(fresh, seq, {}, target, [](std::shared_ptr<ovistra::PixelBuffer>) {});
        renderer.finishRenderThread();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StereoFullPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
