#pragma once

#include "ui/kit/FaceButton.h"

namespace ovistra::ui {

// A compact-sidebar tile, 38 wide and `height` high: a card ground with a symbol or text; gold
// and brightened while hovered when `filled`; gold content and outline when `accent`; else the
// given icon colour, else white.
class SidebarButtonFace final : public FaceButton {
    Q_OBJECT
public:
    SidebarButtonFace(FaceContent content, double height, QWidget* parent = nullptr);

    void setStyle(const SidebarButtonStyle& style);
    const SidebarButtonStyle& faceStyle() const { return style_; }
    // The size of the symbol or text, in points (14 unless set).
    using FaceButton::setContentPoints;

protected:
    FaceLook look(double hovered) const override { return sidebarButtonLook(style_, hovered); }

private:
    SidebarButtonStyle style_;
};

}  // namespace ovistra::ui
