#pragma once

#include <QWidget>

#include "ui/panel/StartMonitorModel.h"

class QHBoxLayout;
class QLabel;

namespace ovistra::ui {
class ThemedSwitch;
}

namespace ovistra::panel {

class PanelContext;

// One figure of the monitor: the value as text in its tint, or for the placeholder a short bar.
class StatValue final : public QWidget {
    Q_OBJECT
public:
    explicit StatValue(QWidget* parent = nullptr);

    void setValue(const QString& value, const QColor& tint, int framePoints, bool trailing);
    const QString& value() const { return value_; }
    bool showsBar() const { return value_ == kPlaceholder; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont valueFont() const;

    QString value_;
    QColor tint_;
    int framePoints_ = 0;
    bool trailing_ = false;
};

// The realtime monitor above the start button (advanced mode): the 3D format, the capture size,
// the depth strength and the capture and render rates of the running session, and the switch
// that turns the live figures on and off.
class MonitorStrip final : public QWidget {
    Q_OBJECT
public:
    // `framed`: the full panel's strip on its card ground; unframed, the figures alone with the
    // switch free to be placed elsewhere (the sidebar's monitor popover puts it in its header).
    explicit MonitorStrip(PanelContext& context, QWidget* parent = nullptr, bool framed = true);

    ui::ThemedSwitch* toggle() const { return switch_; }
    // The tiles' labels, values and whether each shows its unit, in order.
    struct TileView {
        QLabel* label;
        StatValue* value;
        QLabel* unit;
    };
    const std::vector<TileView>& tiles() const { return tiles_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    PanelContext& context_;
    bool framed_;
    std::vector<TileView> tiles_;
    ui::ThemedSwitch* switch_;
};

}  // namespace ovistra::panel
