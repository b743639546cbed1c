/*
 * Shows the guide panel for one topic: a picture area above a column of texts, with a coloured
 * glow around the panel. A change of topic, language or image lookup goes through refresh(), which
 * works out the entry and the kind of picture, fills the text column, recolours the glow and asks
 * for a repaint. Painting then only reads those stored results; the texts are child widgets that
 * draw themselves over it. The glow is a separate widget in the panel's parent and follows the
 * panel through an event filter.
 */
#include "ui/guide/GuideDialog.h"

#include <cmath>

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>

#include "common/Localized.h"
#include "session/AppState.h"
#include "ui/kit/ShadowPainter.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Theme.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/PanelLabel.h"

namespace ovistra::guide {

using panel::plainLabel;
using panel::setLabelColor;
using ui::at;
using ui::TextStyle;
using ui::UiScale;

namespace {

// These sizes are in unscaled units; the UI scale is applied where they are used. The corner
// radius serves both the panel's shape and its glow, so that the two curves match.
constexpr double kCornerRadius = 13;
constexpr double kTextInset = 14;
constexpr double kPictureInset = 16;
constexpr double kTileSide = 96;
constexpr double kTileRadius = 22;

const QColor& tooHighColor() {
    static const QColor c = QColor::fromRgbF(0.98f, 0.66f, 0.40f);
    return c;
}
const QColor& tooLowColor() {
    static const QColor c = QColor::fromRgbF(0.52f, 0.74f, 1.0f);
    return c;
}
const QColor& shortcutColor() {
    static const QColor c = QColor::fromRgbF(0.75f, 0.68f, 1.0f);
    return c;
}

// The recommendation badge: gold-tinted rounded box with a gold hairline.
class Badge final : public QWidget {
public:
    explicit Badge(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = UiScale::px(this, 9);
        // A pen is centred on its path, so the half-pixel inset puts a one-pixel hairline exactly
        // on the outermost pixels; without it, half of the line would fall outside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(at(ui::Theme::gold(), 0.5), UiScale::px(this, 1)));
        p.setBrush(at(ui::Theme::gold(), 0.14));
        p.drawRoundedRect(box, r, r);
    }
};

QLabel* wrapping(QLabel* label) {
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

}  // namespace

// Builds every row once with empty texts; present() later fills, shows or hides them, so a topic
// change creates no widgets.
GuideTextColumn::GuideTextColumn(const QColor& ink, QWidget* parent) : QWidget(parent), ink_(ink) {
    auto* column = new QVBoxLayout(this);
    UiScale::bindMargins(this, column, QMarginsF(kTextInset, kTextInset, kTextInset, kTextInset));
    UiScale::bindSpacing(this, column, 10);

    title_ = plainLabel({}, TextStyle::headline, QFont::Bold, ink, this);
    title_->setObjectName(QStringLiteral("guideTitle"));
    wrapping(title_);
    column->addWidget(title_);
    desc_ = wrapping(plainLabel({}, TextStyle::callout, QFont::Normal, at(ink, 0.8), this));
    desc_->setObjectName(QStringLiteral("guideDesc"));
    column->addWidget(desc_);

    badge_ = new Badge(this);
    badge_->setObjectName(QStringLiteral("guideBadge"));
    auto* badgeRow = new QHBoxLayout(badge_);
    UiScale::bindMargins(badge_, badgeRow, QMarginsF(10, 7, 10, 7));
    UiScale::bindSpacing(badge_, badgeRow, 8);
    badgeLabel_ = plainLabel({}, TextStyle::callout, QFont::Bold, ui::Theme::gold(), badge_);
    badgeLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The fixed width keeps the label at its own size, and the stretch factor of 1 gives the text
    // beside it the rest of the row.
    badgeLabel_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    badgeText_ = wrapping(plainLabel({}, TextStyle::callout, QFont::Normal, at(ink, 0.95), badge_));
    badgeRow->addWidget(badgeLabel_, 0, Qt::AlignTop);
    badgeRow->addWidget(badgeText_, 1);
    column->addWidget(badge_);

    // The order here is the order of the Note enum, whose values index notes_, and of the arrays
    // in present(). Changing one of them alone would put a colour or text on the wrong row.
    const QColor noteColors[] = {tooHighColor(), tooLowColor(), shortcutColor()};
    const char* names[] = {"guideNote.high", "guideNote.low", "guideNote.shortcut"};
    for (int i = 0; i < 3; ++i) {
        NoteRow& n = notes_[i];
        n.row = new QWidget(this);
        n.row->setObjectName(QString::fromLatin1(names[i]));
        auto* row = new QHBoxLayout(n.row);
        row->setContentsMargins(0, 0, 0, 0);
        UiScale::bindSpacing(n.row, row, 6);
        // The label never wraps or shortens; the text beside it wraps.
        n.label = plainLabel({}, TextStyle::callout, QFont::DemiBold, noteColors[i], n.row);
        n.label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        n.label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        n.text = wrapping(plainLabel({}, TextStyle::callout, QFont::Normal, at(ink, 0.72), n.row));
        row->addWidget(n.label, 0, Qt::AlignTop);
        row->addWidget(n.text, 1);
        column->addWidget(n.row);
    }
    column->addStretch(1);
}

void GuideTextColumn::present(const std::optional<GuideEntry>& entry, AppLanguage lang) {
    if (!entry) {
        title_->setText(localized(lang, "Interactive Guide", "คู่มือแบบโต้ตอบ"));
        desc_->setText(localized(lang, "Hover over any control to get guidance on setting it.",
                                 "เลื่อนเมาส์ไปวางบนตัวควบคุมใดก็ได้ เพื่อดูคำแนะนำในการตั้งค่า"));
        // The welcome text is slightly fainter than a topic's description (0.72 against 0.8). Both
        // paths share this label, so each has to set its colour again.
        setLabelColor(desc_, at(ink_, 0.72));
        badge_->setVisible(false);
        for (const NoteRow& n : notes_) {
            n.row->setVisible(false);
        }
        return;
    }
    title_->setText(entry->title);
    desc_->setText(entry->desc);
    setLabelColor(desc_, at(ink_, 0.8));
    badge_->setVisible(entry->recommend.has_value());
    // Upper case changes nothing in Thai script.
    badgeLabel_->setText(localized(lang, "Recommended", "แนะนำ").toUpper());
    badgeText_->setText(entry->recommend.value_or(QString()));
    // Pointers avoid copying the optionals. For "maxfps" the first two are set and the third is
    // empty, so the loop shows the high and low rows and hides the shortcut row.
    const std::optional<QString>* texts[] = {&entry->high, &entry->low, &entry->shortcut};
    const QString labels[] = {localized(lang, "Too high", "สูงเกินไป"),
                              localized(lang, "Too low", "ต่ำเกินไป"),
                              localized(lang, "Shortcut", "ปุ่มลัด")};
    for (int i = 0; i < 3; ++i) {
        notes_[i].row->setVisible(texts[i]->has_value());
        notes_[i].label->setText(labels[i] + QLatin1Char(':'));
        notes_[i].text->setText(texts[i]->value_or(QString()));
    }
}

// The accent glow under the column falls outside it, so the column's parent holds it: a
// graphics effect drew it too, but rendered and blurred the whole column again at every repaint
// of any of its texts. The glow lies just under the column and follows its place and visibility.
class GuideGlow final : public QWidget {
public:
    explicit GuideGlow(GuideDialog* column) : column_(column) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        column_->installEventFilter(this);
        follow();
    }

    void setColor(const QColor& color) {
        if (color == color_) return;
        color_ = color;
        update();
    }

protected:
    // Runs before the column handles its own event and returns false, so the column still receives
    // it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == column_) {
            switch (event->type()) {
                case QEvent::ParentChange:
                case QEvent::Move:
                case QEvent::Resize:
                case QEvent::Show:
                case QEvent::Hide:
                // Raising the column would leave the glow at its old depth. Restacking in follow()
                // moves the glow, not the watched column, so it does not trigger this case again.
                case QEvent::ZOrderChange:
                    follow();
                    break;
                default:
                    break;
            }
        }
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        const qreal dpr = devicePixelRatioF();
        const double s = UiScale::of(column_);
        const QString geometry =
            QStringLiteral("%1x%2@%3/%4").arg(width()).arg(height()).arg(dpr).arg(s);
        // Pictures are kept per colour for one geometry only. A new size, pixel ratio or UI scale
        // makes them all the wrong size, so they are dropped together.
        if (geometry != geometry_) {
            pictures_.clear();
            geometry_ = geometry;
        }
        auto known = pictures_.find(color_.rgba());
        if (known == pictures_.end()) {
            QPixmap picture(size() * dpr);
            picture.setDevicePixelRatio(dpr);
            picture.fill(Qt::transparent);
            {
                // The inner block ends the painter before the pixmap is moved into the map; a
                // pixmap must not be moved while it is being painted on.
                QPainter p(&picture);
                p.setRenderHint(QPainter::Antialiasing);
                const double radius = UiScale::px(column_, kCornerRadius);
                ui::ShadowPainter::paintRoundedRect(p, columnRect(), radius, color_,
                                                    kGlowRadius * s, QPointF(0, kGlowDrop * s));
            }
            known = pictures_.emplace(color_.rgba(), std::move(picture)).first;
        }
        QPainter p(this);
        p.drawPixmap(QPointF(0, 0), known->second);
    }

private:
    static constexpr double kGlowRadius = 8;
    static constexpr double kGlowDrop = 3;

    // How far the glow reaches past the column on each side.
    QMargins reach() const {
        const double s = UiScale::of(column_);
        // Rounding up to whole pixels keeps the faint outer edge from being cut off. The drop is
        // added at the bottom only: at scale 1.25 it is 3.75, so 4 more pixels there.
        const int r = static_cast<int>(std::ceil(ui::ShadowPainter::reach(kGlowRadius * s)));
        const int drop = static_cast<int>(std::ceil(kGlowDrop * s));
        return {r, r, r, r + drop};
    }

    // The column in this widget's coordinates.
    QRectF columnRect() const {
        const QMargins m = reach();
        return QRectF(m.left(), m.top(), column_->width(), column_->height());
    }

    // Reparenting comes first because stackUnder() needs both widgets to have the same parent, and
    // the geometry is in that parent's coordinates. setParent() also hides the glow, so visibility
    // is set last.
    void follow() {
        QWidget* host = column_->parentWidget();
        if (host != parentWidget()) {
            setParent(host);
        }
        if (host == nullptr) {
            return;
        }
        setGeometry(column_->geometry().marginsAdded(reach()));
        stackUnder(column_);
        // Visibility is asked relative to the host: isVisible() would be false while the host
        // itself is not shown yet, and the glow would then be hidden explicitly and stay so when
        // the host appears.
        setVisible(column_->isVisibleTo(host));
    }

    GuideDialog* column_;
    QColor color_ = Qt::transparent;
    std::map<QRgb, QPixmap> pictures_;
    QString geometry_;
};

GuideDialog::GuideDialog(AppState& state, std::optional<QString> topicID, QColor paper, QColor ink,
                         double imageHeight, QWidget* parent)
    : QWidget(parent),
      state_(state),
      topicID_(std::move(topicID)),
      paper_(paper),
      ink_(ink),
      imageHeight_(imageHeight) {
    setObjectName(QStringLiteral("GuideDialog"));
    // The guide explains what the pointer passes over; it takes no clicks of its own.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    imageArea_ = new QWidget(this);
    imageArea_->setObjectName(QStringLiteral("guideImageArea"));
    UiScale::bindFixedHeight(imageArea_, imageHeight_);
    stack->addWidget(imageArea_);

    textArea_ = new QWidget(this);
    textArea_->setObjectName(QStringLiteral("guideTextArea"));
    // Both text columns share cell (0, 0), so they get the same width and the row is as high as
    // the taller one. Row 1 takes the spare height, which keeps the texts at the top.
    auto* overlay = new QGridLayout(textArea_);
    overlay->setContentsMargins(0, 0, 0, 0);
    sizing_ = new GuideTextColumn(ink_, textArea_);
    sizing_->setObjectName(QStringLiteral("guideSizingColumn"));
    sizing_->present(guideEntry(QStringLiteral("depth"), AppLanguage::en), AppLanguage::en);
    // Laid out, never drawn, and so never read out by accessibility tools either.
    QSizePolicy keep = sizing_->sizePolicy();
    // A hidden widget normally drops out of its layout; retaining its size is what lets this
    // column hold the minimum height.
    keep.setRetainSizeWhenHidden(true);
    sizing_->setSizePolicy(keep);
    sizing_->hide();
    visible_ = new GuideTextColumn(ink_, textArea_);
    visible_->setObjectName(QStringLiteral("guideTextColumn"));
    overlay->addWidget(sizing_, 0, 0, Qt::AlignTop);
    overlay->addWidget(visible_, 0, 0, Qt::AlignTop);
    overlay->setRowStretch(1, 1);
    stack->addWidget(textArea_, 1);

    glow_ = new GuideGlow(this);

    connect(&state_, &AppState::languageChanged, this, &GuideDialog::refresh);
    refresh();
}

GuideDialog::~GuideDialog() {
    // The glow is a child of the panel's parent, so Qt would not delete it along with the panel.
    // If the parent destroyed the glow first, the QPointer is already null and the delete does
    // nothing.
    delete glow_;
}

void GuideDialog::setTopicID(std::optional<QString> topicID) {
    topicID_ = std::move(topicID);
    refresh();
}

void GuideDialog::setImageLookup(ImageLookup lookup) {
    imageLookup_ = std::move(lookup);
    // The kept answers came from the previous lookup. The new one must be callable, since
    // refresh() calls it as soon as a topic is set.
    images_.clear();
    refresh();
}

QColor GuideDialog::accent() const {
    return entry_ ? entry_->accent : ui::Theme::purple();
}

// Recomputes everything that depends on the topic or the language. The constructor calls it last,
// once the text column and the glow exist.
void GuideDialog::refresh() {
    entry_ = topicID_ ? guideEntry(*topicID_, state_) : std::nullopt;
    image_ = std::nullopt;
    if (topicID_) {
        auto known = images_.find(*topicID_);
        if (known == images_.end()) {
            // Empty answers are kept too, so a topic without an illustration is looked up once and
            // not at every visit.
            known = images_.emplace(*topicID_, imageLookup_(*topicID_)).first;
        }
        image_ = known->second;
    }
    // paintImageArea() dereferences image_ or entry_ without a check and relies on this choice:
    // illustration implies an image, symbol implies an entry. An unknown id can still show an
    // illustration if the lookup has one.
    picture_ = image_ ? Picture::illustration : entry_ ? Picture::symbol : Picture::welcome;
    visible_->present(entry_, state_.language());
    if (glow_) glow_->setColor(at(accent(), 0.35));
    update();
}

void GuideDialog::paintGround(QPainter& p, const QColor& accent) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const double radius = UiScale::px(this, kCornerRadius);
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);
    p.setClipPath(shape);
    p.fillRect(bounds, paper_);

    const QRectF area(imageArea_->geometry());
    p.save();
    // Intersecting keeps the rounded clip set above; replacing it would let the wash fill the
    // square corners. The restore after the dots brings the rounded clip back for the text area.
    p.setClipRect(area, Qt::IntersectClip);
    QLinearGradient wash(area.topLeft(), area.bottomRight());
    wash.setColorAt(0, at(accent, 0.55));
    wash.setColorAt(1, at(accent, 0.28));
    p.fillRect(area, wash);

    // The dot grid: every other row shifted by half a step.
    const double s = UiScale::of(this);
    p.setPen(Qt::NoPen);
    p.setBrush(at(Qt::white, 0.10));
    const double dot = 1.6 * s;
    int row = 0;
    // x and y count in unscaled units and are scaled only when compared and drawn, so the pattern
    // grows with the interface. In an area 210 high at scale 1, y runs 6, 26, up to 206: eleven
    // rows, with the odd ones starting at x = 16.
    for (double y = 6; y * s < area.height(); y += 20, ++row) {
        for (double x = row % 2 == 0 ? 6 : 16; x * s < area.width(); x += 20) {
            p.drawEllipse(QRectF(area.left() + x * s, area.top() + y * s, dot, dot));
        }
    }
    p.restore();
    paintTexture(p, QRectF(textArea_->geometry()), accent);
}

// The returned reference points into grounds_, and a later call may clear or regrow that vector,
// so it has to be used before the next call. Paper is not part of the key because it is fixed at
// construction.
const QPixmap& GuideDialog::ground(const QColor& accent) {
    const qreal dpr = devicePixelRatioF();
    const QRect image = imageArea_->geometry(), text = textArea_->geometry();
    const QString geometry = QStringLiteral("%1x%2@%3/%4 %5,%6 %7x%8 %9,%10 %11x%12")
                                 .arg(width())
                                 .arg(height())
                                 .arg(dpr)
                                 .arg(UiScale::of(this))
                                 .arg(image.x())
                                 .arg(image.y())
                                 .arg(image.width())
                                 .arg(image.height())
                                 .arg(text.x())
                                 .arg(text.y())
                                 .arg(text.width())
                                 .arg(text.height());
    if (geometry != groundGeometry_) {
        grounds_.clear();
        groundGeometry_ = geometry;
    }
    for (const Ground& g : grounds_) {
        if (g.accent == accent.rgba()) {
            return g.pixmap;
        }
    }
    QPixmap pixmap(size() * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        paintGround(p, accent);
    }
    grounds_.push_back({accent.rgba(), std::move(pixmap)});
    return grounds_.back().pixmap;
}

void GuideDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor a = accent();
    // The ground lies inside the rounded shape on a clear picture: copying it over the parent
    // gives the pixels that drawing it here gave.
    p.drawPixmap(QPointF(0, 0), ground(a));
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(rect());
    const double radius = UiScale::px(this, kCornerRadius);
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);

    p.save();
    p.setClipPath(shape);
    paintImageArea(p, QRectF(imageArea_->geometry()));
    p.restore();

    const double stroke = UiScale::px(this, 1.5);
    QLinearGradient outline(bounds.topLeft(), bounds.bottomRight());
    outline.setColorAt(0, a);
    outline.setColorAt(1, at(a, 0.55));
    p.setPen(QPen(QBrush(outline), stroke));
    p.setBrush(Qt::NoBrush);
    // Insetting by half the stroke keeps the whole line inside the widget. At scale 1 the stroke
    // is 1.5, so the path moves in by 0.75 and its radius drops from 13 to 12.25, which leaves the
    // outer edge at 13.
    const double half = stroke / 2;
    p.drawRoundedRect(bounds.adjusted(half, half, -half, -half), radius - half, radius - half);
}

// The topic's picture over the kept ground, and the line under the image area.
void GuideDialog::paintImageArea(QPainter& p, const QRectF& area) {
    const QColor a = accent();
    const double s = UiScale::of(this);
    p.save();
    p.setClipRect(area, Qt::IntersectClip);
    const QPointF centre = area.center();
    switch (picture_) {
        case Picture::illustration: {
            const double inset = kPictureInset * s;
            const QRectF room = area.adjusted(inset, inset, -inset, -inset);
            // Fits the whole image without distortion, enlarging small ones. In an area of 300 by
            // 210 at scale 1 the room is 268 by 178; a 1600 by 1000 image is limited by width and
            // becomes 268 by 167.5.
            QSizeF fitted = QSizeF(image_->size()).scaled(room.size(), Qt::KeepAspectRatio);
            QRectF target(QPointF(), fitted);
            target.moveCenter(room.center());
            p.drawImage(target, *image_, QRectF(image_->rect()));
            break;
        }
        case Picture::symbol: {
            const double side = kTileSide * s;
            const double r = kTileRadius * s;
            QRectF tile(0, 0, side, side);
            tile.moveCenter(centre);
            QPainterPath tileShape;
            tileShape.addRoundedRect(tile, r, r);
            ui::ShadowPainter::paint(p, tileShape, at(a, 0.45), 14 * s, QPointF(0, 4 * s));
            QLinearGradient fill(tile.topLeft(), tile.bottomRight());
            fill.setColorAt(0, a);
            fill.setColorAt(1, at(a, 0.62));
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawPath(tileShape);
            const double glyph = ui::SymbolIcon::glyphBox(46) * s;
            QRectF box(0, 0, glyph, glyph);
            box.moveCenter(tile.center());
            ui::SymbolIcon::paint(p, box, entry_->icon, Qt::white);
            break;
        }
        case Picture::welcome: {
            const double big = ui::SymbolIcon::glyphBox(40) * s;
            const double small = ui::SymbolIcon::glyphBox(16) * s;
            const double gap = 10 * s;
            // Centres the two glyphs and their gap as one block. Boxes of 50 and 20 with a gap of
            // 10 make 80, so the block starts 40 above the centre and ends 40 below it.
            const double top = centre.y() - (big + gap + small) / 2;
            ui::SymbolIcon::paint(p, QRectF(centre.x() - big / 2, top, big, big),
                                  QStringLiteral("hand.point.up.left.and.text"), a);
            ui::SymbolIcon::paint(p, QRectF(centre.x() - small / 2, top + big + gap, small, small),
                                  QStringLiteral("sparkles"), at(a, 0.7));
            break;
        }
    }

    // The line never gets thinner than one pixel, even at scales below 1. QRectF's bottom is the
    // true edge, so the line ends exactly where the image area does.
    const double line = std::max(1.0, s);
    p.fillRect(QRectF(area.left(), area.bottom() - line, area.width(), line), at(a, 0.35));
    p.restore();
}

void GuideDialog::paintTexture(QPainter& p, const QRectF& area, const QColor& accent) {
    const double s = UiScale::of(this);
    p.save();
    p.setClipRect(area, Qt::IntersectClip);
    const QPointF corner = area.bottomRight();
    QRadialGradient glow(corner, 260 * s);
    glow.setColorAt(0, at(accent, 0.18));
    glow.setColorAt(1, Qt::transparent);
    p.fillRect(area, glow);

    // The rings are centred just inside the corner, so the clip leaves little more than their
    // upper left quarter. The radii are multiples of 54, and the largest, 216, stays within the
    // glow's 260.
    const QPointF centre = corner - QPointF(2 * s, 2 * s);
    p.setPen(QPen(at(Qt::white, 0.05), 1.2 * s));
    p.setBrush(Qt::NoBrush);
    for (double r : {54.0, 108.0, 162.0, 216.0}) {
        p.drawEllipse(centre, r * s, r * s);
    }
    p.restore();
}

}  // namespace ovistra::guide
