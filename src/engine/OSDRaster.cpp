/*
 * Turns a message into a pixel buffer: make() measures the text, sizes a pill around it, paints
 * the layers from back to front and copies the rows out. Paddings, bar and corner radius are
 * multiples of the font size, which itself follows the eye height. dumpSamples() sends fixed texts
 * through make() and toImage() and saves them as PNG files. The state shared between calls is the
 * font list, which is filled once and only read afterwards.
 */
#include "engine/OSDRaster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "common/AppLog.h"
#include "engine/OSDMessages.h"
#include "platform/ResourcePaths.h"

namespace ovistra {

namespace {

// Text is laid out at 72 dots per inch so that a point is a pixel and the font size can be
// fractional (30.24 px on a 1080-pixel eye).
constexpr int kDotsPerMeter72Dpi = 2835;

QColor srgb(double r, double g, double b, double a) {
    QColor c;
    c.setRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
              static_cast<float>(a));
    return c;
}

// The bundled fonts (resources/fonts) when present, else the default sans font. Loaded once.
QStringList fontFamilies() {
    // Threads that arrive during the first load wait in call_once, so the list can be read without
    // a lock later. A folder that is absent or holds no fonts leaves the list empty, and
    // messageFont() then keeps the default family.
    static std::once_flag once;
    static QStringList families;
    std::call_once(once, [] {
        const std::filesystem::path dir = platform::resourceDir() / "fonts";
        const QDir fonts(QString::fromStdString(dir.string()));
        for (const QString& name : fonts.entryList({"*.ttf", "*.otf"}, QDir::Files, QDir::Name)) {
            // A file Qt cannot load gives id -1, which has no families, so it is skipped. Several
            // files of one family add its name once.
            const int id = QFontDatabase::addApplicationFont(fonts.filePath(name));
            for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
                if (!families.contains(family)) {
                    families.append(family);
                }
            }
        }
        // Latin first, then the Thai face as the fallback for Thai glyphs.
        std::stable_sort(families.begin(), families.end(), [](const QString& a, const QString& b) {
            // Names of the same group compare as equal, and the stable sort keeps their file
            // order: "A Thai", "B", "C Thai" becomes "B", "A Thai", "C Thai".
            return !a.contains("Thai") && b.contains("Thai");
        });
    });
    return families;
}

QFont messageFont(double fs) {
    QFont font;
    const QStringList families = fontFamilies();
    if (!families.isEmpty()) {
        font.setFamilies(families);
    }
    font.setPointSizeF(fs);
    font.setWeight(QFont::Medium);
    // One percent of the size, about 0.3 px at 30.24. Hinting is off so that glyphs are not
    // snapped to the pixel grid at such fractional sizes.
    font.setLetterSpacing(QFont::AbsoluteSpacing, fs * 0.01);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

}  // namespace

double OSDRaster::fontSize(int eyeHeight) {
    // An eye height of 0 counts as 1080 and gives 30.24 px, whereas 300 is raised to 480 and gives
    // 13.44 px.
    const int h = eyeHeight < 1 ? 1080 : eyeHeight;
    return std::max(h, 480) * 0.028;
}

PixelBufferRef OSDRaster::make(const QString& text, OSDStyle /*style*/, std::optional<double> level,
                               int eyeHeight) {
    const double fs = fontSize(eyeHeight);
    const QFont font = messageFont(fs);

    // Metrics taken against an image with the canvas's resolution match what the painter draws
    // later; with the screen's resolution the pill would not fit its text.
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    probe.setDotsPerMeterX(kDotsPerMeter72Dpi);
    probe.setDotsPerMeterY(kDotsPerMeter72Dpi);
    const QFontMetricsF metrics(font, &probe);
    const QRectF glyphs = metrics.tightBoundingRect(text);
    // Glyph bounds are relative to the baseline with y pointing down, so the top is negative.
    // Taking the larger extent leaves room for marks that reach beyond the font's nominal ascent
    // or descent.
    const double ascent = std::max(metrics.ascent(), -glyphs.top());
    const double descent = std::max(metrics.descent(), glyphs.bottom());

    const double padX = fs * 0.85;
    const double padY = fs * 0.42;
    const double barH = fs * 0.12;
    const double gap = fs * 0.36;
    // The bar and the gap above it add height only when there is a level: at 30.24 px that is 3.63
    // + 10.89 = 14.52 px.
    const double barBlock = level ? barH + gap : 0.0;
    const double w = std::ceil(2 * padX + metrics.horizontalAdvance(text));
    const double h = std::ceil(2 * padY + ascent + descent + barBlock);
    // Checked on the doubles, before the casts and the allocation. The negated form also rejects a
    // NaN, for which each comparison is false.
    if (!(w >= 1 && h >= 1 && w <= kMaxWidth && h <= kMaxHeight)) {
        return nullptr;
    }
    const int W = static_cast<int>(w);
    const int H = static_cast<int>(h);

    QImage image(W, H, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(kDotsPerMeter72Dpi);
    image.setDotsPerMeterY(kDotsPerMeter72Dpi);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read below.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);

        // The inset of 1 px keeps the outline, which reaches half a pixel to either side of this
        // edge, inside the image.
        const QRectF pill(1, 1, W - 2, H - 2);
        // At 30.24 px the font term is 16.63 and sets the radius from H = 42 upwards; lower pills
        // use the height term, which stays under half the height.
        const double radius = std::min(0.42 * (H - 2), 0.55 * fs);
        QPainterPath pillPath;
        pillPath.addRoundedRect(pill, radius, radius);
        p.fillPath(pillPath, srgb(0.071, 0.051, 0.106, 0.78));

        QLinearGradient sheen(0, pill.top(), 0, pill.top() + 0.55 * pill.height());
        sheen.setColorAt(0, srgb(1, 1, 1, 0.1));
        sheen.setColorAt(1, srgb(1, 1, 1, 0));
        p.fillPath(pillPath, sheen);

        p.setPen(QPen(srgb(1, 1, 1, 0.14), 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawPath(pillPath);

        if (level) {
            // Measured from the bottom edge: the bar sits padY above it, the text above the bar.
            const double trackW = W - 2 * padX;
            const QRectF track(padX, H - padY - barH, trackW, barH);
            p.setPen(Qt::NoPen);
            p.setBrush(srgb(1, 1, 1, 0.14));
            p.drawRoundedRect(track, barH / 2, barH / 2);
            // The fill is never narrower than the bar is high, so level 0 still shows a round dot.
            // On a 200 px track, level 0.3 gives 60 px.
            const double fillW = std::max(std::clamp(*level, 0.0, 1.0) * trackW, barH);
            // The gradient spans the fill, not the track, so both end colours show at every level.
            QLinearGradient gold(track.left(), 0, track.left() + fillW, 0);
            gold.setColorAt(0, srgb(0.902, 0.722, 0.349, 1));
            gold.setColorAt(1, srgb(0.98, 0.851, 0.541, 1));
            p.setBrush(gold);
            p.drawRoundedRect(QRectF(track.left(), track.top(), fillW, barH), barH / 2, barH / 2);
        }

        p.setFont(font);
        p.setPen(srgb(1, 1, 1, 0.96));
        // Counted from the bottom like the bar, so the fraction of a pixel added by rounding H up
        // ends up above the text.
        const double baseline = H - (padY + barBlock + descent);
        p.drawText(QPointF(padX, baseline), text);
    }

    auto pillBuffer = std::make_shared<PixelBuffer>(W, H);
    // Copied row by row, so the two strides need not agree. On a little-endian machine ARGB32 lies
    // in memory as B, G, R, A, the order the buffer uses.
    for (int y = 0; y < H; ++y) {
        std::memcpy(pillBuffer->row(y), image.constScanLine(y), static_cast<std::size_t>(W) * 4);
    }
    return pillBuffer;
}

QImage OSDRaster::toImage(const PixelBuffer& pill) {
    QImage image(pill.width, pill.height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pill.height; ++y) {
        std::memcpy(image.scanLine(y), pill.row(y), static_cast<std::size_t>(pill.width) * 4);
    }
    return image;
}

bool OSDRaster::dumpSamples(const std::filesystem::path& directory) {
    if (directory.empty()) {
        AppLog::write("osd TEST: FAILED: no folder given");
        return false;
    }
    // A folder that cannot be made is not reported here; saving into it then fails and is logged
    // for each sample.
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
    bool allWritten = true;
    struct Sample {
        const char* name;
        QString text;
        OSDStyle style;
        std::optional<double> level;
    };
    // The levels cover a partly filled bar, a full one and no bar at all.
    const Sample samples[] = {
        {"status-en", osdtext::depth(AppLanguage::en, 1.5), OSDStyle::status, 0.3},
        {"status-th", osdtext::depth(AppLanguage::th, 1.5), OSDStyle::status, 0.3},
        {"edge-th", osdtext::depth(AppLanguage::th, 5.0), OSDStyle::status, 1.0},
        {"lower-th", osdtext::pinOnTop(AppLanguage::th, false), OSDStyle::status, std::nullopt},
        {"hint-en", osdtext::stopHint(AppLanguage::en), OSDStyle::hint, std::nullopt},
        {"hint-th", osdtext::stopHint(AppLanguage::th), OSDStyle::hint, std::nullopt},
        {"pin-th", osdtext::pinOnTop(AppLanguage::th, true), OSDStyle::status, std::nullopt},
    };
    // A failed sample clears the result but does not end the loop, so the log covers them all.
    for (const Sample& sample : samples) {
        const PixelBufferRef pill = make(sample.text, sample.style, sample.level, 1080);
        if (!pill) {
            AppLog::write("osd TEST: " + std::string(sample.name) +
                          " FAILED: no pill for the text");
            allWritten = false;
            continue;
        }
        QImage canvas(pill->width + 80, pill->height + 80, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(srgb(0.45, 0.5, 0.55, 1));
        {
            QPainter p(&canvas);
            p.drawImage(40, 40, toImage(*pill));
        }
        const std::filesystem::path file = directory / (std::string("osd-") + sample.name + ".png");
        if (!canvas.save(QString::fromStdString(file.string()), "PNG")) {
            AppLog::write("osd TEST: " + std::string(sample.name) + " FAILED: cannot write " +
                          file.string());
            allWritten = false;
            continue;
        }
        AppLog::write("osd TEST: " + std::string(sample.name) + " " + std::to_string(pill->width) +
                      "\xC3\x97" + std::to_string(pill->height) + " \xE2\x86\x92 " + file.string());
    }
    return allWritten;
}

}  // namespace ovistra
