/*
 * Turns text into a QR module matrix with libqrencode, paints that matrix into a square image, and
 * shows the image in a widget. QrCodeView encodes when its text changes and keeps the matrix; each
 * paint scales the kept matrix afresh, so a resize needs no new encoding.
 */
#include "ui/dialogs/QrCode.h"

#include <qrencode.h>
#include <QPainter>

namespace ovistra {

QrMatrix encodeQr(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty()) {
        return {};
    }
    QRcode* code = QRcode_encodeData(static_cast<int>(bytes.size()),
                                     reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                                     QR_ECLEVEL_M);
    if (!code) {
        return {};
    }
    QrMatrix qr;
    qr.size = code->width;
    // Widened before the multiplication, so the product is computed in size_t rather than int.
    qr.dark.resize(static_cast<std::size_t>(code->width) * code->width);
    for (std::size_t i = 0; i < qr.dark.size(); ++i) {
        qr.dark[i] = code->data[i] & 1;  // bit 0: dark module
    }
    QRcode_free(code);
    return qr;
}

QImage drawQr(const QrMatrix& qr, int side) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (qr.empty()) {
        return image;
    }
    const int modules = qr.size + 2 * kQrQuietZone;
    // Rounded down: 21 modules plus 8 of quiet zone are 29, so side 210 gives 7 pixels each, 203
    // in all. Half of the 7 left over, 3, plus 4 * 7 puts the first module at 31.
    const int px = side / modules;
    if (px < 1) {
        return image;
    }
    const int origin = (side - px * modules) / 2 + kQrQuietZone * px;
    QPainter p(&image);
    for (int y = 0; y < qr.size; ++y) {
        for (int x = 0; x < qr.size; ++x) {
            if (qr.at(x, y)) {
                p.fillRect(origin + x * px, origin + y * px, px, px, Qt::black);
            }
        }
    }
    return image;
}

QrCodeView::QrCodeView(QWidget* parent) : QWidget(parent) {
    setObjectName("qrCode");
}

void QrCodeView::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    qr_ = encodeQr(text);
    update();
}

void QrCodeView::setDimmed(bool dimmed) {
    if (dimmed != dimmed_) {
        dimmed_ = dimmed;
        update();
    }
}

void QrCodeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal dpr = devicePixelRatioF();
    const int side = static_cast<int>(std::min(width(), height()) * dpr);
    QImage image = drawQr(qr_, side);
    image.setDevicePixelRatio(dpr);
    p.drawImage(QPointF(0, 0), image);
    if (dimmed_) {
        // The painter works in logical units, so the device side is divided back.
        p.fillRect(QRectF(0, 0, side / dpr, side / dpr), QColor(255, 255, 255, 215));
    }
}

}  // namespace ovistra
