#pragma once

#include <QAbstractButton>

#include "ui/kit/FaceContent.h"
#include "ui/kit/FaceLooks.h"

namespace ovistra::ui {

class HoverState;

// A compact-sidebar tile, 38 wide and `height` high: a card ground with a symbol or text; gold
// and brightened while hovered when `filled`; gold content and outline when `accent`; else the
// given icon colour, else white. Tracks the pointer itself unless the caller drives setHovered().
class SidebarButtonFace final : public QAbstractButton {
    Q_OBJECT
public:
    SidebarButtonFace(FaceContent content, double height, QWidget* parent = nullptr);

    void setContent(FaceContent content);
    const FaceContent& content() const { return content_; }
    void setStyle(const SidebarButtonStyle& style);
    const SidebarButtonStyle& faceStyle() const { return style_; }
    // The size of the symbol or text, in points (14 unless set).
    void setContentPoints(double points);
    void setHovered(bool hovered);
    bool hovered() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FaceContent content_;
    double height_;
    double contentPoints_ = 14;
    SidebarButtonStyle style_;
    HoverState* hover_;
};

}  // namespace ovistra::ui
