/*
 * Draws one page with the kit's controls in two columns, resting and hovered, saves a picture of
 * it and checks chosen pixels against the theme's colours. GalleryPage builds both columns in its
 * constructor and tags the controls to be probed with a galleryKey, which control() looks up
 * later. Some faces are told directly that they are hovered; the others wait in a list until
 * hoverHotColumn() sends them an enter event, so a test has to call that before it grabs the page.
 * Expected colours of translucent layers are composed over a second image that holds the panel
 * background alone.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>

#include "common/Localized.h"
#include "support/TestSupport.h"
#include "ui/kit/CardHoverFace.h"
#include "ui/kit/CheckOption.h"
#include "ui/kit/DashedLine.h"
#include "ui/kit/DialogButton.h"
#include "ui/kit/DialogChrome.h"
#include "ui/kit/GoldCapsuleButton.h"
#include "ui/kit/HeaderButtonFace.h"
#include "ui/kit/KitTestSupport.h"
#include "ui/kit/MarkGlassesButton.h"
#include "ui/kit/PanelBackground.h"
#include "ui/kit/SidebarButtonFace.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemedCheckbox.h"
#include "ui/kit/ThemedSlider.h"
#include "ui/kit/ThemedSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"

namespace ovistra::ui {
namespace {

using test::colorDistance;
using test::over;

// A page on the panel background: a resting column and a hot column of every kit control.
class GalleryPage final : public QWidget {
public:
    // Widgets are created without a parent; the layouts hand them to the page or to their row,
    // which deletes them. The plain pointers kept in the two lists therefore live as long as the
    // page.
    explicit GalleryPage(AppLanguage lang) : lang_(lang) {
        auto* grid = new QGridLayout(this);
        UiScale::bindMargins(this, grid, {24, 20, 24, 24});
        // Spacing is cut to whole pixels: at a factor of 0.8 the horizontal gap is 28 × 0.8 =
        // 22.4, so 22.
        UiScale::bind(this, [grid](double f) {
            grid->setHorizontalSpacing(static_cast<int>(28 * f));
            grid->setVerticalSpacing(static_cast<int>(10 * f));
        });
        grid->addWidget(
            DialogChrome::header(QStringLiteral("keyboard"), Theme::purple(),
                                 tr("Enable 3D Mode on your glasses", "เปิดโหมด 3D บนแว่นของคุณ")),
            0, 0, 1, 2);
        // Rows 0 and 1 hold the header and the captions. The row counter starts at 2 again for
        // each column, so a control and its hot twin share a row as long as both passes add the
        // same widgets in the same order.
        for (int col = 0; col < 2; ++col) {
            const bool hot = col == 1;
            auto* caption = new QLabel(hot ? tr("Hovered", "ชี้อยู่") : tr("Resting", "ปกติ"));
            caption->setTextFormat(Qt::PlainText);
            bindFont(caption, TextStyle::caption, QFont::DemiBold);
            QPalette pal = caption->palette();
            pal.setColor(QPalette::WindowText, Theme::textDim());
            caption->setPalette(pal);
            grid->addWidget(caption, 1, col);
            int row = 2;
            // Tags a widget, puts it in the next row and registers it for control(); the key
            // "slider" becomes "slider-hot" in the second column. The row counter is captured by
            // reference, so these calls and the rows placed by hand advance the same number.
            auto add = [&](const char* key, QWidget* w, Qt::Alignment align = Qt::AlignLeft) {
                w->setProperty("galleryKey", QString::fromLatin1(key) + (hot ? "-hot" : "-rest"));
                grid->addWidget(w, row++, col, align);
                controls_.push_back(w);
                return w;
            };
            auto* headerRow = new QWidget;
            auto* hl = new QHBoxLayout(headerRow);
            hl->setContentsMargins(0, 0, 0, 0);
            auto* langButton = new HeaderButtonFace(FaceContent::text(tr("ไทย", "EN")));
            auto* pinOff = new HeaderButtonFace(FaceContent::symbol("pin"));
            auto* pinOn = new HeaderButtonFace(FaceContent::symbol("pin.fill"));
            pinOn->setOn(true);
            auto* settings = new HeaderButtonFace(FaceContent::symbol("gearshape.fill"));
            // These faces take their hover state through a setter, so they stay out of hoverOn_
            // and need no event.
            for (auto* b : {langButton, pinOff, pinOn, settings}) {
                hl->addWidget(b);
                b->setHovered(hot);
            }
            // Only the two pins are tagged. The language and settings buttons are there for the
            // picture, and control() can't find them.
            pinOff->setProperty("galleryKey", hot ? "headerOff-hot" : "headerOff-rest");
            pinOn->setProperty("galleryKey", hot ? "headerOn-hot" : "headerOn-rest");
            controls_.push_back(pinOff);
            controls_.push_back(pinOn);
            // The stretch takes up the spare width, so the buttons keep to the left instead of
            // spreading over the column.
            hl->addStretch();
            grid->addWidget(headerRow, row++, col);

            auto* sideRow = new QWidget;
            auto* sl = new QHBoxLayout(sideRow);
            sl->setContentsMargins(0, 0, 0, 0);
            auto* plain = new SidebarButtonFace(FaceContent::symbol("rectangle.on.rectangle"), 38);
            auto* accent = new SidebarButtonFace(FaceContent::symbol("wand.and.stars"), 38);
            // The style's three fields are tried one at a time: the second here, the first on
            // filled, and the third, a colour, on colored. The plain face keeps its default style.
            accent->setStyle({false, true, {}});
            auto* filled = new SidebarButtonFace(FaceContent::symbol("play.fill"), 44);
            filled->setStyle({true, false, {}});
            auto* colored =
                new SidebarButtonFace(FaceContent::symbol("gauge.with.dots.needle.67percent"), 38);
            colored->setStyle({false, false, Theme::purple()});
            for (auto* b : {plain, accent, filled, colored}) {
                sl->addWidget(b);
                b->setHovered(hot);
            }
            filled->setProperty("galleryKey", hot ? "sidebarFilled-hot" : "sidebarFilled-rest");
            controls_.push_back(filled);
            sl->addStretch();
            grid->addWidget(sideRow, row++, col);

            auto* card = new CardHoverFace(12);
            card->setFixedHeight(44);
            auto* cl = new QHBoxLayout(card);
            auto* cardLabel = new QLabel(tr("Source Display", "จอต้นทาง"));
            cardLabel->setTextFormat(Qt::PlainText);
            QPalette cp = cardLabel->palette();
            cp.setColor(QPalette::WindowText, Qt::white);
            cardLabel->setPalette(cp);
            bindFont(cardLabel, TextStyle::body);
            cl->addWidget(cardLabel);
            card->setHovered(hot);
            // Placed without an alignment, so the card can fill the cell's width, unlike widgets
            // that add() aligns to the left.
            grid->addWidget(card, row, col);
            card->setProperty("galleryKey", hot ? "card-hot" : "card-rest");
            controls_.push_back(card);
            ++row;

            auto* toggles = new QWidget;
            auto* tl = new QHBoxLayout(toggles);
            tl->setContentsMargins(0, 0, 0, 0);
            auto* swOff = new ThemedSwitch;
            auto* swOn = new ThemedSwitch;
            swOn->setChecked(true);
            swOn->setProperty("galleryKey", hot ? "switchOn-hot" : "switchOn-rest");
            controls_.push_back(swOn);
            auto* box = new ThemedCheckbox(tr("Swap eyes", "สลับตาซ้าย/ขวา"));
            box->setChecked(true);
            auto* glassesOff = new MarkGlassesButton(false);
            auto* glassesOn = new MarkGlassesButton(true);
            glassesOn->setProperty("galleryKey", hot ? "glassesOn-hot" : "glassesOn-rest");
            controls_.push_back(glassesOn);
            // The pointers have different types, so the list's type is spelled out; a bare braced
            // list would not compile here.
            for (QWidget* w :
                 std::initializer_list<QWidget*>{swOff, swOn, box, glassesOff, glassesOn}) {
                tl->addWidget(w);
                if (hot) hoverOn_.push_back(w);
            }
            tl->addStretch();
            grid->addWidget(toggles, row++, col);

            auto* options = new QWidget;
            auto* ol = new QHBoxLayout(options);
            ol->setContentsMargins(0, 0, 0, 0);
            auto* optOff = new CheckOption(whiteLabel(tr("Half-SBS", "ครึ่ง SBS")));
            auto* optOn = new CheckOption(whiteLabel(tr("Full-SBS", "เต็ม SBS")));
            optOn->setOn(true);
            optOff->setProperty("galleryKey", hot ? "optionOff-hot" : "optionOff-rest");
            optOn->setProperty("galleryKey", hot ? "optionOn-hot" : "optionOn-rest");
            controls_.push_back(optOff);
            controls_.push_back(optOn);
            auto* capsule = new GoldCapsuleButton(tr("Retry", "ลองใหม่"));
            for (QWidget* w : std::initializer_list<QWidget*>{optOff, optOn, capsule}) {
                ol->addWidget(w);
                if (hot) hoverOn_.push_back(w);
            }
            ol->addStretch();
            grid->addWidget(options, row++, col);

            auto* slider = new ThemedSlider(0, 5, 0.1, 15);
            slider->setValue(2.0);
            // The empty alignment replaces the default left one, so the slider stretches across
            // its cell instead of staying at its size hint.
            add("slider", slider, {});
            if (hot) hoverOn_.push_back(slider);

            auto* line = new DashedLine;
            line->setPen(QPen(at(Theme::gold(), 0.6), 1, Qt::DashLine));
            line->setFixedHeight(8);
            add("dashed", line);

            // std::tuple stores each string literal as a const char pointer, so the three entries
            // share one type although their texts differ in length. The braced list needs that.
            for (auto [key, en, th, primary, destructive] :
                 {std::tuple{"primary", "Continue", "ดำเนินการต่อ", true, false},
                  std::tuple{"destructive", "Quit Ovistra", "ออกจาก Ovistra", true, true},
                  std::tuple{"plain", "Cancel", "ยกเลิก", false, true}}) {
                // The plain button is passed destructive as true without being primary, and the
                // test still expects the card's colour on it, so that flag must not tint a button
                // that isn't primary.
                auto* b = new DialogButton(tr(en, th), primary, destructive);
                add(key, b, {});
                if (hot) hoverOn_.push_back(b);
            }
        }
        // A fixed width keeps the columns independent of how long the texts are in each language.
        // The scaled test puts its own fixed width over this one.
        setFixedWidth(760);
    }

    // Sends a made-up enter event, so no real pointer has to be over the widgets. sendEvent
    // delivers at once, which means their handlers have run when this returns. No leave event is
    // sent, so the hover lasts until the grab.
    void hoverHotColumn() {
        for (QWidget* w : hoverOn_) {
            QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
            QCoreApplication::sendEvent(w, &enter);
        }
    }

    // Looks for an exact match, column suffix included, as in "card-rest". An unknown or untagged
    // key gives null.
    QWidget* control(const QString& key) const {
        for (QWidget* w : controls_) {
            if (w->property("galleryKey").toString() == key) return w;
        }
        return nullptr;
    }

protected:
    // The test paints its ground image with this same call. If one changes, the other has to
    // follow, or the translucent colours are composed over the wrong ground.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        PanelBackground::paint(p, rect(), QImage());
    }

private:
    // Hides QObject::tr within this class: the text is picked by lang_, not by an installed
    // translator.
    QString tr(const char* en, const char* th) const { return localized(lang_, en, th); }
    // The label has no parent when it is returned; the caller passes it on to the option that
    // shows it.
    static QLabel* whiteLabel(const QString& text) {
        auto* l = new QLabel(text);
        l->setTextFormat(Qt::PlainText);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        l->setPalette(pal);
        bindFont(l, TextStyle::body);
        return l;
    }

    // Set in the initialiser list, because the constructor's body already calls tr().
    AppLanguage lang_;
    // The tagged widgets that control() searches; not owned.
    std::vector<QWidget*> controls_;
    // Widgets of the hot column that get the enter event; not owned, and some carry no tag.
    std::vector<QWidget*> hoverOn_;
};

// Runs its tests once for each language listed at the end of the file; the fixture itself holds no
// state.
class KitGallery : public ::testing::TestWithParam<AppLanguage> {};

TEST_P(KitGallery, RendersEveryControlRestingAndHot) {
    const AppLanguage lang = GetParam();
    GalleryPage page(lang);
    // The order matters: the page is shown, its second column made hot and the pending events run
    // before the grab, so that layout and hover are both in the picture.
    page.show();
    page.hoverHotColumn();
    QCoreApplication::processEvents();
    const QImage shot = page.grab().toImage();
    const std::string file = lang == AppLanguage::th ? "kit-gallery-th.png" : "kit-gallery-en.png";
    // Saved before any colour is checked, so a failed expectation still leaves a picture to look
    // at.
    ASSERT_TRUE(shot.save(QString::fromStdString((test::outputDir() / file).string())));

    // The page's own ground at a point, to compose translucent layers over.
    QImage ground(page.size(), QImage::Format_ARGB32_Premultiplied);
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&ground);
        PanelBackground::paint(p, ground.rect(), QImage());
    }
    // Turns a point in a control's own coordinates into page coordinates. An unknown key is
    // reported and gives (0, 0), so the remaining checks still run.
    auto locate = [&](const char* key, QPointF local) {
        QWidget* w = page.control(QString::fromLatin1(key));
        EXPECT_NE(w, nullptr) << key;
        return w ? QPointF(w->mapTo(&page, QPoint(0, 0))) + local : QPointF();
    };
    // Compares one pixel of the shot with a colour worked out from the ground at the same point;
    // opaque faces ignore that argument. The distance is the largest channel difference and must
    // stay below the tolerance: with 6, a channel that is off by 5 passes and one off by 6 fails.
    auto expectAt = [&](const char* key, QPointF local, const std::function<QColor(QColor)>& expect,
                        int tolerance = 6) {
        const QPointF pt = locate(key, local);
        const QColor got = test::pixelAt(shot, pt);
        const QColor want = expect(test::pixelAt(ground, pt));
        EXPECT_LT(colorDistance(got, want), tolerance)
            << key << " at " << local.x() << "," << local.y() << " got " << got.name().toStdString()
            << " want " << want.name().toStdString();
    };
    const QPointF inset(4, 13);  // inside the face, clear of outline and content

    // Header buttons: off rests on the card, hot adds the purple layer; on is gold, brightened
    // when hot, never purple.
    expectAt("headerOff-rest", inset, [](QColor) { return Theme::card(); });
    expectAt("headerOff-hot", inset, [](QColor) { return over(Theme::card(), HoverTint::fill()); });
    expectAt("headerOn-rest", inset, [](QColor) { return Theme::gold(); });
    expectAt("headerOn-hot", inset, [](QColor) { return brightened(Theme::gold(), 0.06); });
    expectAt("sidebarFilled-rest", {4, 22}, [](QColor) { return Theme::gold(); });
    expectAt("sidebarFilled-hot", {4, 22}, [](QColor) { return brightened(Theme::gold(), 0.06); });
    expectAt("card-rest", {6, 22}, [](QColor) { return Theme::card(); });
    expectAt("card-hot", {6, 22}, [](QColor) { return over(Theme::card(), HoverTint::fill()); });
    // Mark-as-glasses, on: gold at 0.16, at 0.3 while hovered, over whatever is behind.
    expectAt("glassesOn-rest", {3, 11}, [](QColor g) { return over(g, at(Theme::gold(), 0.16)); });
    expectAt("glassesOn-hot", {3, 11}, [](QColor g) { return over(g, at(Theme::gold(), 0.3)); });
    // Choice rows: off and resting is invisible; hot shows the purple halo; on is gold.
    expectAt(
        "optionOff-rest", {2, 2}, [](QColor g) { return g; }, 3);
    expectAt("optionOff-hot", {3, 10}, [](QColor g) { return over(g, HoverTint::fill()); });
    expectAt("optionOn-rest", {3, 10}, [](QColor g) { return over(g, at(Theme::gold(), 0.16)); });
    expectAt("optionOn-hot", {3, 10}, [](QColor g) { return over(g, at(Theme::gold(), 0.24)); });
    // A switch that is on shows purple on the knob's far side.
    expectAt(
        "switchOn-rest", {8 + 5, 8 + 9}, [](QColor) { return Theme::purple(); }, 8);

    // Primary dialog buttons: purple, destructive red; the plain one stays on the card.
    auto* primary = qobject_cast<DialogButton*>(page.control(QStringLiteral("primary-rest")));
    ASSERT_NE(primary, nullptr);
    // A point 3 in from the face's left edge and three quarters of the way down: 24 below the top
    // for a face 32 high. It is measured on the primary button and reused for the others, so it
    // relies on their faces lying at the same place within the widget.
    const QPointF faceLeft =
        primary->faceRect().topLeft() + QPointF(3, primary->faceRect().height() * 0.75);
    // Only the balance of the channels is checked here, not an exact colour. With green at 140,
    // blue has to be above 200.
    const QColor purpleSide = test::pixelAt(shot, locate("primary-rest", faceLeft));
    EXPECT_GT(purpleSide.blue(), purpleSide.green() + 60) << purpleSide.name().toStdString();
    const QColor redSide = test::pixelAt(shot, locate("destructive-rest", faceLeft));
    EXPECT_GT(redSide.red(), redSide.blue() + 40) << redSide.name().toStdString();
    expectAt("plain-rest", faceLeft, [](QColor) { return Theme::card(); });
    expectAt("plain-hot", faceLeft, [](QColor) { return over(Theme::card(), HoverTint::fill()); });
}

// The same page at the panel's smallest fit scale: laid out anew, every length smaller.
TEST(KitGalleryScaled, LaysOutAnewAtAScale) {
    GalleryPage page(AppLanguage::en);
    // This replaces the width of 760 set by the constructor, which would otherwise hold the page
    // at full width.
    page.setFixedWidth(608);  // 760 × 0.8
    page.show();
    UiScale::set(&page, 0.8);
    // Comes after the new scale is set, so the page takes its height from the scaled layout; the
    // width stays fixed.
    page.adjustSize();
    page.hoverHotColumn();
    QCoreApplication::processEvents();
    ASSERT_TRUE(page.grab().save(
        QString::fromStdString((test::outputDir() / "kit-gallery-en-scale80.png").string())));
    // Sizes are whole pixels after scaling. The filled sidebar face, for one, was built with 44,
    // and 44 × 0.8 = 35.2 gives the expected height of 35.
    EXPECT_EQ(page.control(QStringLiteral("headerOn-rest"))->size(), QSize(26, 21));
    EXPECT_EQ(page.control(QStringLiteral("sidebarFilled-rest"))->size(), QSize(30, 35));
    EXPECT_EQ(page.control(QStringLiteral("slider-rest"))->height(), 29);
}

// The last argument names each run after its language. GoogleTest needs these names to be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Languages, KitGallery, ::testing::Values(AppLanguage::en, AppLanguage::th),
                         [](const auto& info) { return std::string(rawValue(info.param)); });

}  // namespace
}  // namespace ovistra::ui
