#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <vector>

namespace ovistra {

// A QR code's modules (error correction M, the text's UTF-8 bytes). Empty when the text is
// empty or too long for any QR version.
struct QrMatrix {
    int size = 0;                     // modules per side
    std::vector<unsigned char> dark;  // size × size, row by row, 1 = dark

    bool empty() const { return size == 0; }
    bool at(int x, int y) const {
        const auto row = static_cast<std::size_t>(y) * static_cast<std::size_t>(size);
        return dark[row + static_cast<std::size_t>(x)] != 0;
    }
};
QrMatrix encodeQr(const QString& text);

// White space around the modules, in modules, that scanners need to find the code.
inline constexpr int kQrQuietZone = 4;

// The code drawn into a white square of `side` pixels: every module is the same whole number of
// pixels, so no edge is blurred at any scale, and the code with its quiet zone is centred (the
// pixels left over widen the white border). A square too small for one pixel a module stays
// white.
QImage drawQr(const QrMatrix& qr, int side);

// A square that shows a QR code crisp on any screen: it draws the code anew for its size in
// device pixels. `dimmed` covers a code that no longer works with a veil, so it does not look
// valid.
class QrCodeView final : public QWidget {
    Q_OBJECT
public:
    explicit QrCodeView(QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    bool hasCode() const { return !qr_.empty(); }
    void setDimmed(bool dimmed);
    bool dimmed() const { return dimmed_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QrMatrix qr_;
    bool dimmed_ = false;
};

}  // namespace ovistra
