#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStringList>
#include <QWindow>

#include "engine/OutputWindowController.h"
#include "engine/StereoRenderer.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeOutputWindowSystem.h"
#include "fakes/FakeStereoGpu.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

class OutputWindowControllerTest : public ::testing::Test {
protected:
    OutputWindowControllerTest() {
        auto gpu = std::make_unique<fakes::FakeStereoGpu>();
        gpu_ = gpu.get();
        renderer_ = std::make_unique<StereoRenderer>(std::move(gpu), clock_);
    }
    fakes::FakeClock clock_;
    fakes::FakeStereoGpu* gpu_ = nullptr;
    std::unique_ptr<StereoRenderer> renderer_;
    fakes::FakeOutputWindowSystem windowSystem_;
    OutputWindowController output_{windowSystem_};
};

TEST_F(OutputWindowControllerTest, ShowsABorderlessClickThroughWindowOverTheDisplay) {
    const QRect frame(200, 40, 640, 360);
    ASSERT_TRUE(output_.show(frame, *renderer_));
    QWindow* window = output_.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::processEventsUntil([&] { return window->isVisible(); }));
    EXPECT_EQ(window->geometry(), frame);
    const Qt::WindowFlags flags = window->flags();
    for (Qt::WindowType flag : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                                Qt::WindowTransparentForInput, Qt::WindowDoesNotAcceptFocus}) {
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    }
    // Dressed by the window system before it was mapped, under its own id.
    ASSERT_EQ(windowSystem_.prepared.size(), 1u);
    EXPECT_EQ(windowSystem_.prepared[0], window->winId());
    ASSERT_NE(output_.layer(), nullptr);
    EXPECT_EQ(output_.drawableSize(), (platform::GpuSize{640, 360}));

    // A window manager's close request (Alt+F4 and the like) leaves it up.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
}

// Over a display the toolkit knows as a screen it is shown full screen, and nothing asks for it to
// be activated: it takes no focus, and the toolkit refused each such request with a warning on
// standard error at every conversion start.
TEST_F(OutputWindowControllerTest, FullScreenOverAKnownScreenWithoutAskingForTheFocus) {
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { warnings << text; });
    const QRect frame = QGuiApplication::primaryScreen()->geometry();
    const bool shown = output_.show(frame, *renderer_);
    QWindow* window = output_.window();
    const bool visible =
        shown && test::processEventsUntil([&] { return window && window->isVisible(); });
    qInstallMessageHandler(previous);
    ASSERT_TRUE(visible);
    EXPECT_EQ(window->windowStates(), Qt::WindowFullScreen);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(OutputWindowControllerTest, ShowReplacesTheWindowAndCloseIsIdempotent) {
    ASSERT_TRUE(output_.show(QRect(0, 0, 320, 200), *renderer_));
    QPointer<QWindow> first = output_.window();
    const std::shared_ptr<platform::GlSurface> firstLayer = output_.layer();
    ASSERT_TRUE(output_.show(QRect(0, 0, 640, 400), *renderer_));
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(output_.layer(), firstLayer);
    EXPECT_EQ(output_.window()->geometry().size(), QSize(640, 400));

    // A render loop that still holds the surface keeps it valid past the close.
    const std::shared_ptr<platform::GlSurface> held = output_.layer();
    output_.close();
    output_.close();
    EXPECT_FALSE(output_.isShown());
    EXPECT_EQ(output_.layer(), nullptr);
    EXPECT_EQ(output_.drawableSize(), (platform::GpuSize{}));
    EXPECT_EQ(held.use_count(), 1);
}

TEST_F(OutputWindowControllerTest, RefusedDressingStillShowsAMissingSurfaceShowsNothing) {
    windowSystem_.refuse = true;
    EXPECT_TRUE(output_.show(QRect(0, 0, 320, 200), *renderer_));
    EXPECT_TRUE(output_.isShown());

    gpu_->failSurface = true;
    std::string error;
    EXPECT_FALSE(output_.show(QRect(0, 0, 320, 200), *renderer_, &error));
    EXPECT_FALSE(output_.isShown());
    EXPECT_EQ(output_.layer(), nullptr);
    EXPECT_EQ(error, "no OpenGL surface for the output window");
}

}  // namespace
}  // namespace ovistra
