#pragma once

#include <optional>

#include <QPoint>
#include <QWidget>

namespace ovistra::ui {

// An area whose press drags its window: the window manager's move when it offers one, else the
// window follows the pointer until the button is released. Draws nothing.
class WindowDragHandle final : public QWidget {
    Q_OBJECT
public:
    explicit WindowDragHandle(QWidget* parent = nullptr);

    // Whether the window manager took the last drag (false: followed by hand).
    bool lastDragBySystem() const { return lastBySystem_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct ManualDrag {
        QPoint pressGlobal;
        QPoint windowStart;
    };
    std::optional<ManualDrag> manual_;
    bool lastBySystem_ = false;
};

}  // namespace ovistra::ui
