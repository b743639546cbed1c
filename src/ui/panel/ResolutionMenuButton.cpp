/*
 * Paints a flat button with a title and a chevron, and builds its popup menu from the model on
 * each click. setMenuModel replaces the model, which feeds the size hint, the painted title and
 * the next menu. A picked entry leaves through the chosen signal and changes nothing here, so the
 * face shows a new title only after the owner sets a new model.
 */
#include "ui/panel/ResolutionMenuButton.h"

#include <cmath>

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>

#include "ui/kit/FacePainter.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"

namespace ovistra::panel {

using ui::UiScale;

namespace {
constexpr double kPadX = 10, kPadY = 5, kRadius = 7, kSpacing = 6, kChevron = 9;
}

ResolutionMenuButton::ResolutionMenuButton(QWidget* parent)
    : QAbstractButton(parent), hover_(new ui::HoverState(this)) {
    setObjectName(QStringLiteral("resolutionMenu"));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &ResolutionMenuButton::openMenu);
}

// The size hint depends on the title's width, so the layout is told as well as the painter. A menu
// that is already open keeps the entries it was built with.
void ResolutionMenuButton::setMenuModel(ResolutionMenu model) {
    model_ = std::move(model);
    updateGeometry();
    update();
}

bool ResolutionMenuButton::hovered() const {
    return hover_->hot();
}

// The menu is a child of the button, so a caller that neither deletes it nor sets it to delete on
// close keeps it until the button goes.
QMenu* ResolutionMenuButton::buildMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("resolutionEntries"));
    for (const ResolutionEntry& entry : model_.entries) {
        // Mode labels are made by us, but an action text reads '&' as a shortcut marker.
        QString title = entry.title;
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* action = menu->addAction(title);
        action->setCheckable(true);
        action->setChecked(entry.checked);
        // The id is copied into the handler because the model, and the entry with it, may be
        // replaced while the menu is open.
        connect(action, &QAction::triggered, this, [this, id = entry.modeId] { emit chosen(id); });
    }
    return menu;
}

void ResolutionMenuButton::openMenu() {
    QMenu* menu = buildMenu();
    // Without this, each click would leave one more hidden menu among the button's children.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // At least as wide as the face, the menu lines up under it from the lower left corner.
    menu->setMinimumWidth(width());
    menu->popup(mapToGlobal(QPoint(0, height())));
}

QSize ResolutionMenuButton::sizeHint() const {
    const QFontMetricsF fm(ui::scaledStyleFont(this, ui::TextStyle::callout));
    const double chevron = ui::SymbolIcon::glyphBox(UiScale::px(this, kChevron));
    const double w = fm.horizontalAdvance(model_.faceTitle) + UiScale::px(this, kSpacing) +
                     chevron + 2 * UiScale::px(this, kPadX);
    return {
        static_cast<int>(std::ceil(w)),
        static_cast<int>(std::ceil(std::max(fm.height(), chevron) + 2 * UiScale::px(this, kPadY)))};
}

// A layout may go narrower than the title needs, down to 80 units, because paintEvent elides the
// text.
QSize ResolutionMenuButton::minimumSizeHint() const {
    return {UiScale::ipx(this, 80), sizeHint().height()};
}

void ResolutionMenuButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double hot = hover_->progress();
    const QRectF r = rect();
    const double radius = UiScale::px(this, kRadius);
    const QPainterPath shape = ui::FacePainter::roundedRect(r, radius);
    ui::FacePainter::fill(p, shape, ui::at(ui::Theme::bg(), 0.5));
    ui::FacePainter::fill(p, shape, ui::at(ui::HoverTint::fill(), hot));
    ui::FacePainter::stroke(p, r, radius,
                            ui::mix(ui::Theme::cardBorder(), ui::HoverTint::border(), hot),
                            UiScale::px(this, 1));

    const double padX = UiScale::px(this, kPadX);
    const double chevron = ui::SymbolIcon::glyphBox(UiScale::px(this, kChevron));
    const QRectF chevronBox(r.right() - padX - chevron, r.center().y() - chevron / 2, chevron,
                            chevron);
    ui::SymbolIcon::paint(p, chevronBox, QStringLiteral("chevron.up.chevron.down"),
                          ui::mix(ui::Theme::textDim(), QColor(Qt::white), hot));
    const QFont font = ui::scaledStyleFont(this, ui::TextStyle::callout);
    p.setFont(font);
    p.setPen(ui::at(QColor(Qt::white), 0.9));
    // The text ends one spacing before the chevron. At scale 1 on a 200-pixel face with a chevron
    // box of c, the chevron starts at 190 - c and the text gets 174 - c.
    const QRectF textBox(r.left() + padX, r.top(),
                         chevronBox.left() - UiScale::px(this, kSpacing) - r.left() - padX,
                         r.height());
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetricsF(font).elidedText(model_.faceTitle, Qt::ElideRight, textBox.width()));
}

}  // namespace ovistra::panel
