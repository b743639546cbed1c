#pragma once

#include <QWidget>

namespace ovistra {

// The content of a reusable dialog window. The window tells it when it comes on screen and when
// it leaves it (hidden, closed by the window manager, or replaced by another content), each
// exactly once per stay.
class DialogView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    bool onScreen() const { return onScreen_; }
    void markAppeared();
    void markDisappeared();

    // A close request from the window manager; false keeps the window's own close from running
    // (the view has dealt with it).
    virtual bool closeRequested() { return true; }

protected:
    virtual void appeared() {}
    virtual void disappeared() {}

private:
    bool onScreen_ = false;
};

}  // namespace ovistra
