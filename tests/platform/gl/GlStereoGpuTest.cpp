// Whole pictures through the OpenGL backend: the two-eye warp against a C++ twin of the vertex
// formula, the OSD blend, read-backs and window presentation under Xvfb + Mesa.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWindow>

#include "platform/gl/GlStereoGpu.h"
#include "platform/gl/GlTestSupport.h"
#include "support/TestSupport.h"

namespace ovistra::platform::gl {
namespace {

constexpr int kEyeW = 64;
constexpr int kEyeH = 36;

struct Bgra {
    int w = 0;
    int h = 0;
    std::vector<std::uint8_t> px;
    Bgra(int width, int height)
        : w(width), h(height), px(static_cast<std::size_t>(width) * height * 4) {}
    std::uint8_t* at(int x, int y) { return &px[(static_cast<std::size_t>(y) * w + x) * 4]; }
    const std::uint8_t* at(int x, int y) const {
        return &px[(static_cast<std::size_t>(y) * w + x) * 4];
    }
    BgraView view() const { return {px.data(), w, h, w * 4}; }
};

// Red grows 4 a column, green 7 a row: every pixel tells where in the source it came from.
Bgra rampFrame() {
    Bgra f(kEyeW, kEyeH);
    for (int y = 0; y < f.h; ++y) {
        for (int x = 0; x < f.w; ++x) {
            std::uint8_t* p = f.at(x, y);
            p[0] = 40;
            p[1] = static_cast<std::uint8_t>(7 * y);
            p[2] = static_cast<std::uint8_t>(4 * x);
            p[3] = 255;
        }
    }
    return f;
}

class GlStereoGpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = GlStereoGpu::create(test::stereoShaderSource());
        ASSERT_TRUE(made.gpu) << made.detail;
        gpu_.reset(static_cast<GlStereoGpu*>(made.gpu.release()));
    }

    // Draws `draw` into a new target and waits for its pixels.
    Bgra picture(int w, int h, const PictureDraw& draw) {
        Bgra out(w, h);
        bool done = false;
        EXPECT_TRUE(
            gpu_->drawToBuffer({out.px.data(), w, h, w * 4}, draw, [&done] { done = true; }));
        gpu_->pollReadbacks(true);
        EXPECT_TRUE(done);
        return out;
    }

    // Uploads a uniform depth through the refinement passes; the warp then uses the result.
    void refineUniformDepth(float value, int colorSlot) {
        std::vector<float> depth(16 * 9, value);
        bool remade = false;
        ASSERT_TRUE(gpu_->ensureIntermediates({16, 9}, {kEyeW / 2, kEyeH / 2}, remade));
        ASSERT_TRUE(gpu_->prepareDepth({depth.data(), 16, 9}, true));
        ASSERT_TRUE(gpu_->refineDepth(colorSlot, false, 0.0f, 0.0f));
    }

    std::unique_ptr<GlStereoGpu> gpu_;
};

WarpUniforms eye(float sign, float strength, float convergence, float invert, float edgeBand) {
    WarpUniforms u;
    u.eyeSign = sign;
    u.strength = strength;
    u.convergence = convergence;
    u.invert = invert;
    u.edgeBand = edgeBand;
    u.depthTexel = 1.0f / (kEyeW / 2);
    return u;
}

// The twin of warpVertex for a uniform depth: where the source column u lands in the eye (NDC).
double warpedX(double u, const WarpUniforms& w, double depth) {
    const double d = w.invert > 0.5f ? 1.0 - depth : depth;
    const double edge = std::min(u, 1.0 - u);
    const double e = std::clamp(edge / w.edgeBand, 0.0, 1.0);
    const double fade = e * e * (3 - 2 * e);
    return (u * 2 - 1) + w.eyeSign * (d - w.convergence) * w.strength * fade * 2;
}

// The red value the eye should show at pixel column px: invert the (monotone) warp by bisection,
// then sample the ramp there.
double expectedRed(int px, const WarpUniforms& w, double depth) {
    const double target = (px + 0.5) / kEyeW * 2 - 1;
    double lo = 0, hi = 1;
    for (int i = 0; i < 50; ++i) {
        const double mid = (lo + hi) / 2;
        (warpedX(mid, w, depth) < target ? lo : hi) = mid;
    }
    const double sx = std::clamp(lo * kEyeW - 0.5, 0.0, kEyeW - 1.0);
    return 4 * sx;
}

TEST_F(GlStereoGpuTest, WarpShiftsEachEyeByTheVertexFormula) {
    struct Case {
        const char* name;
        std::optional<float> depth;  // through the refinement passes; none: the flat 0.55
        float convergence, strength, invert;
        float leftSign;
    };
    const Case cases[] = {
        {"depth at the convergence: no disparity", 0.5f, 0.5f, 0.1f, 0.0f, 1.0f},
        {"flat depth without a model at the default convergence", std::nullopt, 0.55f, 0.1f, 0.0f,
         1.0f},
        {"near depth", 0.875f, 0.5f, 0.1f, 0.0f, 1.0f},
        {"far depth", 0.25f, 0.5f, 0.1f, 0.0f, 1.0f},
        {"inverted 0.875 acts as 0.125", 0.875f, 0.5f, 0.1f, 1.0f, 1.0f},
        {"inverted flat depth acts as 0.45", std::nullopt, 0.55f, 0.2f, 1.0f, 1.0f},
        {"swapped eye signs", 0.875f, 0.5f, 0.1f, 0.0f, -1.0f},
    };
    const Bgra frame = rampFrame();
    ASSERT_TRUE(gpu_->uploadColor(0, frame.view(), false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureDraw draw;
        draw.colorSlot = 0;
        if (c.depth) {
            refineUniformDepth(*c.depth, 0);
            draw.refinedDepth = true;
        }
        const float edgeBand = 0.08f;
        draw.leftEye = eye(c.leftSign, c.strength, c.convergence, c.invert, edgeBand);
        draw.rightEye = eye(-c.leftSign, c.strength, c.convergence, c.invert, edgeBand);
        const Bgra out = picture(2 * kEyeW, kEyeH, draw);
        const double depth = c.depth.value_or(0.55f);
        int bad = 0;
        for (int half = 0; half < 2; ++half) {
            const WarpUniforms& w = half == 0 ? draw.leftEye : draw.rightEye;
            for (int y = 0; y < kEyeH; ++y) {
                for (int x = 0; x < kEyeW; ++x) {
                    const std::uint8_t* p = out.at(half * kEyeW + x, y);
                    // 3 levels: 8-bit rounding plus the mesh's linear steps between vertices.
                    const bool redOk = std::fabs(p[2] - expectedRed(x, w, depth)) <= 3.0;
                    // Top, middle and bottom rows shift alike: no vertical change at all.
                    const bool greenOk = std::abs(p[1] - 7 * y) <= 1;
                    if ((!redOk || !greenOk) && ++bad <= 4) {
                        ADD_FAILURE()
                            << "eye " << half << " (" << x << ", " << y << "): red " << int(p[2])
                            << " want " << expectedRed(x, w, depth) << ", green " << int(p[1]);
                    }
                }
            }
        }
        EXPECT_EQ(bad, 0);
        const bool zeroDisparity =
            std::fabs((c.invert > 0.5f ? 1 - depth : depth) - c.convergence) < 1e-6;
        bool eyesEqual = true;
        for (int y = 0; y < kEyeH; ++y) {
            eyesEqual = eyesEqual && std::memcmp(out.at(0, y), out.at(kEyeW, y), kEyeW * 4) == 0;
        }
        EXPECT_EQ(eyesEqual, zeroDisparity);
    }
}

TEST_F(GlStereoGpuTest, OsdIsBlendedPremultipliedIntoBothEyes) {
    const Bgra frame = rampFrame();
    ASSERT_TRUE(gpu_->uploadColor(0, frame.view(), false));
    // A 16 x 8 pill of premultiplied white at alpha 0.5 (128).
    Bgra pill(16, 8);
    for (std::size_t i = 0; i < pill.px.size(); ++i) {
        pill.px[i] = 128;
    }
    PictureDraw draw;
    draw.leftEye = eye(1, 0.1f, 0.55f, 0, 0.05f);
    draw.rightEye = eye(-1, 0.1f, 0.55f, 0, 0.05f);
    const float w = 16.0f * 2 / kEyeW;
    draw.osd = OsdDraw{1, pill.view(), {-w / 2, -0.8f, w / 2, 8.0f * 2 / kEyeH - 0.8f, 1.0f}};
    const Bgra out = picture(2 * kEyeW, kEyeH, draw);
    for (int half = 0; half < 2; ++half) {
        SCOPED_TRACE(half);
        // Pill rows 28 ... 31 from the top (its lower edge 10 % above the bottom), columns 24
        // ... 39.
        const std::uint8_t* inside = out.at(half * kEyeW + 32, 30);
        const std::uint8_t* source = frame.at(32, 30);
        EXPECT_NEAR(inside[2], 128 + source[2] * (127.0 / 255.0), 2.0);
        EXPECT_NEAR(inside[1], 128 + source[1] * (127.0 / 255.0), 2.0);
        const std::uint8_t* outside = out.at(half * kEyeW + 10, 30);
        EXPECT_EQ(outside[1], frame.at(10, 30)[1]);
    }
}

TEST_F(GlStereoGpuTest, CancelledReadbackNeverCompletesAndReleasesItsBuffer) {
    const Bgra frame = rampFrame();
    ASSERT_TRUE(gpu_->uploadColor(0, frame.view(), false));
    PictureDraw draw;
    draw.leftEye = eye(1, 0.01f, 0.55f, 0, 0.05f);
    draw.rightEye = eye(-1, 0.01f, 0.55f, 0, 0.05f);
    auto buffer = std::make_shared<Bgra>(2 * kEyeW, kEyeH);
    std::weak_ptr<Bgra> watch = buffer;
    bool completed = false;
    ASSERT_TRUE(gpu_->drawToBuffer({buffer->px.data(), buffer->w, buffer->h, buffer->w * 4}, draw,
                                   [keep = buffer, &completed] { completed = true; }));
    buffer.reset();
    EXPECT_FALSE(watch.expired()) << "the completion keeps the buffer while in flight";
    gpu_->cancelReadbacks();
    EXPECT_TRUE(watch.expired());
    gpu_->pollReadbacks(true);
    EXPECT_FALSE(completed);
}

// The flag of a stopping render thread: the picture is dropped between its passes and neither read
// back nor presented; the GPU stays usable and the next picture is whole.
TEST_F(GlStereoGpuTest, AnAbandonedPictureIsNeitherReadBackNorPresented) {
    const Bgra frame = rampFrame();
    ASSERT_TRUE(gpu_->uploadColor(0, frame.view(), false));
    std::atomic<bool> abandon{true};
    PictureDraw draw;
    draw.leftEye = eye(1, 0.0f, 0.55f, 0, 0.05f);
    draw.rightEye = eye(-1, 0.0f, 0.55f, 0, 0.05f);
    draw.abandon = &abandon;
    Bgra out(2 * kEyeW, kEyeH);
    std::fill(out.px.begin(), out.px.end(), std::uint8_t{0x11});
    bool completed = false;
    EXPECT_FALSE(gpu_->drawToBuffer({out.px.data(), out.w, out.h, out.w * 4}, draw,
                                    [&completed] { completed = true; }));
    gpu_->pollReadbacks(true);
    EXPECT_FALSE(completed);
    EXPECT_EQ(out.at(10, 20)[1], 0x11);

    if (QGuiApplication::platformName() == "xcb") {
        QWindow window;
        window.setGeometry(0, 0, 2 * kEyeW, kEyeH);
        window.create();
        auto surface = gpu_->createWindowSurface(window.winId());
        ASSERT_TRUE(surface);
        EXPECT_FALSE(gpu_->drawToSurface(*surface, draw));
    }

    abandon = false;
    const Bgra whole = picture(2 * kEyeW, kEyeH, draw);
    for (const int x : {10, kEyeW + 10}) {
        EXPECT_EQ(whole.at(x, 20)[1], frame.at(10, 20)[1]) << x;
        EXPECT_EQ(whole.at(x, 20)[0], frame.at(10, 20)[0]) << x;
    }
}

long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::strlen(field)));
        }
    }
    return -1;
}

// llvmpipe bins each warp band (150,000 triangles) into scenes of up to 36 MB, and its raster
// threads can fall behind the binning (a busy machine; here one raster thread for a 3840-pixel
// picture): an unthrottled warp queued a scene for every band it ran ahead, and a session's
// memory grew in 37 MB steps that never came back. At most two bands may be queued.
TEST(GlStereoGpuMemory, AWholeWarpQueuesOnlyTwoBandsOfSceneData) {
    // llvmpipe reads LP_NUM_THREADS when the first context of the process opens its screen, and
    // this process's environment may not change while Qt's threads run: the case runs again in a
    // process of its own that starts with the variable.
    if (qEnvironmentVariable("LP_NUM_THREADS") != "1") {
        std::string output;
        EXPECT_TRUE(test::passesInAProcessOfItsOwn({{"LP_NUM_THREADS", "1"}}, {}, &output))
            << output;
        std::printf("%s", output.c_str());
        return;
    }
    auto made = GlStereoGpu::create(test::stereoShaderSource());
    ASSERT_TRUE(made.gpu) << made.detail;
    auto* gpu = static_cast<GlStereoGpu*>(made.gpu.get());
    const Bgra frame = rampFrame();
    ASSERT_TRUE(gpu->uploadColor(0, frame.view(), false));
    PictureDraw draw;
    draw.leftEye = eye(1, 0.01f, 0.55f, 0, 0.05f);
    draw.rightEye = eye(-1, 0.01f, 0.55f, 0, 0.05f);
    // A small picture first: the shaders' machine code and the mesh are made once.
    Bgra small(2 * kEyeW, kEyeH);
    ASSERT_TRUE(gpu->drawToBuffer({small.px.data(), small.w, small.h, small.w * 4}, draw, [] {}));
    gpu->pollReadbacks(true);

    Bgra wide(3840, 1080);
    const long peakBefore = statusKb("VmHWM:");
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(gpu->drawToBuffer({wide.px.data(), wide.w, wide.h, wide.w * 4}, draw, [] {}));
        gpu->pollReadbacks(true);
    }
    // The picture's own targets (colour, depth, read-back) and two bands' scenes: 48 MB measured;
    // 191 MB when the binning was let run ahead.
    const long grewMb = (statusKb("VmHWM:") - peakBefore) / 1024;
    EXPECT_LT(grewMb, 100);
    std::printf("peak memory grew by %ld MB for a 3840 x 1080 warp\n", grewMb);
}

TEST_F(GlStereoGpuTest, ReadbacksInFlightAreBoundedAndCompleteInOrder) {
    const Bgra frame = rampFrame();
    ASSERT_TRUE(gpu_->uploadColor(0, frame.view(), false));
    PictureDraw draw;
    draw.leftEye = eye(1, 0.01f, 0.55f, 0, 0.05f);
    draw.rightEye = eye(-1, 0.01f, 0.55f, 0, 0.05f);
    std::vector<Bgra> targets(6, Bgra(2 * kEyeW, kEyeH));
    std::vector<int> order;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(
            gpu_->drawToBuffer({targets[i].px.data(), targets[i].w, targets[i].h, targets[i].w * 4},
                               draw, [i, &order] { order.push_back(i); }));
        // Never more than three pictures wait for their pixels.
        EXPECT_GE(static_cast<int>(order.size()), i - 2);
    }
    gpu_->pollReadbacks(true);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(targets[5].at(5, 5)[1], frame.at(5, 5)[1]) << "read back top-down";
}

// The upload and read-back buffers are kept between pictures: each picture must still show its
// own frame, whatever size the previous frames and targets had.
TEST_F(GlStereoGpuTest, KeptTransferBuffersCarryEachPictureAndEverySize) {
    PictureDraw draw;
    draw.leftEye = eye(1, 0.0f, 0.55f, 0, 0.05f);
    draw.rightEye = eye(-1, 0.0f, 0.55f, 0, 0.05f);
    struct Step {
        int frameW, frameH;  // the colour frame; the target is twice as wide
        std::uint8_t blue;
    };
    for (const Step step :
         {Step{kEyeW, kEyeH, 10}, Step{kEyeW, kEyeH, 20}, Step{kEyeW / 2, kEyeH / 2, 30},
          Step{kEyeW / 2, kEyeH / 2, 40}, Step{kEyeW, kEyeH, 50}}) {
        SCOPED_TRACE(testing::Message()
                     << step.frameW << "x" << step.frameH << " blue " << int(step.blue));
        Bgra frame(step.frameW, step.frameH);
        for (int y = 0; y < frame.h; ++y) {
            for (int x = 0; x < frame.w; ++x) {
                std::uint8_t* p = frame.at(x, y);
                p[0] = step.blue;
                p[1] = 100;
                p[2] = 200;
                p[3] = 255;
            }
        }
        ASSERT_TRUE(gpu_->uploadColor(0, frame.view(), false));
        const Bgra out = picture(2 * step.frameW, step.frameH, draw);
        for (const auto& [x, y] :
             {std::pair{1, 1}, std::pair{out.w - 2, out.h - 2}, std::pair{out.w / 2, out.h / 2}}) {
            EXPECT_EQ(out.at(x, y)[0], step.blue) << x << "," << y;
            EXPECT_EQ(out.at(x, y)[2], 200) << x << "," << y;
        }
    }
}

TEST_F(GlStereoGpuTest, ColourSlotsGetAMipChainOnlyWhenAsked) {
    const Bgra frame = rampFrame();
    ASSERT_TRUE(gpu_->uploadColor(2, frame.view(), false));
    EXPECT_EQ(gpu_->colorLevels(2), 1);
    ASSERT_TRUE(gpu_->uploadColor(2, frame.view(), true));
    EXPECT_EQ(gpu_->colorLevels(2), 7);  // 64 x 36 -> 1 x 1
}

TEST_F(GlStereoGpuTest, PresentsIntoAnX11Window) {
    if (QGuiApplication::platformName() != "xcb") {
        GTEST_SKIP() << "needs an X11 display";
    }
    QWindow window;
    window.setFlags(Qt::FramelessWindowHint);
    window.setGeometry(0, 0, 2 * kEyeW, kEyeH);
    window.show();
    ASSERT_TRUE(test::processEventsUntil([&] { return window.isExposed(); }));
    auto surface = gpu_->createWindowSurface(window.winId());
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->drawableSize(), (GpuSize{2 * kEyeW, kEyeH}));

    const Bgra frame = rampFrame();
    ASSERT_TRUE(gpu_->uploadColor(0, frame.view(), false));
    PictureDraw draw;
    draw.leftEye = eye(1, 0.1f, 0.55f, 0, 0.05f);
    draw.rightEye = eye(-1, 0.1f, 0.55f, 0, 0.05f);
    QImage shown;
    ASSERT_TRUE(test::processEventsUntil([&] {
        // Presented again each round: an expose may clear what was shown before.
        EXPECT_TRUE(gpu_->drawToSurface(*surface, draw));
        shown = window.screen()
                    ->grabWindow(0, window.x(), window.y(), 2 * kEyeW, kEyeH)
                    .toImage()
                    .convertToFormat(QImage::Format_ARGB32);
        return shown.width() == 2 * kEyeW && std::abs(qGreen(shown.pixel(10, 20)) - 7 * 20) <= 1;
    })) << shown.width()
        << "x" << shown.height() << " " << std::hex << (shown.isNull() ? 0u : shown.pixel(10, 20));
    // Both eyes, upright: green grows downward, red rightward.
    EXPECT_NEAR(qGreen(shown.pixel(kEyeW + 10, 20)), 7 * 20, 1);
    EXPECT_LT(qRed(shown.pixel(5, 20)), qRed(shown.pixel(50, 20)));
}

TEST_F(GlStereoGpuTest, AVanishedWindowHasNoDrawable) {
    if (QGuiApplication::platformName() != "xcb") {
        GTEST_SKIP() << "needs an X11 display";
    }
    auto window = std::make_unique<QWindow>();
    window->setGeometry(0, 0, 64, 64);
    window->create();
    auto surface = gpu_->createWindowSurface(window->winId());
    ASSERT_TRUE(surface);
    window.reset();
    ASSERT_TRUE(test::processEventsUntil([&] { return surface->drawableSize() == GpuSize{}; }));
    EXPECT_FALSE(gpu_->createWindowSurface(0xFFFFFFF0u)) << "no such window";
}

}  // namespace
}  // namespace ovistra::platform::gl
