#pragma once

#include <QWidget>

class QLabel;

namespace ovistra {
class AppState;
namespace ui {
class ThemedSwitch;
}
}  // namespace ovistra

namespace ovistra::panel {

class DeferredRefresh;
class PanelViewState;

// The "Auto-Start" switch in the Output card's header, bound to AppState.autoStartEnabled. It
// is locked in single-glasses mode, in Remote Screen mode and under an active session; outside
// the guide it explains itself in a tooltip.
class AutoStartToggle final : public QWidget {
    Q_OBJECT
public:
    AutoStartToggle(AppState& state, PanelViewState& view, QWidget* parent = nullptr);

    ui::ThemedSwitch* toggle() const { return switch_; }
    QLabel* label() const { return label_; }
    void refresh();

private:
    bool enabledNow() const;

    AppState& state_;
    PanelViewState& view_;
    QLabel* label_;
    ui::ThemedSwitch* switch_;
    DeferredRefresh* refresh_;
};

}  // namespace ovistra::panel
