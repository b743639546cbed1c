#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWindow>
#include <memory>
#include <optional>

#include "platform/qt/QtOwnWindows.h"
#include "support/TestSupport.h"

namespace ovistra::platform {
namespace {

// Runs under Qt's offscreen platform with a 1920×1080 screen at the origin and a 1280×800 one
// right of it (see CMakeLists), so positions and screens are exact.
const DisplayRect kLeft{0, 0, 1920, 1080};
const DisplayRect kRight{1920, 0, 1280, 800};

std::optional<OwnWindow> listed(QtOwnWindows& own, const QWindow& w) {
    for (const auto& o : own.windows()) {
        if (o.number == static_cast<WindowNumber>(w.winId())) {
            return o;
        }
    }
    return std::nullopt;
}

// The outer frame, decorations included, of a window whose client area is `client`.
DisplayRect framed(const QWindow& w, const QRect& client) {
    const QRect r = client.marginsAdded(w.frameMargins());
    return {r.x(), r.y(), r.width(), r.height()};
}

std::unique_ptr<QWindow> shownAt(const QRect& geometry, Qt::WindowFlags flags = Qt::Window) {
    auto w = std::make_unique<QWindow>();
    w->setFlags(flags);
    w->setGeometry(geometry);
    w->show();
    QCoreApplication::processEvents();
    return w;
}

TEST(QtOwnWindows, ListsShownWindowsWithTheirFrameScreenAndState) {
    QtOwnWindows own;
    // A window never shown has no native window yet: it is not listed (and listing makes none).
    const auto before = own.windows().size();
    QWindow neverShown;
    neverShown.setGeometry(10, 10, 200, 100);
    EXPECT_EQ(own.windows().size(), before);
    EXPECT_EQ(neverShown.handle(), nullptr);

    auto left = shownAt(QRect(100, 120, 640, 480));
    auto right = shownAt(QRect(2000, 50, 300, 200));
    const auto l = listed(own, *left);
    const auto r = listed(own, *right);
    ASSERT_TRUE(l);
    ASSERT_TRUE(r);
    // The frame is the whole window, decorations included, as the window manager lists it.
    EXPECT_EQ(l->frame, framed(*left, QRect(100, 120, 640, 480)));
    EXPECT_EQ(l->screen, kLeft);
    EXPECT_TRUE(l->visible);
    EXPECT_FALSE(l->minimized);
    EXPECT_TRUE(l->normalLevel);
    EXPECT_EQ(r->frame, framed(*right, QRect(2000, 50, 300, 200)));
    EXPECT_EQ(r->screen, kRight);

    // Hidden and minimised windows stay listed, marked as such: the herd leaves them alone.
    right->hide();
    left->setWindowStates(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    const auto hidden = listed(own, *right);
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->visible);
    const auto minimized = listed(own, *left);
    ASSERT_TRUE(minimized);
    EXPECT_TRUE(minimized->minimized);
}

TEST(QtOwnWindows, OnlyPlainWindowsAndDialogsAreAtTheNormalLevel) {
    struct Case {
        const char* name;
        Qt::WindowFlags flags;
        bool normal;
    };
    const Case cases[] = {
        {"window", Qt::Window, true},
        {"dialog", Qt::Dialog, true},
        {"kept on top", Qt::Window | Qt::WindowStaysOnTopHint, false},
        {"tool", Qt::Tool, false},
        {"popup", Qt::Popup, false},
        {"tool tip", Qt::ToolTip, false},
        {"splash", Qt::SplashScreen, false},
    };
    QtOwnWindows own;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = shownAt(QRect(300, 300, 200, 150), c.flags);
        const auto o = listed(own, *w);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->normalLevel, c.normal);
    }
}

TEST(QtOwnWindows, SetFrameMovesAndResizesOnlyThatWindow) {
    QtOwnWindows own;
    auto moved = shownAt(QRect(100, 100, 640, 480));
    auto other = shownAt(QRect(800, 100, 320, 240));

    own.setFrame(static_cast<WindowNumber>(moved->winId()), {1950, 40, 500, 300});
    QCoreApplication::processEvents();
    const auto m = listed(own, *moved);
    ASSERT_TRUE(m);
    // The frame asked for is the outer one: the client area is smaller by the decorations.
    EXPECT_EQ(m->frame, (DisplayRect{1950, 40, 500, 300}));
    EXPECT_EQ(moved->frameGeometry(), QRect(1950, 40, 500, 300));
    EXPECT_EQ(other->geometry(), QRect(800, 100, 320, 240));

    // A degenerate frame still leaves a window of at least one pixel; an unknown number is no
    // window of ours and changes nothing.
    own.setFrame(static_cast<WindowNumber>(other->winId()), {900, 200, 0, 0});
    QCoreApplication::processEvents();
    EXPECT_GE(other->width(), 1);
    EXPECT_GE(other->height(), 1);
    EXPECT_EQ(other->framePosition(), QPoint(900, 200));
    own.setFrame(0xFFFFFF, {0, 0, 10, 10});
    EXPECT_EQ(moved->frameGeometry(), QRect(1950, 40, 500, 300));
}

}  // namespace
}  // namespace ovistra::platform
