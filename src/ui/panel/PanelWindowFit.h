#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include "platform/Clock.h"

class QWidget;

namespace ovistra::panel {

class PanelViewState;

// Keeps the panel's window sized to the scaled full panel and on screen: the one-time fit at the
// first measurement, the resize after every change of the natural size, the user's edge zoom and
// the debounced correction after a move or a screen change.
class PanelWindowFit final : public QObject {
    Q_OBJECT

public:
    // What the fit needs to know of the screens, so tests can place a window on any layout.
    struct Screens {
        // The work area of the screen the window is on (else the primary screen); none without
        // any screen.
        std::function<std::optional<QRectF>(const QWidget*)> workAreaOf;
        // Every screen's work area, in screen order.
        std::function<std::vector<QRectF>()> allWorkAreas;
        // True while a mouse button is held (the user is still dragging or resizing).
        std::function<bool()> buttonHeld;
        static Screens system();
    };

    // What the panel's layout is made of apart from its live texts: its columns (the natural
    // width), the language, the banners, the settings view, and the states that add or remove
    // rows (the session's status, the displays, Remote Screen and its phase). The scale follows a
    // change of these (and of the work area); a new measurement of the same layout keeps it.
    struct Layout {
        double width = 0;
        int language = 0;
        int banners = 0;
        bool settings = false;
        int status = 0;
        int displays = 0;
        bool singleGlasses = false;
        bool remoteScreen = false;
        int remotePhase = 0;
        bool operator==(const Layout&) const = default;
    };

    PanelWindowFit(PanelViewState& view, QWidget* window, platform::Clock& clock, Screens screens,
                   QObject* parent = nullptr);
    ~PanelWindowFit() override;

    // The full panel reported its unscaled size. While the panel's size animates, the scale is
    // chosen for `scaleFor` (the largest size on its way), so it stays one through the animation
    // instead of changing the whole panel's fonts at every step. With `layout` the same as at the
    // last fit on the same work area, the scale stays unless the panel no longer fits; without
    // it the panel is fitted anew.
    void naturalSizeMeasured(QSizeF natural, std::optional<QSizeF> scaleFor = std::nullopt,
                             std::optional<Layout> layout = std::nullopt);
    // The window is on screen for the first time. Once the panel is fitted too, a window that no
    // window manager framed (and so placed) is centred in its screen's work area when its frame
    // does not lie inside it.
    void windowShown();
    // The window's content got a new size; `byUser` while the user drags an edge.
    void windowResized(QSizeF offered, bool byUser);
    // Runs just before the window is asked for a new size, with that size.
    void setAboutToResize(std::function<void(QSize)> call) { aboutToResize_ = std::move(call); }
    // The size last asked of the window, until the user resizes it; none before. The toolkit
    // takes an asked size at once, and then again each size the window manager confirms on the
    // way, late: while the window narrows, what is seen of it is at most what was asked.
    std::optional<QSize> askedSize() const { return asked_; }
    // After a window move or a change of the screens or their work areas: 0.5 s later (a newer
    // request replaces a pending one), once the mouse is released, fit the scale to the room
    // (from the user's zoom when the work area changed, else shrinking only) and nudge into
    // view.
    void scheduleScreenFit();

    // The debounce: long enough that a window dragged across screens settles first.
    static constexpr std::chrono::milliseconds kDebounce{500};

private:
    void decideScreenFit(QSizeF natural);
    void syncWindow(QSizeF natural, QSizeF scaleFor, std::optional<Layout> layout);
    void runScreenFit();
    void resizeContent(double scale);
    void placeFirst();

    PanelViewState& view_;
    QPointer<QWidget> window_;
    Screens screens_;
    std::unique_ptr<platform::Timer> debounce_;
    // The layout and work area the scale was last chosen for.
    std::optional<Layout> fittedLayout_;
    std::optional<QSizeF> fittedWork_;
    std::optional<QSize> asked_;
    std::function<void(QSize)> aboutToResize_;
    bool shown_ = false;
    bool placed_ = false;
};

}  // namespace ovistra::panel
