#pragma once

#include <QWidget>

class QLabel;

namespace ovistra::ui {
class ThemedSwitch;
}

namespace ovistra::panel {

class PanelContext;

// The Output card header's "Auto-Start" label and switch. Off limits in single-glasses and
// Remote Screen mode and while a session is active.
class AutoStartToggle final : public QWidget {
    Q_OBJECT
public:
    explicit AutoStartToggle(PanelContext& context, QWidget* parent = nullptr);

    ui::ThemedSwitch* toggle() const { return switch_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    PanelContext& context_;
    QLabel* label_;
    ui::ThemedSwitch* switch_;
};

}  // namespace ovistra::panel
