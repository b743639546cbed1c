/*
 * Loads its picture once, on construction, and paints it fitted into a frame whose size is bound
 * to the UI scale.
 */
#include "ui/dialogs/PopupIllustration.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/dialogs/IllustrationLoader.h"
#include "ui/kit/UiScale.h"

namespace ovistra {

namespace {
constexpr double kFrameWidth = 396;
constexpr double kFrameHeight = 264;
constexpr double kCornerRadius = 12;
}  // namespace

PopupIllustration::PopupIllustration(const QString& name, QWidget* parent)
    : QWidget(parent), name_(name), image_(IllustrationLoader::shared().load(name)) {
    setObjectName("popupIllustration");
    ui::UiScale::bindFixedSize(this, QSizeF(kFrameWidth, kFrameHeight));
    if (image_.isNull()) {
        setVisible(false);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    }
}

QRectF PopupIllustration::fittedRect(const QSizeF& image, const QRectF& frame) {
    // Keeps the divisions below from meeting a zero width or height.
    if (image.isEmpty() || frame.isEmpty()) {
        return {};
    }
    // The smaller ratio wins: an 800 x 400 picture in a 396 x 264 frame gives 0.495 and 0.66, so
    // it becomes 396 x 198 with 33 free above and below.
    const double s = std::min(frame.width() / image.width(), frame.height() / image.height());
    QRectF r(0, 0, image.width() * s, image.height() * s);
    r.moveCenter(frame.center());
    return r;
}

void PopupIllustration::paintEvent(QPaintEvent*) {
    if (image_.isNull()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF target = fittedRect(image_.size(), rect());
    QPainterPath clip;
    const double radius = ui::UiScale::px(this, kCornerRadius);
    // Rounds the picture's own rectangle, not the frame, whose corners may lie in the free bands.
    clip.addRoundedRect(target, radius, radius);
    p.setClipPath(clip);
    p.drawImage(target, image_);
}

}  // namespace ovistra
