#include "ui/kit/SidebarButtonFace.h"

namespace ovistra::ui {

SidebarButtonFace::SidebarButtonFace(FaceContent content, double height, QWidget* parent)
    : FaceButton(std::move(content), {38, height}, /*radius*/ 10, /*contentPoints*/ 14, parent) {
    setObjectName(QStringLiteral("SidebarButtonFace"));
}

void SidebarButtonFace::setStyle(const SidebarButtonStyle& style) {
    style_ = style;
    update();
}

}  // namespace ovistra::ui
