/*
 * Checks how a scale factor set on one widget reaches everything below it, and the fonts that are
 * scaled along with it. Sizes are bound once at their unscaled values; setting a factor on an
 * ancestor runs the bindings below it again. A piece that joins a scaled tree later needs an
 * explicit reapply, because its bindings ran before it had that ancestor. The last cases cover the
 * fixed text sizes and the fonts shipped with the program.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/kit/DialogButton.h"
#include "ui/kit/HeaderButtonFace.h"
#include "ui/kit/ThemedSlider.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"

namespace ovistra::ui {
namespace {

TEST(UiScale, FactorIsInheritedFromTheNearestScaledAncestor) {
    QWidget root;
    auto* mid = new QWidget(&root);
    auto* leaf = new QWidget(mid);
    QWidget other;
    EXPECT_DOUBLE_EQ(UiScale::of(leaf), 1.0);
    UiScale::set(&root, 0.8);
    EXPECT_DOUBLE_EQ(UiScale::of(leaf), 0.8);
    // A nearer factor replaces the outer one and is not multiplied with it: the leaf reads 1.25,
    // not 0.8 * 1.25 = 1.
    UiScale::set(mid, 1.25);
    EXPECT_DOUBLE_EQ(UiScale::of(leaf), 1.25);
    EXPECT_DOUBLE_EQ(UiScale::of(&root), 0.8);
    EXPECT_DOUBLE_EQ(UiScale::of(&other), 1.0);
    EXPECT_DOUBLE_EQ(UiScale::px(leaf, 10), 12.5);
    EXPECT_EQ(UiScale::ipx(leaf, 10), 13) << "halves round away from zero";
}

TEST(UiScale, InvalidFactorsAreIgnored) {
    QWidget root;
    UiScale::set(&root, 0.9);
    // Zero, negative, NaN and infinite factors must leave the earlier 0.9 in place, not fall back
    // to 1.
    for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        UiScale::set(&root, bad);
        EXPECT_DOUBLE_EQ(UiScale::of(&root), 0.9);
    }
}

TEST(UiScale, ChangeReappliesEveryBindingInside) {
    QWidget root;
    auto* box = new QWidget(&root);
    auto* layout = new QHBoxLayout(box);
    auto* label = new QLabel(QStringLiteral("Depth"), box);
    layout->addWidget(label);
    // Each bind call also applies its value at once, here at factor 1, as the first checks show.
    UiScale::bindMargins(box, layout, {16, 8, 16, 4});
    UiScale::bindSpacing(box, layout, 10);
    UiScale::bindFixedWidth(label, 120);
    bindFont(label, TextStyle::callout);

    EXPECT_EQ(layout->contentsMargins(), QMargins(16, 8, 16, 4));
    EXPECT_EQ(label->width(), 120);
    EXPECT_EQ(label->font().pixelSize(), 12);

    UiScale::set(&root, 0.5);
    EXPECT_EQ(layout->contentsMargins(), QMargins(8, 4, 8, 2));
    EXPECT_EQ(layout->spacing(), 5);
    // A fixed width is a minimum and a maximum in one; these are read because they change without
    // waiting for the layout to run.
    EXPECT_EQ(label->minimumWidth(), 60);
    EXPECT_EQ(label->font().pixelSize(), 6);

    UiScale::set(&root, 1.3);
    // Worked out from the bound values, not from the halved ones: 16 * 1.3 = 20.8 gives 21, 8 *
    // 1.3 = 10.4 gives 10. Scaling the current margin of 8 would end at 10 and add up rounding
    // errors with each change.
    EXPECT_EQ(layout->contentsMargins(), QMargins(21, 10, 21, 5));
    EXPECT_EQ(label->maximumWidth(), 156);
    EXPECT_EQ(label->font().pixelSize(), 16);
}

// A piece built apart (no scaled ancestor yet) and then placed under a scaled widget, as a view
// rebuilt on every change builds its rows: its bindings ran at 1 and take the scale it is now
// under once reapplied; its spaces and the family of a font it was given follow as well.
TEST(UiScale, APieceBuiltApartTakesTheScaleItIsPlacedUnder) {
    QWidget root;
    UiScale::set(&root, 0.5);
    auto* piece = new QWidget;
    auto* column = new QVBoxLayout(piece);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* label = new QLabel(QStringLiteral("Ovistra"), piece);
    column->addWidget(label);
    UiScale::addSpacing(piece, column, 20);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    UiScale::addSpacing(piece, row, 30);
    UiScale::bindFixedWidth(label, 120);
    bindFont(label, titleFont(26));
    EXPECT_EQ(label->width(), 120) << "no scaled ancestor while it is built";
    EXPECT_EQ(label->font().pixelSize(), 26);

    // From here the root owns the piece and deletes it. The parent must be set before the reapply,
    // which looks upwards for the factor.
    piece->setParent(&root);
    UiScale::reapply(piece);
    EXPECT_EQ(label->width(), 60);
    EXPECT_EQ(label->font().pixelSize(), 13);
    EXPECT_EQ(label->font().families().front(), QString::fromLatin1(kTitleFamily));
    // Item 0 is the label and item 1 the space, 20 * 0.5 = 10. It takes no room across the column,
    // so it cannot widen it.
    EXPECT_EQ(column->itemAt(1)->sizeHint(), QSize(0, 10)) << "a space down a column";
    EXPECT_EQ(row->itemAt(0)->sizeHint(), QSize(15, 0)) << "a space along a row";
    EXPECT_FALSE(root.property("ovistraUiScale").isNull());
    // The factor is stored as a property of the widget it was set on. A copy on the piece would
    // hide the root's next change from it.
    EXPECT_FALSE(piece->property("ovistraUiScale").isValid()) << "no factor of its own";

    UiScale::set(&root, 2.0);
    EXPECT_EQ(label->width(), 240);
    EXPECT_EQ(column->itemAt(1)->sizeHint(), QSize(0, 40));
}

TEST(UiScale, KitControlsSizeThemselvesByTheFactor) {
    QWidget root;
    auto* header = new HeaderButtonFace(FaceContent::symbol("pin"), &root);
    auto* slider = new ThemedSlider(0, 1, std::nullopt, 15, &root);
    auto* button = new DialogButton(QStringLiteral("OK"), true, false, &root);
    // Taken before the factor changes, as the baseline for the doubled height.
    const QSize buttonAt1 = button->sizeHint();
    EXPECT_EQ(header->size(), QSize(32, 26));
    UiScale::set(&root, 2.0);
    // No layout manages these controls, so the new size has to come from the control itself.
    EXPECT_EQ(header->size(), QSize(64, 52));
    EXPECT_EQ(header->sizeHint(), QSize(64, 52));
    EXPECT_EQ(slider->height(), 72);
    // The height follows font metrics, which are rounded at each pixel size, so doubling is only
    // approximate.
    EXPECT_NEAR(button->sizeHint().height(), 2 * buttonAt1.height(), 3);
}

TEST(TextStyles, FixedPixelSizes) {
    struct Case {
        TextStyle style;
        int px;
        QFont::Weight weight;
    };
    for (const Case& c :
         {Case{TextStyle::title3, 15, QFont::Normal}, Case{TextStyle::headline, 13, QFont::Bold},
          Case{TextStyle::body, 13, QFont::Normal}, Case{TextStyle::callout, 12, QFont::Normal},
          Case{TextStyle::subheadline, 11, QFont::Normal},
          Case{TextStyle::footnote, 10, QFont::Normal},
          Case{TextStyle::caption, 10, QFont::Normal}}) {
        const QFont f = styleFont(c.style);
        EXPECT_EQ(f.pixelSize(), c.px);
        // Qt reports -1 once a font is sized in pixels, which keeps the text independent of the
        // screen's dots per inch.
        EXPECT_EQ(f.pointSize(), -1) << "never in points";
        EXPECT_EQ(f.weight(), c.weight);
    }
}

TEST(BundledFonts, LoadAndResolveWithoutTheMachinesFonts) {
    // Has to come first: the families below are looked up in the font database that this call
    // fills.
    EXPECT_TRUE(loadBundledFonts());
    const QStringList families = QFontDatabase::families();
    for (const char* fam : {kSystemFamily, kThaiFamily, kTitleFamily}) {
        EXPECT_TRUE(families.contains(QString::fromLatin1(fam))) << fam;
    }
    // QFontInfo names the face Qt really matched; the QFont would just repeat the family asked
    // for.
    EXPECT_EQ(QFontInfo(systemFont(13)).family(), QString::fromLatin1(kSystemFamily));
    EXPECT_EQ(QFontInfo(titleFont(17)).family(), QString::fromLatin1(kTitleFamily));
    // Thai text draws from the Thai face: the sans-serif family alone has no Thai glyphs.
    const QString thai = QString::fromUtf8("ภาษาไทย");
    QFont thaiOnly;
    thaiOnly.setFamily(QString::fromLatin1(kThaiFamily));
    EXPECT_TRUE(QFontMetrics(thaiOnly).inFont(thai.at(0)));
    QFont latinOnly;
    latinOnly.setFamily(QString::fromLatin1(kSystemFamily));
    // With merging left on, Qt may take a missing glyph from another font and hide that this one
    // lacks it.
    latinOnly.setStyleStrategy(QFont::NoFontMerging);
    EXPECT_FALSE(QFontMetrics(latinOnly).inFont(thai.at(0)));
    EXPECT_TRUE(systemFont(13).families().contains(QString::fromLatin1(kThaiFamily)));
}

}  // namespace
}  // namespace ovistra::ui
