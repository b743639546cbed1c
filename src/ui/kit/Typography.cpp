/*
 * Turns text styles into fonts and keeps widget fonts in step with the UI scale. The style
 * overloads reduce to a pixel size and a weight, from which systemFont() builds the QFont; the
 * scaled variants first multiply the size by the factor in force for a widget. The bindFont()
 * overloads hand a lambda to UiScale::bind(), which runs it at once and again when the factor is
 * re-applied. installApplicationFont() registers the bundled files before it sets the default
 * font, and Qt needs its application object to exist by then.
 */
#include "ui/kit/Typography.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <QApplication>
#include <QFontDatabase>
#include <QStringList>
#include <QWidget>

#include "common/AppLog.h"
#include "platform/ResourcePaths.h"
#include "ui/kit/UiScale.h"

namespace ovistra::ui {

int textStylePixelSize(TextStyle style) {
    switch (style) {
        case TextStyle::largeTitle:
            return 26;
        case TextStyle::title:
            return 22;
        case TextStyle::title2:
            return 17;
        case TextStyle::title3:
            return 15;
        // NOLINTNEXTLINE(bugprone-branch-clone): one size per style; some styles share a size.
        case TextStyle::headline:
            return 13;
        case TextStyle::body:
            return 13;
        case TextStyle::callout:
            return 12;
        case TextStyle::subheadline:
            return 11;
        // NOLINTNEXTLINE(bugprone-branch-clone): one size per style; some styles share a size.
        case TextStyle::footnote:
            return 10;
        case TextStyle::caption:
            return 10;
        case TextStyle::caption2:
            return 10;
    }
    // Only a value outside the enumerators gets here; it takes the body size.
    return 13;
}

QFont::Weight textStyleWeight(TextStyle style) {
    return style == TextStyle::headline ? QFont::Bold : QFont::Normal;
}

bool loadBundledFonts() {
    // The result of the one load, shared by later calls, which return it without a retry.
    // call_once makes concurrent callers wait until the loop has ended, so none reads a
    // half-finished value.
    static bool allLoaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        const char* files[] = {"NotoSans-Regular.ttf", "NotoSans-Bold.ttf",
                               "NotoSansThai-Regular.ttf", "NotoSansThai-Bold.ttf",
                               "Anta-Regular.ttf"};
        // Starts true and one failure turns it false for good, but the loop goes on so the
        // remaining files are still registered.
        allLoaded = true;
        for (const char* f : files) {
            const auto path = platform::resourcePath(std::string("fonts/") + f);
            if (QFontDatabase::addApplicationFont(QString::fromStdString(path.string())) < 0) {
                AppLog::write("font not loaded: " + path.string());
                allLoaded = false;
            }
        }
    });
    return allLoaded;
}

QFont systemFont(double pixels, QFont::Weight weight) {
    QFont f;
    // The order matters: Qt takes a character from the first family that has it, so Thai text
    // falls through to the second.
    f.setFamilies(
        QStringList{QString::fromLatin1(kSystemFamily), QString::fromLatin1(kThaiFamily)});
    // Halves round away from zero (12.5 gives 13), and 0.3 would round to 0, which Qt refuses as a
    // pixel size, hence the floor of 1.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    f.setWeight(weight);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

QFont styleFont(TextStyle style) {
    return styleFont(style, textStyleWeight(style));
}

QFont styleFont(TextStyle style, QFont::Weight weight) {
    return systemFont(textStylePixelSize(style), weight);
}

QFont titleFont(double pixels) {
    QFont f = systemFont(pixels);
    // Replaces only the family list; size and weight stay as systemFont() set them. Characters
    // missing from the title face come from the two others.
    f.setFamilies(QStringList{QString::fromLatin1(kTitleFamily), QString::fromLatin1(kSystemFamily),
                              QString::fromLatin1(kThaiFamily)});
    return f;
}

QFont scaledSystemFont(const QWidget* w, double points, QFont::Weight weight) {
    return systemFont(UiScale::px(w, points), weight);
}

QFont scaledStyleFont(const QWidget* w, TextStyle style) {
    return scaledStyleFont(w, style, textStyleWeight(style));
}

QFont scaledStyleFont(const QWidget* w, TextStyle style, QFont::Weight weight) {
    return systemFont(UiScale::px(w, textStylePixelSize(style)), weight);
}

void installApplicationFont() {
    loadBundledFonts();
    QApplication::setFont(styleFont(TextStyle::body));
}

void bindFont(QWidget* w, TextStyle style) {
    bindFont(w, style, textStyleWeight(style));
}

void bindFont(QWidget* w, TextStyle style, QFont::Weight weight) {
    bindFont(w, textStylePixelSize(style), weight);
}

void bindFont(QWidget* w, double points, QFont::Weight weight) {
    // The product is rounded once, inside systemFont(): 13 at a factor of 1.25 is 16.25 and gives
    // 16.
    UiScale::bind(w, [w, points, weight](double f) { w->setFont(systemFont(points * f, weight)); });
}

void bindFont(QWidget* w, const QFont& base) {
    UiScale::bind(w, [w, base](double f) {
        QFont scaled = base;
        // Starts from the unscaled base on every run, so rounding does not add up. The base must
        // carry a pixel size: pixelSize() is -1 for a font set in points, which would end at 1
        // pixel.
        scaled.setPixelSize(std::max(1, static_cast<int>(std::lround(base.pixelSize() * f))));
        w->setFont(scaled);
    });
}

}  // namespace ovistra::ui
