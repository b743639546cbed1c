#pragma once

#include <QAbstractButton>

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

    PanelContext& context_;
    ui::HoverState* hover_;
};

}  // namespace ovistra::panel
