// The renderer on the real OpenGL backend: a test pattern warped by a depth ramp with a near box,
// with the on-screen display, read back and written as a PNG to look at.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>
#include <QImage>

#include "engine/OSDMessages.h"
#include "engine/StereoRenderer.h"
#include "fakes/FakeClock.h"
#include "platform/gl/GlStereoGpu.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

// A grid of light lines on a dark checkerboard with an orange disc: bends are easy to see.
PixelBufferRef testPattern(int w, int h) {
    auto frame = std::make_shared<PixelBuffer>(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = frame->row(y) + x * 4;
            const bool line = x % 40 == 0 || y % 40 == 0;
            const bool check = ((x / 40) + (y / 40)) % 2 == 0;
            const double dx = x - w * 0.5, dy = y - h * 0.5;
            const bool disc = dx * dx + dy * dy < (h * 0.22) * (h * 0.22);
            const int grey = line ? 230 : (check ? 70 : 45);
            p[0] = static_cast<std::uint8_t>(disc ? 40 : grey);
            p[1] = static_cast<std::uint8_t>(disc ? 150 : grey);
            p[2] = static_cast<std::uint8_t>(disc ? 240 : grey);
            p[3] = 255;
        }
    }
    return frame;
}

// Far on the left, near on the right, and a near box where the disc is.
DepthPlaneRef depthRamp(int w, int h) {
    auto depth = std::make_shared<DepthPlane>(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool box = std::abs(x - w / 2) < w / 8 && std::abs(y - h / 2) < h / 5;
            depth->values[static_cast<std::size_t>(y) * w + x] =
                box ? 0.95f : static_cast<float>(x) / (w - 1) * 0.8f;
        }
    }
    return depth;
}

TEST(StereoRendererGl, RendersADepthRampWithTheOsdIntoABuffer) {
    fakes::FakeClock clock;
    std::string detail;
    auto made = StereoRenderer::create(clock, &platform::gl::GlStereoGpu::create, &detail);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<StereoRenderer>>(made)) << detail;
    auto& renderer = *std::get<std::unique_ptr<StereoRenderer>>(made);

    constexpr int eyeW = 640, eyeH = 360;
    renderer.setPresentEyeSize({eyeW, eyeH});
    StereoRenderer::Params params;
    params.strength = 0.04f;  // strong, so the picture shows the effect plainly
    params.cropStrength = 0.04f;
    renderer.setParams(params);
    renderer.ingest(testPattern(eyeW, eyeH), 1);
    renderer.showOSD(osdtext::depth(AppLanguage::en, 1.5), OSDStyle::status, 0.3);
    clock.advance(std::chrono::milliseconds(10));
    renderer.render(nullptr, 0, {}, std::make_shared<PixelBuffer>(2 * eyeW, eyeH),
                    nullptr);  // starts the OSD
    clock.advance(std::chrono::milliseconds(500));

    auto target = std::make_shared<PixelBuffer>(2 * eyeW, eyeH);
    std::shared_ptr<PixelBuffer> done;
    renderer.render(depthRamp(160, 90), 1, {}, target,
                    [&done](std::shared_ptr<PixelBuffer> b) { done = std::move(b); });
    renderer.finishRenderThread();
    ASSERT_EQ(done, target);

    QImage image(done->bytes().data(), done->width, done->height, done->bytesPerRow,
                 QImage::Format_ARGB32);
    const auto file = test::outputDir() / "stereo-depth-ramp.png";
    ASSERT_TRUE(image.save(QString::fromStdString(file.string())));

    // The near box pops out: the disc's left edge moves right in the left eye and left in the
    // right eye (eye signs +1 / -1 around a convergence of 0.55).
    auto discLeftEdge = [&](int x0) {
        for (int x = x0; x < x0 + eyeW; ++x) {
            if (qRed(image.pixel(x, eyeH / 2)) > 200 && qGreen(image.pixel(x, eyeH / 2)) > 120 &&
                qBlue(image.pixel(x, eyeH / 2)) < 80) {
                return x - x0;
            }
        }
        return -1;
    };
    const int source = eyeW / 2 - static_cast<int>(eyeH * 0.22);
    EXPECT_GT(discLeftEdge(0), source + 3);
    EXPECT_LT(discLeftEdge(eyeW), source - 3);
    // The OSD pill is in both eyes, centred near the bottom.
    EXPECT_LT(qRed(image.pixel(eyeW / 2, eyeH - 50)), 80);
    EXPECT_LT(qRed(image.pixel(eyeW + eyeW / 2, eyeH - 50)), 80);
}

}  // namespace
}  // namespace ovistra
