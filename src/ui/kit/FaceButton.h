#pragma once

#include <QAbstractButton>

#include "ui/kit/FaceContent.h"
#include "ui/kit/FaceLooks.h"

namespace ovistra::ui {

class HoverState;

// A small fixed-size button that shows a symbol or short text on a face ground (the header and
// sidebar buttons). Tracks the pointer itself, as the hover label of a plain button would, until
// the caller drives setHovered().
class FaceButton : public QAbstractButton {
    Q_OBJECT
public:
    void setContent(FaceContent content);
    const FaceContent& content() const { return content_; }
    void setHovered(bool hovered);
    bool hovered() const;

    QSize sizeHint() const override;

protected:
    // `size` and `radius` in points; the content drawn at `contentPoints`, semibold.
    FaceButton(FaceContent content, QSizeF size, double radius, double contentPoints,
               QWidget* parent);

    virtual FaceLook look(double hovered) const = 0;
    void setContentPoints(double points);
    void paintEvent(QPaintEvent* event) override;

private:
    FaceContent content_;
    QSizeF size_;
    double radius_;
    double contentPoints_;
    HoverState* hover_;
};

}  // namespace ovistra::ui
