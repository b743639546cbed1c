#pragma once

#include <functional>
#include <vector>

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
class LockedSegmented;
class PanelContext;

// The Performance card's content (and the compact sidebar's performance popover): model
// quality, frame-rate cap, capture resolution and the Motion Enhancement switch, all locked
// while a session is active.
class PerformanceControls final : public QWidget {
    Q_OBJECT
public:
    explicit PerformanceControls(PanelContext& context, QWidget* parent = nullptr);

    LockedSegmented* qualityPicker() const { return quality_; }
    LockedSegmented* fpsPicker() const { return fps_; }
    LockedSegmented* capturePicker() const { return capture_; }
    ui::ThemedSwitch* motionSwitch() const { return motion_; }
    QWidget* motionRow() const { return motionRow_; }
    void refresh();

private:
    AppState& state_;
    LockedSegmented* quality_;
    LockedSegmented* fps_;
    LockedSegmented* capture_;
    ui::ThemedSwitch* motion_;
    QWidget* motionRow_;
    std::vector<QLabel*> labels_;
    QLabel* motionTitle_;
    std::vector<std::function<void()>> pickerRefreshes_;
    DeferredRefresh* refresh_;
};

}  // namespace ovistra::panel
