#pragma once

#include <functional>

#include <QWidget>

class QLabel;

namespace ovistra {
class AppState;
namespace ui {
class GoldCapsuleButton;
class ThemedSwitch;
}  // namespace ui
}  // namespace ovistra

namespace ovistra::panel {

class DeferredRefresh;
class LockedSegmented;
class PanelContext;
class RemoteStatusLine;

// The last block of the Output card: the Remote Screen switch, what the phone link is doing,
// "Manage Devices", the phase's own button and, while the mode is on, the bit rate.
class RemoteScreenRow final : public QWidget {
    Q_OBJECT
public:
    explicit RemoteScreenRow(PanelContext& context, QWidget* parent = nullptr);

    ui::ThemedSwitch* modeSwitch() const { return switch_; }
    ui::GoldCapsuleButton* manageButton() const { return manage_; }
    ui::GoldCapsuleButton* phaseButton() const { return phaseButton_; }
    RemoteStatusLine* statusLine() const { return status_; }
    QLabel* tag() const { return tag_; }
    QWidget* group() const { return group_; }
    QWidget* bitrateLine() const { return bitrateLine_; }
    LockedSegmented* bitratePicker() const { return bitrate_; }
    void refresh();

signals:
    // "Show QR" or "Retry": the Remote Screen window comes up with the pairing information and
    // the link's state (through AppState::showRemoteWindow).
    void showRemoteWindowRequested();

private:
    AppState& state_;
    QWidget* group_;
    QLabel* tag_;
    RemoteStatusLine* status_;
    ui::GoldCapsuleButton* manage_;
    ui::GoldCapsuleButton* phaseButton_;
    ui::ThemedSwitch* switch_;
    QWidget* bitrateLine_;
    LockedSegmented* bitrate_;
    std::function<void()> bitrateRefresh_;
    DeferredRefresh* refresh_;
};

}  // namespace ovistra::panel
