#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QVBoxLayout>

#include "platform/x11/X11WindowBackground.h"
#include "ui/kit/Theme.h"

namespace ovistra {

MainWindow::MainWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("main");
    setWindowTitle(QString::fromUtf8(kTitle));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The panel sets the window's size limits itself (they follow its screen-fit scale).
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        background_ = platform::x11::createX11WindowBackground();
    }
}

void MainWindow::setContent(QWidget* content) {
    layout()->addWidget(content);
}

bool MainWindow::event(QEvent* event) {
    // Once for each native window (re-created when window flags change).
    if ((event->type() == QEvent::WinIdChange || event->type() == QEvent::Show) &&
        internalWinId() != 0 && internalWinId() != backdropFor_ && background_) {
        backdropFor_ = internalWinId();
        // When the panel grows, the server shows the new strip of the window before the panel
        // has painted it: without a background of its own, that strip showed what lay beneath
        // (white on a bare desktop) for a frame or more, a quarter of a second under load.
        background_->setPixel(internalWinId(), ui::Theme::bgDeep().rgb());
    }
    return QWidget::event(event);
}

void MainWindow::setBackdrop(const QImage& picture) {
    if (internalWinId() == 0 || !background_) {
        return;
    }
    if (picture.isNull()) {
        background_->setPixel(internalWinId(), ui::Theme::bgDeep().rgb());
        return;
    }
    const QImage bgra = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const platform::BgraView view{bgra.constBits(), bgra.width(), bgra.height(),
                                  static_cast<int>(bgra.bytesPerLine())};
    background_->setPicture(internalWinId(), view);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    emit closeRequested();
}

}  // namespace ovistra
