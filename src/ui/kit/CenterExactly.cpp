#include "ui/kit/CenterExactly.h"

#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "ui/kit/ScreenWorkAreas.h"

namespace ovistra::ui {

namespace {

// A layout smaller than this has not been laid out yet.
constexpr int kMinFitting = 10;
constexpr int kFitTolerance = 1;

void centerStep(QWidget* window) {
    fitToContent(window);
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<QRect> frames;
    std::optional<int> windowScreen, primary;
    for (int i = 0; i < screens.size(); ++i) {
        frames.push_back(screens[i]->geometry());
        if (screens[i] == window->screen()) windowScreen = i;
        if (screens[i] == QGuiApplication::primaryScreen()) primary = i;
    }
    const auto chosen = chooseDialogScreen(frames, QCursor::pos(), windowScreen, primary);
    if (!chosen) return;
    const QRect available = ScreenWorkAreas::shared().of(screens[*chosen]);
    window->move(centeredOrigin(available, window->frameGeometry().size()));
}

}  // namespace

std::optional<int> chooseDialogScreen(const std::vector<QRect>& screenFrames, QPoint pointer,
                                      std::optional<int> windowScreen,
                                      std::optional<int> primaryScreen) {
    if (screenFrames.empty()) return std::nullopt;
    for (int i = 0; i < static_cast<int>(screenFrames.size()); ++i) {
        if (screenFrames[i].contains(pointer)) return i;
    }
    if (windowScreen) return windowScreen;
    if (primaryScreen) return primaryScreen;
    return 0;
}

QPoint centeredOrigin(const QRect& available, QSize frameSize) {
    // The exact middle; Qt places windows on whole pixels, so the half pixel rounds.
    const auto along = [](int from, int length, int size) {
        const auto mid = static_cast<int>(std::lround(from + length * 0.5 - size * 0.5));
        // Kept inside: the far edge first, so a frame larger than the room keeps its near edge
        // (and the title bar) in it.
        return std::max(std::min(mid, from + length - size), from);
    };
    return {along(available.x(), available.width(), frameSize.width()),
            along(available.y(), available.height(), frameSize.height())};
}

void fitToContent(QWidget* window) {
    QLayout* layout = window != nullptr ? window->layout() : nullptr;
    if (layout == nullptr) {
        return;
    }
    layout->activate();
    const QSize fitting = layout->sizeHint();
    if (fitting.width() > kMinFitting && fitting.height() > kMinFitting) {
        const QSize now = window->size();
        if (std::abs(now.width() - fitting.width()) > kFitTolerance ||
            std::abs(now.height() - fitting.height()) > kFitTolerance) {
            window->resize(fitting);
        }
    }
}

void centerExactly(QWidget* window) {
    if (window == nullptr) return;
    centerStep(window);
    QTimer::singleShot(0, window, [w = QPointer<QWidget>(window)] {
        if (w) centerStep(w);
    });
}

}  // namespace ovistra::ui
