#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "ui/dialogs/DialogView.h"

namespace ovistra {

// One reusable top-level dialog window: titled "Ovistra", dark background, never deleted when
// closed (closing hides it), its content swapped on every opening.
class DialogWindow : public QWidget {
    Q_OBJECT
public:
    DialogWindow();
    ~DialogWindow() override;

    // Replaces the content. The old view leaves the screen first (its disappear hook runs) and
    // is deleted later, so a button of the old view may open the next dialog from its click.
    void setContent(std::unique_ptr<DialogView> view);
    DialogView* content() const { return content_; }

    // With `closable` false the title bar has no close button.
    void setClosable(bool closable);
    bool closable() const { return closable_; }

    // Fits the window to its content, centres it on the screen under the pointer, shows it,
    // raises it and gives it the keyboard focus.
    void present();

    // Closes (hides) the window from the program's side: no close request reaches the content.
    void dismiss();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<DialogView> content_;
    bool closable_ = true;
};

}  // namespace ovistra
