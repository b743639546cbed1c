#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include "platform/Clock.h"
#include "ui/panel/PanelCards.h"
#include "ui/panel/PanelWindowFit.h"

class QWindow;

namespace ovistra {
class AppState;
namespace ui {
class PanelBackground;
}
}  // namespace ovistra

namespace ovistra::panel {

class ChangeCompositor;
class CompactSidebar;
class FullPanel;
class PanelContext;
class PanelViewState;

// The content of the main window: the full control panel laid out at its natural size and shown
// scaled to fit the screen, over the panel background. Sizes its window to the scaled panel, lets
// the user zoom by dragging the window's edges, keeps the window on screen after moves and
// screen changes, and routes the close button to stop-and-quit.
class ControlPanelView final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        PanelCards cards;
        std::optional<QPixmap> logo;
        // Whether the session may read the screen; the platform's check unless a test sets one.
        std::function<bool()> screenAccess;
        // The screens the window fit sees; the real ones unless a test sets others.
        std::optional<PanelWindowFit::Screens> screens;
        // Shows a picture in the parts of the window the panel has not painted yet (null: the
        // window's flat fill again); none where the window system keeps no such picture.
        std::function<void(const QImage&)> backdrop;
    };

    ControlPanelView(AppState& state, platform::Clock& clock, Options options,
                     QWidget* parent = nullptr);
    ~ControlPanelView() override;

    PanelViewState& viewState() const { return *view_; }
    PanelContext& context() const { return *context_; }
    FullPanel* fullPanel() const { return full_; }
    // The scale the panel is drawn at now.
    double appliedScale() const { return applied_; }

    // The compact sidebar while the window shows it, else null.
    CompactSidebar* sidebar() const { return sidebar_; }

    // Full panel → compact sidebar: closes any popover and the settings view.
    void collapseToSidebar();
    // Compact sidebar → full panel; 0.3 s later the panel is placed beside where the strip was.
    void expandToFull();
    // Fits the window to a strip of `size`, keeping the window's top-left corner.
    void syncCompactWindow(QSizeF size);

    // How long the full panel gets to size its window before it is placed.
    static constexpr std::chrono::milliseconds kPlacementDelay{300};
    // How long after the size asked, or after the last report that came nearer to it, the window
    // counts as on its way there. The late reports of a change to a taller layout came up to
    // 0.3 s after the size animation under load; a window manager that clamps the size leaves the
    // panel unfitted for this long.
    static constexpr std::chrono::milliseconds kSizeSettle{400};

    // Presses the start button when it is enabled (the window's default action).
    void pressDefaultAction();

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleMeasure();
    void measure();
    void relayout();
    // The layout the panel shows now, for the window fit.
    PanelWindowFit::Layout currentLayout(double naturalWidth) const;
    void runLaunchSteps();
    // While the window grows: the panel's settled picture at the size it grows to, where the
    // window had not shown it, is the window's backdrop, until the panel takes another size,
    // the user zooms or the window shows the strip. Then the flat fill again.
    void updateBackdrop();
    void releaseBackdrop();
    QImage settledPicture(QSize size, const QRegion& region) const;
    void windowAboutToResize(QSize to);
    // Whether an animated change is over: its size and pieces have arrived and so has the window.
    bool changeOver() const;
    void placeAfterExpand(QRectF remembered);
    // Follows the window's native window (made again when its flags change).
    void watchHandle();

    AppState& state_;
    platform::Clock& clock_;
    Options options_;
    std::unique_ptr<PanelViewState> view_;
    std::unique_ptr<PanelContext> context_;
    ui::PanelBackground* background_;
    FullPanel* full_;
    // Shows an animated change from kept pictures while it runs.
    ChangeCompositor* compositor_;
    // An animated change began and its pictures are still to be taken.
    bool changeBegan_ = false;
    std::unique_ptr<PanelWindowFit> fit_;
    PanelWindowFit::Screens screens_;
    CompactSidebar* sidebar_ = nullptr;
    std::unique_ptr<platform::Timer> placement_;
    double applied_ = 1.0;
    bool measurePending_ = false;
    // The window size the backdrop was made for, while it is up.
    std::optional<QSize> backdropSize_;
    // The window's rectangle when it began to grow, while it grows.
    QRect backdropFrom_;
    bool growing_ = false;
    bool launched_ = false;
    // The native window watched for its exposure and the sizes the window system reports.
    QPointer<QWindow> handle_;
    bool exposed_ = false;
    // The window's size as the window system last reported it, which trails the size asked.
    std::optional<QSize> confirmed_;
    // While a report of the window's size is laid out before the widgets have it.
    bool reportArriving_ = false;
    // When the last report came: the widgets may trail it for a while.
    platform::Clock::time_point reportedAt_{};
    // Since the window was asked for a size and while the reports come nearer to it.
    bool onTheWay_ = false;
    std::unique_ptr<platform::Timer> sizeSettle_;
};

}  // namespace ovistra::panel
