#include "ui/kit/HeaderButtonFace.h"

namespace ovistra::ui {

HeaderButtonFace::HeaderButtonFace(FaceContent content, QWidget* parent)
    : FaceButton(std::move(content), {32, 26}, /*radius*/ 8, /*contentPoints*/ 12, parent) {
    setObjectName(QStringLiteral("HeaderButtonFace"));
}

void HeaderButtonFace::setOn(bool on) {
    on_ = on;
    update();
}

}  // namespace ovistra::ui
