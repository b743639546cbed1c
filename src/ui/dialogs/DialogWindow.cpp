#include "ui/dialogs/DialogWindow.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace ovistra {

namespace {

Qt::WindowFlags flagsFor(bool closable) {
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (closable) {
        flags |= Qt::WindowCloseButtonHint;
    }
    return flags;
}

}  // namespace

DialogWindow::DialogWindow() : QWidget(nullptr, flagsFor(true)) {
    setObjectName("dialogWindow");
    setWindowTitle("Ovistra");
    setAttribute(Qt::WA_DeleteOnClose, false);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgbF(0.07f, 0.052f, 0.105f));
    setPalette(pal);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window follows its content's size and cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

DialogWindow::~DialogWindow() {
    if (content_) {
        content_->markDisappeared();
    }
}

void DialogWindow::setContent(std::unique_ptr<DialogView> view) {
    if (DialogView* old = content_) {
        old->markDisappeared();
        layout()->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    content_ = view.release();
    content_->setParent(this);
    layout()->addWidget(content_);
    content_->show();
    if (isVisible()) {
        content_->markAppeared();
    }
}

void DialogWindow::setClosable(bool closable) {
    if (closable == closable_) {
        return;
    }
    closable_ = closable;
    // Changing the flags of a shown window hides it; present() shows it again.
    setWindowFlags(flagsFor(closable));
}

void DialogWindow::present() {
    adjustSize();
    const auto centre = [this] {
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) {
            screen = QGuiApplication::primaryScreen();
        }
        if (!screen) {
            return;
        }
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    };
    centre();
    show();
    raise();
    activateWindow();
    // The window manager adds its frame only once the window is mapped: centre again then.
    QTimer::singleShot(0, this, centre);
}

void DialogWindow::dismiss() {
    hide();
}

void DialogWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (content_ && !event->spontaneous()) {
        content_->markAppeared();
    }
}

void DialogWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window is still open; only a real hide ends the content's stay.
    if (content_ && !event->spontaneous()) {
        content_->markDisappeared();
    }
}

void DialogWindow::closeEvent(QCloseEvent* event) {
    if (content_ && !content_->closeRequested()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

}  // namespace ovistra
