#include "ui/panel/SidebarPopover.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/kit/FacePainter.h"
#include "ui/kit/SymbolTile.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemedSwitch.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/AutoStartToggle.h"
#include "ui/panel/DisplayCardContents.h"
#include "ui/panel/MonitorStrip.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/PanelLabel.h"

namespace ovistra::panel {

namespace Theme = ui::Theme;
using ui::UiScale;

namespace {

// Room between the icon and the popover, where the window system would draw its arrow.
constexpr double kIconGap = 6;

QVBoxLayout* column(QWidget* w, double spacing, Qt::Alignment align = Qt::AlignLeft) {
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(w, l, spacing);
    l->setAlignment(align);
    return l;
}

}  // namespace

SidebarPopover::SidebarPopover(PanelContext& context, const PanelCards& cards, SidebarPanel panel,
                               QWidget* icon)
    : QWidget(icon, Qt::Popup | Qt::FramelessWindowHint),
      context_(context),
      panel_(panel),
      icon_(icon) {
    setObjectName(QStringLiteral("popover.") + rawValue(panel));
    setAttribute(Qt::WA_DeleteOnClose);
    const SidebarPanelInfo info = sidebarPanelInfo(panel, context.lang());
    accent_ = info.accent;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    header_ = buildHeader(info);
    outer->addWidget(header_);
    auto* bodyHolder = new QWidget(this);
    auto* bodyColumn = column(bodyHolder, 10);
    UiScale::bindMargins(bodyHolder, bodyColumn, QMarginsF(14, 14, 14, 14));
    body_ = buildContent(cards);
    bodyColumn->addWidget(body_);
    outer->addWidget(bodyHolder);
    if (info.popoverWidth) {
        UiScale::bindFixedWidth(this, *info.popoverWidth);
    } else {
        // As wide as its figures: the layout's own minimum, never squeezed.
        outer->setSizeConstraint(QLayout::SetFixedSize);
    }
}

QWidget* SidebarPopover::buildHeader(const SidebarPanelInfo& info) {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("popoverHeader"));
    auto* row = new QHBoxLayout(header);
    UiScale::bindMargins(header, row, QMarginsF(14, 9, 14, 9));
    UiScale::bindSpacing(header, row, 8);
    ui::SymbolTile::Style tile;
    tile.size = 22;
    tile.radius = 6;
    tile.symbolPoints = 11;
    tile.top = ui::at(info.accent, 0.95);
    tile.bottom = ui::at(info.accent, 0.55);
    tile.shadow = Qt::transparent;
    row->addWidget(new ui::SymbolTile(info.symbol, tile, header));
    QLabel* title = plainLabel(info.title, ui::TextStyle::subheadline, QFont::DemiBold,
                               ui::at(Qt::white, 0.95), header);
    title->setObjectName(QStringLiteral("popoverTitle"));
    row->addWidget(title);
    row->addStretch(1);
    if (panel_ == SidebarPanel::output) {
        auto* toggle = new AutoStartToggle(context_, header);
        headerSwitch_ = toggle;
        row->addWidget(toggle);
    }
    return header;
}

QWidget* SidebarPopover::buildContent(const PanelCards& cards) {
    auto* holder = new QWidget(this);
    const auto put = [holder](const PanelCards::Factory& make, PanelContext& c, double spacing,
                              Qt::Alignment align) {
        QVBoxLayout* l = column(holder, spacing, align);
        if (make) {
            l->addWidget(make(c, holder));
        }
    };
    switch (panel_) {
        case SidebarPanel::preset:
            put(cards.presetButtons, context_, 8, Qt::AlignHCenter);
            break;
        case SidebarPanel::source:
            column(holder, 10)->addWidget(new SourceCardContent(context_, holder));
            break;
        case SidebarPanel::output:
            column(holder, 10)->addWidget(new OutputCardContent(context_, cards, holder));
            break;
        case SidebarPanel::settings:
            put(cards.imageKnobs, context_, 8, Qt::AlignLeft);
            break;
        case SidebarPanel::performance:
            put(cards.performanceControls, context_, 10, Qt::AlignLeft);
            break;
        case SidebarPanel::monitor: {
            auto* strip = new MonitorStrip(context_, holder, false);
            column(holder, 10)->addWidget(strip);
            // The live-figures switch belongs in the header, beside the title.
            auto* row = static_cast<QHBoxLayout*>(header_->layout());
            strip->toggle()->setParent(header_);
            row->addWidget(strip->toggle());
            strip->toggle()->show();
            headerSwitch_ = strip->toggle();
            break;
        }
    }
    return holder;
}

void SidebarPopover::open(PopoverEdge edge) {
    adjustSize();
    std::optional<QRectF> work;
    QRectF iconRect;
    if (icon_) {
        iconRect = QRectF(icon_->mapToGlobal(QPoint(0, 0)), QSizeF(icon_->size()));
        if (QScreen* screen = icon_->screen()) {
            work = QRectF(screen->availableGeometry());
        }
    }
    const QPointF at =
        popoverPosition(iconRect, QSizeF(size()), edge, UiScale::px(this, kIconGap), work);
    move(at.toPoint());
    show();
}

void SidebarPopover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::bg());
    const QRectF h = QRectF(header_->geometry());
    QLinearGradient g(h.topLeft(), h.topRight());
    g.setColorAt(0, ui::at(accent_, 0.3));
    g.setColorAt(0.5, ui::at(accent_, 0.1));
    g.setColorAt(1, Qt::transparent);
    p.fillRect(h, g);
    p.setPen(QPen(ui::at(Theme::cardBorder(), 0.8), 1));
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void SidebarPopover::mousePressEvent(QMouseEvent* event) {
    if (!rect().contains(event->position().toPoint()) && icon_ != nullptr) {
        // A press on the icon that opened this popover only closes it: handing the press on
        // would reopen it at once.
        const QRect iconGlobal(icon_->mapToGlobal(QPoint(0, 0)), icon_->size());
        setAttribute(Qt::WA_NoMouseReplay, iconGlobal.contains(event->globalPosition().toPoint()));
    }
    QWidget::mousePressEvent(event);
}

void SidebarPopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit dismissed();
}

}  // namespace ovistra::panel
