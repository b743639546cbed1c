#include "ui/dialogs/DialogWindow.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "session/WindowFocus.h"
#include "ui/kit/CenterExactly.h"
#include "ui/kit/Theme.h"
#include "ui/kit/UiScale.h"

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
    pal.setColor(QPalette::Window, ui::Theme::bg());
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
    // Built before it had this window, whose scale may be a small screen's.
    ui::UiScale::reapply(content_);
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
    ui::centerExactly(this);
    WindowFocus::show(this);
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
