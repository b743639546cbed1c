#pragma once

#include <QAbstractButton>

#include "ui/kit/FaceContent.h"

namespace ovistra::ui {

class HoverState;

// A 32 × 26 header button: a symbol or short text on a card ground; gold while `on` (brightened
// while hovered, never the purple hover fill), purple-tinted while hovered. Tracks the pointer
// itself (as the hover label of a plain button would) unless the caller drives setHovered().
class HeaderButtonFace final : public QAbstractButton {
    Q_OBJECT
public:
    explicit HeaderButtonFace(FaceContent content, QWidget* parent = nullptr);

    void setContent(FaceContent content);
    const FaceContent& content() const { return content_; }
    void setOn(bool on);
    bool isOn() const { return on_; }
    void setHovered(bool hovered);
    bool hovered() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FaceContent content_;
    bool on_ = false;
    HoverState* hover_;
};

}  // namespace ovistra::ui
