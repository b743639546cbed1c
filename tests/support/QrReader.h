#pragma once

#include <QImage>
#include <QStringList>

namespace ovistra::test {

// Every QR code zbar finds in the picture, as text (UTF-8).
QStringList readQrCodes(const QImage& image);

}  // namespace ovistra::test
