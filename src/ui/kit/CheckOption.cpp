#include "ui/kit/CheckOption.h"

#include <QHBoxLayout>
#include <QPainter>

#include "ui/kit/FaceLooks.h"
#include "ui/kit/FacePainter.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/UiScale.h"

namespace ovistra::ui {

namespace {
constexpr double kExtentX = 6, kExtentY = 3, kRadius = 6;
}

CheckOption::CheckOption(QWidget* content, QWidget* parent)
    : QAbstractButton(parent),
      hover_(new HoverState(this)),
      onProgress_(new EasedProgress(this, kToggleAnimationMs)) {
    setObjectName(QStringLiteral("CheckOption"));
    setFocusPolicy(Qt::NoFocus);
    // Its content is a row of labels, not a button face: they draw in the window text colour
    // (children of a button inherit its button roles and would draw in button text).
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    UiScale::bindMargins(this, layout, {kExtentX, kExtentY, kExtentX, kExtentY});
    connect(onProgress_, &EasedProgress::changed, this, qOverload<>(&QWidget::update));
    setContent(content);
}

void CheckOption::setContent(QWidget* content) {
    if (content_ != nullptr) {
        layout()->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = content;
    if (content_ != nullptr) {
        // Clicks on the content are clicks on the option.
        content_->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout()->addWidget(content_);
    }
}

void CheckOption::setOn(bool on) {
    on_ = on;
    onProgress_->follow(on, *this);
}

void CheckOption::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    onProgress_->jumpTo(on_);
}

bool CheckOption::hot() const {
    return hover_->hot();
}

QSize CheckOption::sizeHint() const {
    return layout()->sizeHint();
}
QSize CheckOption::minimumSizeHint() const {
    return layout()->minimumSize();
}

void CheckOption::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    FacePainter::paintHalo(p, rect(), UiScale::px(this, kRadius),
                           checkOptionLook(onProgress_->value(), hover_->progress()),
                           UiScale::px(this, 1));
}

}  // namespace ovistra::ui
