/*
 * Turns a picture into tightly packed 8-bit grey pixels and hands them to a zbar scanner that has
 * only QR codes enabled.
 */
#include "support/QrReader.h"

#include <zbar.h>

namespace ovistra::test {

QStringList readQrCodes(const QImage& image) {
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    QByteArray pixels;
    pixels.reserve(gray.width() * gray.height());
    // QImage pads each row to a multiple of four bytes, so rows are copied singly: a 101-pixel row
    // occupies 104 bytes, of which zbar must see 101.
    for (int y = 0; y < gray.height(); ++y) {
        pixels.append(reinterpret_cast<const char*>(gray.constScanLine(y)), gray.width());
    }
    zbar::ImageScanner scanner;
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    zbar::Image frame(static_cast<unsigned>(gray.width()), static_cast<unsigned>(gray.height()),
                      "Y800", pixels.constData(), static_cast<unsigned long>(pixels.size()));
    scanner.scan(frame);
    QStringList found;
    for (auto s = frame.symbol_begin(); s != frame.symbol_end(); ++s) {
        found << QString::fromStdString(s->get_data());
    }
    return found;
}

}  // namespace ovistra::test
