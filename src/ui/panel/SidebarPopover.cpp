/*
 * Builds one sidebar icon's popover window, places it beside the icon and decides when it has to
 * go. The constructor lays out the header first and the body second, because the monitor's body
 * moves its switch into the finished header. open() then sizes, places and shows the window and
 * begins watching the whole application for presses and loss of activation. Escape, an outside
 * press and lost focus all end in close(), which leads through hideEvent(), where the watching
 * stops and dismissed() goes out. WA_DeleteOnClose then deletes the object, so a popover serves
 * for one opening.
 */
#include "ui/panel/SidebarPopover.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/kit/FacePainter.h"
#include "ui/kit/ScreenWorkAreas.h"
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

// Room between the strip window and the popover, where the window system would draw its arrow.
constexpr double kIconGap = 6;

// Installs the layout on `w`, and a widget takes only one, so call this once per widget. The
// alignment applies to the layout as a whole: its content keeps its preferred width at that side,
// unless something in it wants to expand.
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
    : QWidget(icon, Qt::Tool | Qt::FramelessWindowHint),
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
    // Must come before buildContent(), which reaches into header_'s layout for the monitor panel.
    header_ = buildHeader(info);
    outer->addWidget(header_);
    auto* bodyHolder = new QWidget(this);
    auto* bodyColumn = column(bodyHolder, 10);
    // Replaces the zero margins column() has just set; only the body is inset, so the header's
    // band runs to the window's edges.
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
    // Only the output panel's switch is made here; the monitor's belongs to its strip and is added
    // by buildContent(). Coming after the stretch, either one sits at the header's far end.
    if (panel_ == SidebarPanel::output) {
        auto* toggle = new AutoStartToggle(context_, header);
        headerSwitch_ = toggle;
        row->addWidget(toggle);
    }
    return header;
}

QWidget* SidebarPopover::buildContent(const PanelCards& cards) {
    auto* holder = new QWidget(this);
    // An empty factory is allowed: the holder then gets its layout but no control, and the popover
    // still opens with its header.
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
            // The strip creates the switch, but from here the header is its parent. Changing a
            // widget's parent hides it, hence the explicit show() below.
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
    // The position depends on size(), so the layout has to settle the size before
    // popoverPosition() is asked. Without an icon both rectangles stay empty and no work area
    // limits the result.
    adjustSize();
    std::optional<QRectF> work;
    QRectF iconRect;
    QRectF frame;
    if (icon_) {
        iconRect = QRectF(icon_->mapToGlobal(QPoint(0, 0)), QSizeF(icon_->size()));
        // The frame, unlike geometry(), includes the title bar, and the gap is counted from it.
        // With a scaled gap of 6 and a frame ending at x = 100, a trailing popover starts at x =
        // 106, unless the work area pushes it back.
        frame = QRectF(icon_->window()->frameGeometry());
        if (QScreen* screen = icon_->screen()) {
            work = QRectF(ui::ScreenWorkAreas::shared().of(screen));
        }
    }
    const QPointF at =
        popoverPosition(iconRect, frame, QSizeF(size()), edge, UiScale::px(this, kIconGap), work);
    move(at.toPoint());
    show();
    raise();
    // The focus, so that Escape reaches it; the hotkeys are grabbed on the root window and
    // arrive whichever window has it.
    activateWindow();
    // Installed on the application, the filter sees the events of every widget, so eventFilter()
    // has to let nearly all of them pass. hideEvent() takes it off again.
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive) {
            closeUnlessFocused();
        }
    });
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
    // Drawn last so that the header's band doesn't cover it. The half-pixel inset centres the 1 px
    // pen on whole pixels: in a 200 px wide window the side lines fill columns 0 and 199.
    p.setPen(QPen(ui::at(Theme::cardBorder(), 0.8), 1));
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// Key events climb from the focused control to its parents when ignored, so a control that uses
// Escape itself keeps it and the popover stays open.
void SidebarPopover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SidebarPopover::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Gaining the activation needs no check. The timer is tied to this object, so the delayed call
    // is dropped if the popover is deleted first.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        // Opening a control's own menu moves the activation for a moment; look once the event
        // loop has settled where it went.
        QTimer::singleShot(0, this, &SidebarPopover::closeUnlessFocused);
    }
}

void SidebarPopover::closeUnlessFocused() {
    // A delayed check may arrive after the window was hidden, hence the visibility test. An open
    // menu of one of its own controls keeps the popover open even while another window counts as
    // active; with no popup, owns() gets null and answers false.
    if (!isVisible() || owns(QApplication::activePopupWidget())) {
        return;
    }
    QWidget* active = QApplication::activeWindow();
    // No active window means that the application has lost the focus altogether.
    if (active == nullptr || !owns(active)) {
        close();
    }
}

// Follows parents across window borders, which isAncestorOf() doesn't do: a combo box's list leads
// to its combo box, then the body, then this window. The popover is itself a child of the icon, so
// a walk up from the icon or its strip never meets it.
bool SidebarPopover::owns(const QWidget* widget) const {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (w == this) {
            return true;
        }
    }
    return false;
}

bool SidebarPopover::eventFilter(QObject* watched, QEvent* event) {
    // Returning false passes the event on. The window system's press also reaches the QWindow,
    // which is no widget, and has to be skipped before the cast below.
    if (event->type() != QEvent::MouseButtonPress || !isVisible() || !watched->isWidgetType()) {
        return false;
    }
    auto* target = static_cast<QWidget*>(watched);
    if (owns(target)) {
        return false;
    }
    // A press anywhere else closes the popover and goes on to its widget, so another icon opens
    // its own popover at once; a press on the icon that opened this one only closes it, as
    // handing it on would reopen it.
    const bool onOwnIcon = icon_ != nullptr && (target == icon_ || icon_->isAncestorOf(target));
    // close() runs hideEvent() and with it the slots on dismissed(), so the icon is compared
    // beforehand. The deletion itself is deferred to the event loop, which leaves this object
    // valid for the return.
    close();
    return onOwnIcon;
}

void SidebarPopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The filter goes before the signal, so slots on dismissed() run with presses no longer
    // watched.
    qApp->removeEventFilter(this);
    emit dismissed();
}

}  // namespace ovistra::panel
