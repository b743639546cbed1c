#pragma once

#include <QImage>
#include <QWidget>

namespace ovistra {

// The illustration of a start-check dialog: the named picture scaled without distortion into a
// 396 x 264 frame, centred, with rounded corners. Without a picture it is hidden and takes no
// space.
class PopupIllustration final : public QWidget {
    Q_OBJECT
public:
    explicit PopupIllustration(const QString& name, QWidget* parent = nullptr);

    const QString& name() const { return name_; }
    bool hasImage() const { return !image_.isNull(); }

    // Where the picture goes inside a frame of `frame`: as large as fits, centred.
    static QRectF fittedRect(const QSizeF& image, const QRectF& frame);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    QImage image_;
};

}  // namespace ovistra
