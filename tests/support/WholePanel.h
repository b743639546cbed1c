#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "fakes/FakeClock.h"
#include "fakes/FakeDisplayServices.h"
#include "fakes/InMemorySettingsStore.h"
#include "session/AppState.h"
#include "support/TestSupport.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/Typography.h"
#include "ui/panel/CardTestSupport.h"
#include "ui/panel/ControlPanelView.h"

namespace ovistra::test {

// The whole control panel the application shows, with this build's cards, over a fake session:
// scripted displays, a renderer on a recording GPU, a fake clock, a settings store in memory, in
// a window on one 1920 × 1080 screen. Fonts are the bundled ones and animations are off, so the
// tests see final looks at once.
class WholePanelFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ui::loadBundledFonts();
        ui::installApplicationFont();
        ui::EasedProgress::setAnimationsEnabled(false);
    }

    // Builds and shows the panel over the displays `machine` scripts. `adjust` may change the
    // window, and the view's options (the standard cards, one screen), before the view is made.
    void build(const std::function<void(fakes::FakeDisplayServices&)>& machine,
               const std::function<void(QWidget& window, panel::ControlPanelView::Options&)>&
                   adjust = {}) {
        state = panel::test::makeRenderingState(clock, store, machine);
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        panel::ControlPanelView::Options options;
        options.cards = panel::standardCards(store);
        options.screens = panel::test::oneScreen();
        if (adjust) {
            adjust(*window, options);
        }
        view = new panel::ControlPanelView(*state, clock, std::move(options), window.get());
        layout->addWidget(view);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }

    void TearDown() override {
        window.reset();
        drain();
        state.reset();
    }

    // Lets the layout, the measuring and the window fit run.
    void settle() {
        for (int i = 0; i < settleRounds; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    }
    // Runs the session's operation chain to its end; the model load at construction works on a
    // background thread, so this waits in real time too.
    void drain() {
        if (!state) {
            return;
        }
        processEventsUntil(
            [this] {
                clock.advance(std::chrono::milliseconds(100));
                return state->chainIdle();
            },
            std::chrono::seconds(20));
    }
    // A left click in the middle of `w`, then a settle.
    void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        settle();
    }

    fakes::FakeClock clock;
    fakes::InMemorySettingsStore store;
    std::unique_ptr<AppState> state;
    std::unique_ptr<QWidget> window;
    panel::ControlPanelView* view = nullptr;
    // Rounds of event processing a settle takes.
    int settleRounds = 5;
};

}  // namespace ovistra::test
