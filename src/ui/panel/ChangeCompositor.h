#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QImage>
#include <QWidget>

#include "ui/kit/Transition.h"

namespace ovistra::ui {
class PanelBackground;
}

namespace ovistra::panel {

class FullPanel;

// Shows an animated change of the panel's layout from pictures kept for it, in place of the
// panel's widgets: the panel as the change leaves it (the background at the size it ends at and
// every piece that stays), with the pieces on their way in or out drawn over it at each step's
// look, and the header drawn live on top, where the window's edge puts it. Repainting the panel's
// widgets at every step took 20-30 ms of the GUI thread each, so the thread was still painting when
// the server reported the window's new width, and the header stayed behind the edge for whole
// frames under load. A step drawn from the pictures takes 1-2 ms, apart from what the toolkit
// spends on a window that has just grown.
//
// Opaque and over the whole of its parent while a change runs, so the toolkit paints nothing of
// what lies beneath; hidden otherwise. Pointer events pass through to the panel.
class ChangeCompositor final : public QWidget {
    Q_OBJECT
public:
    // `panel`: the full panel and `background` the window's background, children of `parent`;
    // `over`: whether the change has ended (asked at each step and each relayout).
    ChangeCompositor(FullPanel* panel, ui::PanelBackground* background, std::function<bool()> over,
                     QWidget* parent);
    ~ChangeCompositor() override;

    // Takes the pictures for a change whose panel is laid out already, the window ending at
    // `settled` (in the parent's pixels), and shows them in the panel's place.
    void begin(QSize settled);
    // Back to the panel's own widgets.
    void end();
    bool active() const { return composing_.has_value(); }
    // The panel's x in the parent when the pictures were taken.
    int panelX() const { return panelX_; }

    // The window as the change leaves it, the header left out, at least as large as the window
    // is now: what the server shows in the window's parts the panel has not painted yet. Null
    // while no change is shown.
    const QImage& settledPicture();

    // Draws the next step, or ends when the change is over.
    void follow();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The pieces that come in, at full strength where they end.
    void drawArrived(QPainter& p) const;

    FullPanel* panel_;
    ui::PanelBackground* background_;
    std::function<bool()> over_;
    // The background and every piece that stays; the pieces on their way are drawn over it.
    QImage steady_;
    // The pieces that come in, drawn at full strength over it once none is on its way.
    std::vector<ui::ArrivingPicture> arriving_;
    // Both together, made when first asked for.
    QImage settled_;
    int panelX_ = 0;
    bool followPending_ = false;
    std::optional<ui::ComposedTransitions> composing_;
};

}  // namespace ovistra::panel
