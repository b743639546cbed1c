#pragma once

#include <QPointer>
#include <optional>

#include "services/BackendTypes.h"
#include "session/AppState.h"
#include "ui/dialogs/DialogView.h"
#include "ui/dialogs/UpdateContent.h"

class QVBoxLayout;

namespace ovistra {

// The update window's content: a 380-point column on the panel background with the title, the
// message, the phase's buttons or progress row, and the changelog row. Laid out anew on every
// phase and language change.
class UpdateView final : public DialogView {
    Q_OBJECT
public:
    UpdateView(AppState& state, QString newVersion, std::optional<AppUpdatePayload> update,
               QWidget* parent = nullptr);

    const UpdatePhase& phase() const { return phase_; }
    // What the view shows now.
    UpdateContent content() const;
    // Shows a phase; runs on the GUI thread only.
    void setPhase(const UpdatePhase& phase);
    // "Update Now".
    void runUpdate();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    QPointer<AppState> state_;
    QString newVersion_;
    std::optional<AppUpdatePayload> update_;
    UpdatePhase phase_;
    QWidget* body_ = nullptr;
};

}  // namespace ovistra
