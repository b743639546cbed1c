#include "ui/kit/CenterExactly.h"

#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "ui/kit/ScreenWorkAreas.h"
#include "ui/kit/UiScale.h"

namespace ovistra::ui {

namespace {

// A layout smaller than this has not been laid out yet.
constexpr int kMinFitting = 10;
constexpr int kFitTolerance = 1;
// Scales that differ by less are one (the panel's tolerance).
constexpr double kScaleTolerance = 0.001;
constexpr double kMinRoomScale = 0.4;

void centerStep(QWidget* window);

bool framed(const QWidget* window) {
    return window->frameGeometry().size() != window->size();
}

// Until the window manager has framed a window, Qt knows no title bar and the frame centred is
// the bare window; framed later, it sat half a title bar (11 px under openbox) below the middle,
// now and then, as the window manager was quicker or slower than the second pass. Once the
// frame is known the window is centred again, once; a window that is never framed (no window
// manager) is left as it is, and so is one hidden first.
class CentreWhenFramed final : public QObject {
public:
    explicit CentreWhenFramed(QWidget* window) : QObject(window), window_(window) {
        setObjectName(QStringLiteral("centreWhenFramed"));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || done_) {
            return false;
        }
        const auto type = event->type();
        if (type == QEvent::Hide) {
            finish();
        } else if ((type == QEvent::Move || type == QEvent::Resize) && framed(window_)) {
            finish();
            centerStep(window_);
        }
        return false;
    }

private:
    void finish() {
        done_ = true;
        setObjectName(QString());
        window_->removeEventFilter(this);
        deleteLater();
    }

    QWidget* window_;
    bool done_ = false;
};

// The window takes its layout's size.
void takeLayoutSize(QWidget* window) {
    QLayout* layout = window->layout();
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

// A dialog taller than a small screen's room was cut at its bottom edge, where its buttons are:
// the Remote Screen window (703 pixels and its title bar) lost its Close button on a 1280 × 720
// screen. It is drawn smaller instead, as the panel is.
void fitScaleToRoom(QWidget* window, const QRect& room) {
    const double now = UiScale::of(window);
    const QSize decorations = window->frameGeometry().size() - window->size();
    const QSizeF natural = QSizeF(window->layout()->sizeHint()) / now;
    const double s = roomScaleOf(QSizeF(room.size() - decorations), natural);
    if (std::abs(s - now) > kScaleTolerance) {
        UiScale::set(window, s);
        takeLayoutSize(window);
    }
}

void centerStep(QWidget* window) {
    // The scale is fitted below to the room of the screen the dialog is centred on: fitted here
    // to the screen it is on as well, it was laid out twice whenever the two differ.
    if (window->layout() != nullptr) {
        takeLayoutSize(window);
    }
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
    if (window->layout() != nullptr) {
        fitScaleToRoom(window, available);
    }
    window->move(centeredOrigin(available, window->frameGeometry().size()));
    if (!framed(window) && window->findChild<QObject*>(QStringLiteral("centreWhenFramed"),
                                                       Qt::FindDirectChildrenOnly) == nullptr) {
        new CentreWhenFramed(window);
    }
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

double roomScaleOf(QSizeF room, QSizeF natural) {
    if (natural.width() <= 0 || natural.height() <= 0) {
        return 1.0;
    }
    const double s =
        std::min({1.0, room.width() / natural.width(), room.height() / natural.height()});
    return std::max(s, kMinRoomScale);
}

void fitToContent(QWidget* window) {
    QLayout* layout = window != nullptr ? window->layout() : nullptr;
    if (layout == nullptr) {
        return;
    }
    takeLayoutSize(window);
    if (QScreen* screen = window->screen()) {
        fitScaleToRoom(window, ScreenWorkAreas::shared().of(screen));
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
