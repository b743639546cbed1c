#pragma once

#include <QPointer>

#include "session/AppState.h"
#include "ui/dialogs/DialogView.h"
#include "ui/dialogs/StartCheckContent.h"

class QVBoxLayout;

namespace ovistra {

// The common frame of the start-check dialogs: a 440-point column on the panel background with
// the title row, the illustration, the texts and the buttons of `content()`. It is laid out anew
// whenever a fact it shows changes, so a language switch or the cable warning shows in place.
class StartCheckView : public DialogView {
    Q_OBJECT
public:
    explicit StartCheckView(AppState& state, QWidget* parent = nullptr);

    // What the dialog shows with the state as it is now.
    virtual DialogContent content() const = 0;

    // Runs what a button of this dialog does.
    void perform(DialogAction action);

protected:
    AppState* state() const { return state_; }
    // Lays the content out anew; the old widgets go later, so a button may trigger this.
    void rebuild();
    // Lays the content out anew after each of the given change signals.
    template <typename... Changes>
    void rebuildOn(Changes... changes) {
        (connect(state_.data(), changes, this, &StartCheckView::rebuild), ...);
    }

    void paintEvent(QPaintEvent* event) override;

private:
    void fillBody(QVBoxLayout* column, const DialogContent& content);

    QPointer<AppState> state_;
    QWidget* body_ = nullptr;
};

}  // namespace ovistra
