#pragma once

#include <QAbstractButton>
#include <QWidget>

namespace ovistra::ui {
class EasedProgress;
}

namespace ovistra::panel {

class PanelContext;

// One half of the Basic/Advanced selector: symbol and label, purple when selected, a purple
// wash while hovered (never when selected).
class ModeSegment final : public QAbstractButton {
    Q_OBJECT
public:
    ModeSegment(PanelContext& context, bool advancedTarget, QWidget* parent = nullptr);

    bool target() const { return target_; }
    bool selected() const;
    bool hoverLit() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void refresh();

    PanelContext& context_;
    bool target_;
    ui::EasedProgress* hover_;
};

// The Basic/Advanced selector at the top of the left column.
class ModeSelector final : public QWidget {
    Q_OBJECT
public:
    explicit ModeSelector(PanelContext& context, QWidget* parent = nullptr);

    ModeSegment* segment(bool advanced) const { return advanced ? advanced_ : basic_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ModeSegment* basic_;
    ModeSegment* advanced_;
};

}  // namespace ovistra::panel
