/*
 * Wraps one content widget in a margin-free layout and forwards the hot changes of its own
 * HoverState as hoveredChanged().
 */
#include "ui/kit/Hovering.h"

#include <QVBoxLayout>

#include "ui/kit/HoverState.h"

namespace ovistra::ui {

Hovering::Hovering(QWidget* content, QWidget* parent)
    : QWidget(parent), hover_(new HoverState(this)) {
    setObjectName(QStringLiteral("Hovering"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(hover_, &HoverState::hotChanged, this, &Hovering::hoveredChanged);
    setContent(content);
}

void Hovering::setContent(QWidget* content) {
    if (content_ != nullptr) {
        layout()->removeWidget(content_);
        // The container owns its content and disposes of the old one. Deferred deletion lets a
        // content that is replaced from its own signal finish its handler.
        content_->deleteLater();
    }
    content_ = content;
    if (content_ != nullptr) layout()->addWidget(content_);
}

bool Hovering::hovered() const { return hover_->hot(); }

}  // namespace ovistra::ui
