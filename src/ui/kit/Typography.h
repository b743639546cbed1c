#pragma once

#include <QFont>
#include <QString>

class QWidget;

namespace ovistra::ui {

// The desktop text styles as fixed pixel sizes (never points: a point size would follow the
// screen's DPI setting and break the layout).
enum class TextStyle {
    largeTitle,   // 26
    title,        // 22
    title2,       // 17
    title3,       // 15
    headline,     // 13, bold by default
    body,         // 13
    callout,      // 12
    subheadline,  // 11
    footnote,     // 10
    caption,      // 10
    caption2,     // 10
};

int textStylePixelSize(TextStyle style);
QFont::Weight textStyleWeight(TextStyle style);

// The two bundled families: a sans-serif with a Thai face for every text, and "Anta" for the
// product title.
inline constexpr const char* kSystemFamily = "Noto Sans";
inline constexpr const char* kThaiFamily = "Noto Sans Thai";
inline constexpr const char* kTitleFamily = "Anta";

// Registers the bundled fonts (resources/fonts) with Qt, once per process. False when any of
// them could not be loaded; each failure is logged once. Text then falls back to the machine's
// fonts, which looks different but loses nothing.
bool loadBundledFonts();

// The system font at `pixels` (rounded to whole pixels, at least 1): Latin from the sans-serif
// family, Thai from its Thai twin, whatever fonts the machine has.
QFont systemFont(double pixels, QFont::Weight weight = QFont::Normal);
// A text style, optionally with another weight.
QFont styleFont(TextStyle style);
QFont styleFont(TextStyle style, QFont::Weight weight);
// The title font "Anta".
QFont titleFont(double pixels);

// The same, multiplied by the scale in force for `w`.
QFont scaledSystemFont(const QWidget* w, double points, QFont::Weight weight = QFont::Normal);
QFont scaledStyleFont(const QWidget* w, TextStyle style);
QFont scaledStyleFont(const QWidget* w, TextStyle style, QFont::Weight weight);

// Makes the system font the application's default font (body size).
void installApplicationFont();

// Sets `w`'s font to the style now and after every change of its scale.
void bindFont(QWidget* w, TextStyle style);
void bindFont(QWidget* w, TextStyle style, QFont::Weight weight);
void bindFont(QWidget* w, double points, QFont::Weight weight);
// Sets `w`'s font to `base` (a font of pixel size) with its size multiplied by the scale, now and
// after every change of it.
void bindFont(QWidget* w, const QFont& base);

}  // namespace ovistra::ui
