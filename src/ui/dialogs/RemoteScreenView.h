#pragma once

#include <QPointer>
#include <memory>
#include <optional>

#include "platform/Clock.h"
#include "session/AppState.h"
#include "session/RemoteHost.h"
#include "ui/dialogs/DialogView.h"
#include "ui/dialogs/RemoteScreenContent.h"

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace ovistra::ui {
class EasedProgress;
}

namespace ovistra {

class QrCodeView;

// The Remote Screen window's content: the pairing screen (steps, the pairing QR code with its
// countdown, the IP and PIN line, the download QR code, the troubleshooting card), the
// confirmation of a phone asking to pair, and the connected phone with its glasses. It follows
// the host's phase and the language at once.
//
// Each stay on screen opens a pairing window on the host (a new code and PIN, 120 s) and its end
// closes that window, by generation, so a replaced view never closes the newer one. The code is
// shown as valid only while it is the host's live one: a code a phone has used, one replaced by
// a newer window and one past its 120 s read "QR expired", with the QR code veiled and no PIN.
class RemoteScreenView final : public DialogView {
    Q_OBJECT
public:
    explicit RemoteScreenView(AppState& state, QWidget* parent = nullptr);
    ~RemoteScreenView() override;

    // A new pairing code and PIN, and the countdown from 120 ("New QR", and every appearance).
    void refreshPairing();
    // Redraws the countdown and the code's validity (the 1 s timer does it too).
    void tick();

    RemoteScreen screen() const { return screen_; }
    const QString& qrString() const { return qrString_; }
    const QString& pin() const { return pin_; }
    std::uint64_t generation() const { return generation_; }
    int secondsLeft() const;
    bool codeValid() const { return codeValid_; }
    bool productQRShown() const { return showProductQR_; }
    // "Show download QR" / "Hide QR": inside an animation the code unfolds or folds back.
    void toggleProductQR();
    // How far the download QR code is unfolded, 0 (folded) ... 1, along its animation.
    double productQRUnfolded() const;

protected:
    void appeared() override;
    void disappeared() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void phaseChanged();
    void fillPairing(QVBoxLayout* column, const RemoteScreenTexts& t);
    void fillConfirm(QVBoxLayout* column, const RemoteScreenTexts& t);
    void fillConnected(QVBoxLayout* column, const RemoteScreenTexts& t);
    void updateCode();
    // The window this view shows in, when it is its own and shown; else null.
    QWidget* shownWindow() const;
    void refitWindow();

    QPointer<AppState> state_;
    platform::Clock& clock_;
    QString qrString_;
    QString pin_;
    std::uint64_t generation_ = 0;
    platform::Clock::time_point born_;
    bool showProductQR_ = false;
    bool codeValid_ = false;
    RemoteScreen screen_ = RemoteScreen::pairing;
    // Read once per screen, not at every redraw: the read waits for the host's thread.
    std::optional<RemoteHost::GlassesSize> glasses_;
    std::unique_ptr<platform::Timer> timer_;
    QWidget* body_ = nullptr;
    QLabel* countdown_ = nullptr;
    QLabel* manual_ = nullptr;
    QrCodeView* pairQr_ = nullptr;
    QAbstractButton* downloadToggle_ = nullptr;
    ui::EasedProgress* downloadFold_ = nullptr;
};

}  // namespace ovistra
