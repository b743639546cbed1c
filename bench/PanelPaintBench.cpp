#include <memory>

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QRegion>
#include <QTest>
#include <QThread>

#include "BenchApplication.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDisplayServices.h"
#include "fakes/InMemorySettingsStore.h"
#include "session/AppState.h"
#include "support/ScriptedDisplays.h"
#include "ui/guide/GuideColumn.h"
#include "ui/kit/HeaderButtonFace.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/Typography.h"
#include "ui/panel/CardTestSupport.h"
#include "ui/panel/ControlPanelView.h"
#include "ui/panel/FullPanel.h"
#include "ui/panel/HeaderBar.h"
#include "ui/panel/PanelCards.h"
#include "ui/panel/PresetGrid.h"
#include "ui/panel/StartButton.h"

namespace {

using namespace ovistra;

// The advanced panel with the guide column (1580 wide) over a fake session, shown on the
// benchmarks' private X server as the panel's tests show it: a laptop, glasses with their wide
// mode and a monitor, a renderer on a recording GPU, one 1920 × 1040 work area.
struct BenchPanel {
    BenchPanel() {
        state = panel::test::makeRenderingState(clock, store, [](fakes::FakeDisplayServices& s) {
            ovistra::test::laptopAndWideGlasses(s);
            ovistra::test::addMonitor(s);
        });
        state->setAdvancedMode(true);
        state->setGuideDialogEnabled(true);
        panel::ControlPanelView::Options options;
        options.cards = panel::standardCards(store);
        options.cards.guideColumn = guide::guideColumnFactory();
        options.screenAccess = [] { return true; };
        options.screens = panel::test::oneScreen();
        view = panel::test::showControlPanel(window, *state, clock, std::move(options));
        // The model load of the state's construction runs on a thread of its own: done before
        // anything is measured.
        for (int i = 0; i < 600 && !state->chainIdle(); ++i) {
            clock.advance(std::chrono::milliseconds(100));
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
    }

    fakes::FakeClock clock;
    fakes::InMemorySettingsStore store;
    std::unique_ptr<AppState> state;
    std::unique_ptr<QWidget> window;
    panel::ControlPanelView* view = nullptr;
};

BenchPanel& benchPanel() {
    static const bool ready = [] {
        (void)bench::application();
        ui::loadBundledFonts();
        ui::installApplicationFont();
        // Hover looks take their end state at once: one step is one repaint.
        ui::EasedProgress::setAnimationsEnabled(false);
        return true;
    }();
    (void)ready;
    static BenchPanel* panel = new BenchPanel;  // lives to the exit, like the application's
    return *panel;
}

// The whole window painted offscreen at its size (a resize, an expose, a change of layout).
void BM_PanelFullPaint(benchmark::State& state) {
    BenchPanel& b = benchPanel();
    QImage image(b.window->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        b.window->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["width"] = b.window->width();
    state.counters["height"] = b.window->height();
}
BENCHMARK(BM_PanelFullPaint)->Unit(benchmark::kMillisecond);

// Records the window-relative region that each widget is asked to paint.
class PaintRecorder final : public QObject {
public:
    explicit PaintRecorder(QWidget* window) : window_(window) {}
    QRegion region;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->window() == window_) {
                region += static_cast<QPaintEvent*>(event)->region().translated(
                    w->mapTo(window_, QPoint()));
            }
        }
        return false;
    }

private:
    QWidget* window_;
};

// The pointer goes onto `control` of the settled panel and off it again (onto `away`, else onto
// the window's background), and what each move invalidates is repainted on the real window: two
// moves per iteration. `repainted_px` is the area painted when the pointer enters `control`.
void hoverRepaint(benchmark::State& state, QWidget* control, QWidget* away = nullptr) {
    BenchPanel& b = benchPanel();
    if (control == nullptr) {
        state.SkipWithError("control not found");
        return;
    }
    QWindow* win = b.window->windowHandle();
    const auto centre = [&b](QWidget* w) { return w->mapTo(b.window.get(), w->rect().center()); };
    const QPoint on = centre(control);
    const QPoint off =
        away != nullptr ? centre(away) : QPoint(b.window->width() - 4, b.window->height() - 4);
    const auto moveAndPaint = [&](QPoint at) {
        QTest::mouseMove(win, at);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    };
    moveAndPaint(off);
    PaintRecorder recorder(b.window.get());
    qApp->installEventFilter(&recorder);
    moveAndPaint(on);
    qApp->removeEventFilter(&recorder);
    double area = 0;
    for (const QRect& r : recorder.region) {
        area += double(r.width()) * r.height();
    }
    moveAndPaint(off);
    for (auto _ : state) {
        moveAndPaint(on);
        moveAndPaint(off);
    }
    state.counters["repainted_px"] = area;
    state.SetItemsProcessed(state.iterations() * 2);
}

void BM_PanelHoverPresetButton(benchmark::State& state) {
    auto buttons = benchPanel().window->findChildren<panel::ScenePresetButton*>();
    hoverRepaint(state, buttons.isEmpty() ? nullptr : buttons.front());
}
BENCHMARK(BM_PanelHoverPresetButton)->Unit(benchmark::kMillisecond);

void BM_PanelHoverHeaderButton(benchmark::State& state) {
    panel::HeaderBar* header = benchPanel().view->fullPanel()->header();
    hoverRepaint(state, header->button(panel::HeaderControl::pin));
}
BENCHMARK(BM_PanelHoverHeaderButton)->Unit(benchmark::kMillisecond);

// The wide Start button: its face is the largest a hover repaints.
void BM_PanelHoverStartButton(benchmark::State& state) {
    hoverRepaint(state, benchPanel().window->findChild<panel::StartButton*>());
}
BENCHMARK(BM_PanelHoverStartButton)->Unit(benchmark::kMillisecond);

// From a preset button to the pin button and back: each control has a guide topic of its own,
// so each move also shows the other topic in the guide column.
void BM_PanelHoverGuideTopic(benchmark::State& state) {
    BenchPanel& b = benchPanel();
    auto buttons = b.window->findChildren<panel::ScenePresetButton*>();
    hoverRepaint(state, buttons.isEmpty() ? nullptr : buttons.front(),
                 b.view->fullPanel()->header()->button(panel::HeaderControl::pin));
}
BENCHMARK(BM_PanelHoverGuideTopic)->Unit(benchmark::kMillisecond);

}  // namespace
