/*
 * Event filters and tooltip helpers that sit on a widget without subclassing it. Both filters are
 * children of the widget they watch, write through a Binding when the pointer enters it, and pass
 * each event on to the base filter. Tooltip text goes through plainToolTip() before it reaches the
 * widget.
 */
#include "ui/kit/HoverHelpers.h"

#include <QEvent>
#include <QTextDocument>
#include <QWidget>

namespace ovistra::ui {

SidebarTip::SidebarTip(QWidget* content, QString text, bool horizontal,
                       Binding<std::optional<QString>> hovered)
    : QObject(content),
      content_(content),
      text_(std::move(text)),
      horizontal_(horizontal),
      hovered_(std::move(hovered)) {
    content->installEventFilter(this);
    applyToolTip();
}

void SidebarTip::setText(QString text) {
    text_ = std::move(text);
    applyToolTip();
}

void SidebarTip::setHorizontal(bool horizontal) {
    horizontal_ = horizontal;
    applyToolTip();
}

void SidebarTip::applyToolTip() {
    // An empty text takes the tooltip away, so switching to horizontal also removes one set
    // earlier.
    if (content_) ConditionalHelp::setPlainToolTip(content_, horizontal_ ? QString() : text_);
}

bool SidebarTip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && horizontal_) {
        if (event->type() == QEvent::Enter) {
            hovered_.set(text_);
        } else if (event->type() == QEvent::Leave) {
            // The binding is shared, so it is compared before it is cleared: if it already holds
            // "B" when the icon with text "A" is left, "B" stays.
            if (hovered_.get() == std::optional<QString>(text_)) hovered_.set(std::nullopt);
        }
    }
    return QObject::eventFilter(watched, event);
}

GuideHoverModifier::GuideHoverModifier(QWidget* content, QString id, bool active,
                                       Binding<std::optional<QString>> topic)
    : QObject(content),
      content_(content),
      id_(std::move(id)),
      active_(active),
      topic_(std::move(topic)) {
    content->installEventFilter(this);
}

QWidget* GuideHoverModifier::content() const {
    return content_;
}

bool GuideHoverModifier::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::Enter && active_ && !id_.isEmpty()) {
        topic_.set(id_);
    }
    return QObject::eventFilter(watched, event);
}

void ConditionalHelp::apply(QWidget* content, const QString& text, bool show) {
    setPlainToolTip(content, show && !text.isEmpty() ? text : QString());
}

void ConditionalHelp::setPlainToolTip(QWidget* w, const QString& text) {
    w->setToolTip(plainToolTip(text));
}

QString ConditionalHelp::plainToolTip(const QString& text) {
    // Text without markup passes unchanged. For "<b>Desk</b>" the brackets become entities inside
    // a paragraph, so Qt parses only that paragraph and shows the tags as typed.
    if (!Qt::mightBeRichText(text)) return text;
    // Rich text that shows the escaped characters as they are.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

}  // namespace ovistra::ui
