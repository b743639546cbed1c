#pragma once

#include <QAbstractButton>
#include <QPixmap>

class QPainter;

namespace ovistra::ui {
class HoverState;
}

namespace ovistra::panel {

class PanelContext;
struct StartButtonLook;

// The wide start/stop button at the bottom of the panel: "Start 3D Conversion" on purple while no
// session is active, "Stop" on red while one is, with the start/stop hotkey beside the title.
// The window's default action: Return presses it while it is enabled.
class StartButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit StartButton(PanelContext& context, QWidget* parent = nullptr);

    // Stop while a session is active, else start (after the start checks).
    static void startOrStop(PanelContext& context);

    StartButtonLook look() const;
    bool hoverLit() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void refresh();
    QRectF faceRect() const;
    // The ground, its ~140 antialiased stripes and its sheen, inside the face.
    static void paintFace(QPainter& p, const QRectF& r, bool stopLook, double s);

    PanelContext& context_;
    ui::HoverState* hover_;

    // The face is kept once a size is painted a second time: a hover repaints one size again
    // and again, while a change's width steps paint each width once, where keeping would only
    // add a copy.
    struct FaceKey {
        QSize size;
        qreal dpr = 0;
        double scale = 0;
        bool stopLook = false;
        bool operator==(const FaceKey&) const = default;
    };
    FaceKey faceKey_;
    FaceKey lastFaceKey_;
    QPixmap face_;
};

}  // namespace ovistra::panel
