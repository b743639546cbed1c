#include "ui/panel/ChangeCompositor.h"

#include <QCoreApplication>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>

#include "ui/kit/PanelBackground.h"
#include "ui/kit/Theme.h"
#include "ui/panel/FullPanel.h"
#include "ui/panel/HeaderBar.h"

namespace ovistra::panel {

ChangeCompositor::ChangeCompositor(FullPanel* panel, ui::PanelBackground* background,
                                   std::function<bool()> over, QWidget* parent)
    : QWidget(parent), panel_(panel), background_(background), over_(std::move(over)) {
    setObjectName(QStringLiteral("changeCompositor"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

ChangeCompositor::~ChangeCompositor() {
    composing_.reset();
}

void ChangeCompositor::begin(QSize settled) {
    QWidget* view = parentWidget();
    if (view == nullptr) {
        return;
    }
    end();
    // The pieces that came or went moved their neighbours: the pictures show where they settle.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    panel_->layout()->activate();

    setGeometry(view->rect());
    const QSize whole = settled.expandedTo(view->size());
    const qreal ratio = devicePixelRatioF();
    steady_ = QImage(whole * ratio, QImage::Format_ARGB32_Premultiplied);
    steady_.setDevicePixelRatio(ratio);
    {
        QPainter p(&steady_);
        if (whole != settled) {
            // Beyond the size the window ends at, while it narrows, the background it shows now.
            const QPixmap now = background_->pictureAt(view->size());
            p.fillRect(QRect(QPoint(0, 0), whole), ui::Theme::bgDeep());
            p.drawPixmap(QPoint(0, 0), now);
        }
        // The window's background at the size it ends at, kept for the panel's first paint then.
        p.drawPixmap(QPoint(0, 0), background_->pictureAt(settled));
        // The pictures on their way draw nothing from here on, in the panel's picture too.
        // Followed a turn later: a step may come while the compositor is busy, and the end
        // destroys what the step calls.
        composing_.emplace([this] {
            if (!followPending_) {
                followPending_ = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        followPending_ = false;
                        follow();
                    },
                    Qt::QueuedConnection);
            }
        });
        // The header's row is left to the header, drawn live where the window's edge puts it.
        const QRect header = panel_->header()->geometry();
        const QRegion source = QRegion(panel_->rect()) -
                               QRegion(QRect(0, header.top(), panel_->width(), header.height()));
        panelX_ = panel_->x();
        panel_->render(&p, panel_->pos() + source.boundingRect().topLeft(), source,
                       QWidget::DrawChildren);
    }
    arriving_ = ui::arrivingPictures(this);
    settled_ = QImage();
    raise();
    show();
}

void ChangeCompositor::end() {
    if (!composing_) {
        return;
    }
    composing_.reset();
    hide();
    steady_ = QImage();
    settled_ = QImage();
    arriving_.clear();
}

void ChangeCompositor::follow() {
    if (!composing_) {
        return;
    }
    if (over_ && over_()) {
        end();
        return;
    }
    if (QWidget* view = parentWidget(); view != nullptr && geometry() != view->rect()) {
        setGeometry(view->rect());
    }
    update();
}

const QImage& ChangeCompositor::settledPicture() {
    if (settled_.isNull() && !steady_.isNull()) {
        settled_ = steady_.copy();
        QPainter p(&settled_);
        drawArrived(p);
    }
    return settled_;
}

void ChangeCompositor::drawArrived(QPainter& p) const {
    for (const ui::ArrivingPicture& a : arriving_) {
        p.save();
        p.setClipRect(a.clip, Qt::IntersectClip);
        p.drawPixmap(a.at, a.picture);
        p.restore();
    }
}

void ChangeCompositor::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect kept(QPoint(0, 0), steady_.deviceIndependentSize().toSize());
    // Beyond the pictures (a window larger than asked): the window's own fill.
    const QRegion beyond = QRegion(event->rect()) - QRegion(kept);
    for (const QRect& r : beyond) {
        p.fillRect(r, ui::Theme::bgDeep());
    }
    p.drawImage(QPoint(0, 0), steady_);
    if (ui::transitionsRunning(this)) {
        ui::drawTransitions(p, this);
    } else {
        drawArrived(p);
    }
    HeaderBar* header = panel_->header();
    if (header->isVisible()) {
        header->render(&p, header->mapTo(parentWidget(), QPoint(0, 0)), QRegion(),
                       QWidget::DrawChildren);
    }
}

}  // namespace ovistra::panel
