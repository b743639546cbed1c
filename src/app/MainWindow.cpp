#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace ovistra {

MainWindow::MainWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("main");
    setWindowTitle(QString::fromUtf8(kTitle));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The panel sets the window's size limits itself (they follow its screen-fit scale).
    layout->setSizeConstraint(QLayout::SetNoConstraint);
}

void MainWindow::setContent(QWidget* content) {
    layout()->addWidget(content);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    emit closeRequested();
}

}  // namespace ovistra
