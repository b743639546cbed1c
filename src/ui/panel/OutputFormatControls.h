#pragma once

#include <functional>
#include <vector>

#include <QWidget>

namespace ovistra {
class AppState;
}

class QGridLayout;
class QLabel;

namespace ovistra::panel {

class DeferredRefresh;
class FullSBSHint;
class LockedSegmented;
class PanelContext;
class ResolutionMenuButton;

// The Output card's format controls under the display list: the 3D format, the Full-SBS hint,
// the output's display resolution and the picture ratio.
class OutputFormatControls final : public QWidget {
    Q_OBJECT
public:
    explicit OutputFormatControls(PanelContext& context, QWidget* parent = nullptr);

    LockedSegmented* formatPicker() const { return format_; }
    LockedSegmented* ratioPicker() const { return ratio_; }
    FullSBSHint* hint() const { return hint_; }
    ResolutionMenuButton* resolutionMenu() const { return resolution_; }
    QLabel* resolutionLabel() const { return resolutionLabel_; }
    // Picks an entry of the resolution menu (none: automatic), as the menu does.
    void chooseResolution(std::optional<std::int64_t> modeId);
    void refresh();
    // True while the resolution menu has a row of its own under its label: its title does not
    // fit beside the label (a long automatic title beside the Thai label in the 400-point
    // column).
    bool resolutionStacked() const { return stacked_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeResolutionRow();

    AppState& state_;
    QWidget* gridHost_;
    QGridLayout* grid_;
    bool stacked_ = false;
    LockedSegmented* format_;
    LockedSegmented* ratio_;
    FullSBSHint* hint_;
    ResolutionMenuButton* resolution_;
    QLabel* formatLabel_;
    QLabel* resolutionLabel_;
    QLabel* ratioLabel_;
    std::vector<std::function<void()>> pickerRefreshes_;
    DeferredRefresh* refresh_;
};

}  // namespace ovistra::panel
