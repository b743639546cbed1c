/*
 * Sets up fake sessions, windows and mouse input for the panel tests. Fake displays, a store and a
 * clock go into an AppStateServices, from which an AppState is built; a view shown over that state
 * is then driven by events sent straight to a widget or routed through its window. The session
 * runs on the fake clock, which the settling loops advance by hand, while Qt's event loop runs in
 * real time. Teardown closes the window before the state goes, since the view refers to the state.
 */
#include "ui/panel/CardTestSupport.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include "displays/DisplayManager.h"
#include "engine/LiveStats.h"
#include "engine/StereoRenderer.h"
#include "fakes/FakeStereoGpu.h"
#include "session/AppStateServices.h"
#include "support/ScriptedDisplays.h"
#include "support/TestSupport.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Typography.h"

namespace ovistra::panel::test {

void laptopAndGlasses(fakes::FakeDisplayServices& s) {
    ovistra::test::addLaptop(s);
    ovistra::test::addGlasses(s, {fakes::FakeDisplayServices::mode(1920, 1080, 60),
                                  fakes::FakeDisplayServices::mode(1920, 1080, 72),
                                  fakes::FakeDisplayServices::mode(1280, 720, 60)});
}

CardFixture::CardFixture(const std::function<void(fakes::FakeDisplayServices&)>& machine,
                         bool renderer) {
    // Taken before the state exists, so restarts() counts from the very start of the session.
    logStart = LogMark().offset();
    auto services = std::make_unique<fakes::FakeDisplayServices>();
    // Ownership moves to the display manager below; this plain pointer lets a test go on scripting
    // the displays and is valid only as long as their owner.
    displays = services.get();
    (machine ? machine : laptopAndGlasses)(*services);
    AppStateServices s;
    s.clock = &clock;
    s.settings = &store;
    // Refers to the local `services` and moves out of it, so it may run only once and only before
    // this constructor returns.
    s.makeDisplayManager = [&services, this] {
        return std::make_shared<DisplayManager>(std::move(services), clock,
                                                [](std::string_view) {});
    };
    if (renderer) {
        s.makeRenderer = [this] {
            return std::make_shared<StereoRenderer>(std::make_unique<fakes::FakeStereoGpu>(),
                                                    clock);
        };
        // An empty result stands for a model package that was not found, whatever the quality
        // asked for.
        s.modelLoading.locatePackage = [](DepthQuality) {
            return std::optional<std::filesystem::path>();
        };
    }
    state = std::make_unique<AppState>(std::move(s));
    context = std::make_unique<PanelContext>(*state, view, [] { return true; });
    settle();
}

CardFixture::~CardFixture() {
    settle();
}

// Settles first, because a restart still waiting in the chain has not written its log line yet.
int CardFixture::restarts() {
    settle();
    return LogMark(logStart).countEndingWith("via restartIfActive()");
}

// Allows at most 100 rounds of 100 ms, so 10 s of fake time, and returns without failing if the
// chain is still busy then. The idle check comes before the advance, so a chain that is already
// idle costs no fake time.
void CardFixture::settle() {
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::processEvents();
        clock.runDue();
        if (state->chainIdle()) break;
        clock.advance(std::chrono::milliseconds(100));
    }
    // Delivers what the last round's timers posted to the event loop.
    QCoreApplication::processEvents();
}

// Does not settle the state: the caller runs the event loop and the clock. The clock and the store
// are held by address and must outlive the result.
std::unique_ptr<AppState> makeRenderingState(
    fakes::FakeClock& clock, fakes::InMemorySettingsStore& store,
    const std::function<void(fakes::FakeDisplayServices&)>& machine) {
    auto services = std::make_unique<fakes::FakeDisplayServices>();
    machine(*services);
    AppStateServices s;
    s.clock = &clock;
    s.settings = &store;
    s.makeStats = [] { return std::make_unique<LiveStats>(); };
    s.makeDisplayManager = [&services, &clock] {
        return std::make_shared<DisplayManager>(std::move(services), clock,
                                                [](std::string_view) {});
    };
    s.makeRenderer = [&clock] {
        return std::make_shared<StereoRenderer>(std::make_unique<fakes::FakeStereoGpu>(), clock);
    };
    return std::make_unique<AppState>(std::move(s));
}

PanelWindowFit::Screens oneScreen(QRectF workArea) {
    PanelWindowFit::Screens screens;
    // The area is captured by value, so these functions stay valid after this call has returned.
    screens.workAreaOf = [workArea](const QWidget*) { return std::optional<QRectF>(workArea); };
    screens.allWorkAreas = [workArea] { return std::vector<QRectF>{workArea}; };
    screens.buttonHeld = [] { return false; };
    return screens;
}

// The window owns the returned view through Qt's parent link, so the pointer dangles once the
// window is reset. Exposure is checked with EXPECT because ASSERT cannot be used in a function
// that returns a value.
ControlPanelView* showControlPanel(std::unique_ptr<QWidget>& window, AppState& state,
                                   fakes::FakeClock& clock, ControlPanelView::Options options) {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new ControlPanelView(state, clock, std::move(options), window.get());
    layout->addWidget(view);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return view;
}

// A null state is accepted, so tear-down also works for a test that never built one. The fake
// clock moves on by 100 ms each time the wait asks its condition, which lets timed steps fall due
// while background work gets real time.
void closeControlPanel(std::unique_ptr<QWidget>& window, std::unique_ptr<AppState>& state,
                       fakes::FakeClock& clock) {
    window.reset();
    if (!state) {
        return;
    }
    ovistra::test::processEventsUntil(
        [&] {
            clock.advance(std::chrono::milliseconds(100));
            return state->chainIdle();
        },
        std::chrono::seconds(20));
    state.reset();
}

void PanelWindowFixture::SetUpTestSuite() {
    ui::loadBundledFonts();
    ui::installApplicationFont();
    ui::EasedProgress::setAnimationsEnabled(false);
}

void PanelWindowFixture::TearDown() {
    closeControlPanel(window, state, clock);
}

std::unique_ptr<QWidget> showOnPanel(QWidget* content, int width) {
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(content);
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, ui::Theme::bg());
    window->setPalette(pal);
    window->setAutoFillBackground(true);
    // `width` is meant for the content: 300 gives a window of 332, with 16 on either side for the
    // margins. Zero leaves the width to the layout.
    if (width > 0) window->setFixedWidth(width + 32);
    window->show();
    (void)QTest::qWaitForWindowExposed(window.get());
    QCoreApplication::processEvents();
    window->adjustSize();
    QCoreApplication::processEvents();
    return window;
}

namespace {
// sendEvent delivers at once, so the widget's handler has finished when this returns. The widget
// gets the event even where another one covers it.
void send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
          Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}
}  // namespace

void press(QWidget* w, QPoint at) {
    send(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}
// A move is caused by no button, but the left one is still reported as held, which is what makes
// it a drag.
void dragTo(QWidget* w, QPoint to) {
    send(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
}
void release(QWidget* w, QPoint at) {
    send(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}
void click(QWidget* w, QPoint at) {
    press(w, at);
    release(w, at);
}

namespace {
// The handle exists only once the window has been created natively, so `w` must be in a window
// that was shown.
QWindow* windowOf(QWidget* w) {
    return w->window()->windowHandle();
}
QPoint inWindow(QWidget* w, QPoint at) {
    return w->mapTo(w->window(), at);
}
}  // namespace

void routedPress(QWidget* w, QPoint at) {
    QTest::mousePress(windowOf(w), Qt::LeftButton, Qt::NoModifier, inWindow(w, at));
}
void routedMove(QWidget* w, QPoint at) {
    QTest::mouseMove(windowOf(w), inWindow(w, at));
}
void routedRelease(QWidget* w, QPoint at) {
    QTest::mouseRelease(windowOf(w), Qt::LeftButton, Qt::NoModifier, inWindow(w, at));
}

// No leave event goes to a widget hovered earlier; a test sends that itself with unhover() and so
// chooses the order of the two.
void hover(QWidget* w) {
    const QPointF centre = QRectF(w->rect()).center();
    QEnterEvent e(centre, centre, QPointF(w->mapToGlobal(centre.toPoint())));
    QCoreApplication::sendEvent(w, &e);
}

void unhover(QWidget* w) {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}

// The file lands in a `panel` folder below the output directory, with .png appended, so `name`
// comes without an extension.
QImage screenshot(QWidget* w, const std::string& name) {
    QCoreApplication::processEvents();
    const QImage img = w->grab().toImage();
    const auto dir = ovistra::test::outputDir() / "panel";
    std::filesystem::create_directories(dir);
    img.save(QString::fromStdString((dir / (name + ".png")).string()));
    return img;
}

}  // namespace ovistra::panel::test

namespace {
// Bundled fonts and no animations: the tests see final looks at once.
class CardEnvironment final : public ::testing::Environment {
public:
    // Runs once, before the first test, rather than during static initialisation.
    void SetUp() override {
        ovistra::ui::EasedProgress::setAnimationsEnabled(false);
        ovistra::ui::installApplicationFont();
    }
};
// The initialiser registers the environment before main runs its tests, for every suite in the
// program that links this code. GoogleTest takes ownership of the object.
const auto* const kCardEnvironment = ::testing::AddGlobalTestEnvironment(new CardEnvironment);
}  // namespace
