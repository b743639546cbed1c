#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include "fakes/FakeClock.h"
#include "fakes/FakeDisplayServices.h"
#include "fakes/InMemorySettingsStore.h"
#include "session/AppState.h"
#include "support/LogMark.h"
#include "ui/panel/ControlPanelView.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/PanelViewState.h"
#include "ui/panel/PanelWindowFit.h"

namespace ovistra::panel::test {

// An AppState over scripted displays (a laptop and glasses without a wide mode, unless the test
// scripts others), an in-memory store and a fake clock, with the panel's view state and a panel
// context over both (screen access granted). With `renderer`, the state has a renderer on a
// recording GPU and no depth model is installed.
struct CardFixture {
    explicit CardFixture(const std::function<void(fakes::FakeDisplayServices&)>& machine = {},
                         bool renderer = false);
    ~CardFixture();

    // Runs pending refreshes (they are posted to the event loop) and the operation chain.
    void settle();
    // The restarts of a wanted session since construction, once the chain has run them.
    int restarts();

    fakes::FakeClock clock;
    fakes::InMemorySettingsStore store;
    fakes::FakeDisplayServices* displays = nullptr;
    std::uintmax_t logStart = 0;
    std::unique_ptr<AppState> state;
    PanelViewState view;
    std::unique_ptr<PanelContext> context;
};

// An AppState over the displays `machine` scripts, with live statistics and a renderer on a
// recording GPU: what a whole panel runs against.
std::unique_ptr<AppState> makeRenderingState(
    fakes::FakeClock& clock, fakes::InMemorySettingsStore& store,
    const std::function<void(fakes::FakeDisplayServices&)>& machine);

// One screen whose work area is `workArea`, with no mouse button held.
PanelWindowFit::Screens oneScreen(QRectF workArea = QRectF(0, 0, 1920, 1040));

// The default machine: a built-in display (the source) and XREAL glasses without a wide mode.
void laptopAndGlasses(fakes::FakeDisplayServices& s);
inline const QString kGlassesKey = QStringLiteral("0-0-0-XREAL Air 2");

// The whole control panel in a top-level window of its own (no margins), shown and exposed, as
// the application shows it; `window` takes the window.
ControlPanelView* showControlPanel(std::unique_ptr<QWidget>& window, AppState& state,
                                   fakes::FakeClock& clock, ControlPanelView::Options options);
// Closes a panel's window, then runs the session's operation chain out (the model load of the
// state's construction works on a background thread, so this waits in real time too) and lets
// the state go.
void closeControlPanel(std::unique_ptr<QWidget>& window, std::unique_ptr<AppState>& state,
                       fakes::FakeClock& clock);

// What a fixture that shows the whole panel (showControlPanel) holds, and its start and end:
// bundled fonts and animations off for the suite; on tear-down the panel closed.
struct PanelWindowFixture : ::testing::Test {
    static void SetUpTestSuite();
    void TearDown() override;

    fakes::FakeClock clock;
    fakes::InMemorySettingsStore store;
    std::unique_ptr<AppState> state;
    std::unique_ptr<QWidget> window;
    ControlPanelView* view = nullptr;
};

// A dark top-level window holding `content`, shown and exposed; owned by the caller.
std::unique_ptr<QWidget> showOnPanel(QWidget* content, int width = 0);

// Mouse gestures sent straight to a widget, in its own coordinates.
void press(QWidget* w, QPoint at);
void dragTo(QWidget* w, QPoint to);
void release(QWidget* w, QPoint at);
void click(QWidget* w, QPoint at);
// The same, delivered to the window under the pointer at `at` of `w`, so the window picks the
// widget that receives it (a widget transparent for the mouse is passed over).
void routedPress(QWidget* w, QPoint at);
void routedMove(QWidget* w, QPoint at);
void routedRelease(QWidget* w, QPoint at);
void hover(QWidget* w);
void unhover(QWidget* w);

// Renders `w` and writes it to <output>/<name>.png; returns the image.
QImage screenshot(QWidget* w, const std::string& name);

using ovistra::test::LogMark;

}  // namespace ovistra::panel::test
