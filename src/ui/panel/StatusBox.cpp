/*
 * Shows the session status as a dot and a sentence that follow the application state. Signals from
 * AppState lead to refresh(), which gathers a StatusFacts, has the presentation functions turn it
 * into text and colour, and hands the colour on to the dot. The paint events work from the stored
 * colours and evaluate nothing themselves. The context is held by reference, so it must outlive
 * the box.
 */
#include "ui/panel/StatusBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

#include "session/AppState.h"
#include "ui/kit/FacePainter.h"
#include "ui/kit/ShadowPainter.h"
#include "ui/kit/Theme.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/PanelLabel.h"

namespace ovistra::panel {

using ui::UiScale;

namespace {
// Sizes at scale 1. Painting multiplies the radius and the dot by UiScale::of(), while the halo is
// scaled through bindFixedSize().
constexpr double kRadius = 11;
constexpr double kHalo = 22;
constexpr double kDot = 9;

class StatusDot final : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("statusDot"));
        UiScale::bindFixedSize(this, QSizeF(kHalo, kHalo));
    }
    void setColor(const QColor& c) {
        color_ = c;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = UiScale::of(this);
        const QRectF r = QRectF(rect());
        p.setPen(Qt::NoPen);
        p.setBrush(ui::at(color_, 0.18));
        p.drawEllipse(r);
        const double d = kDot * s;
        QPainterPath dot;
        dot.addEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
        // The glow is painted before the dot, which then covers its middle; in the other order it
        // would tint the dot's face.
        ui::ShadowPainter::paint(p, dot, ui::at(color_, 0.9), 4 * s);
        p.fillPath(dot, color_);
    }

private:
    QColor color_;
};

}  // namespace

StatusBox::StatusBox(PanelContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("statusBox"));
    auto* row = new QHBoxLayout(this);
    UiScale::bindMargins(this, row, QMarginsF(12, 9, 12, 9));
    UiScale::bindSpacing(this, row, 10);
    dot_ = new StatusDot(this);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    text_ = plainLabel(QString(), ui::TextStyle::subheadline, QFont::DemiBold, Qt::white, this);
    text_->setObjectName(QStringLiteral("statusText"));
    text_->setWordWrap(true);
    row->addWidget(text_, 1);
    AppState* state = &context.state();
    // The braced list deduces one pointer type, so a signal added here must have the same
    // signature as the others. The screen recording grant is read from the context, so a change in
    // it shows at the next refresh().
    for (auto signal :
         {&AppState::statusChanged, &AppState::languageChanged, &AppState::autoStartWaitingChanged,
          &AppState::autoStartEnabledChanged, &AppState::singleGlassesModeChanged,
          &AppState::remoteScreenModeChanged, &AppState::remotePhaseChanged}) {
        connect(state, signal, this, &StatusBox::refresh);
    }
    // Must come last, because refresh() dereferences dot_ and text_.
    refresh();
}

QString StatusBox::text() const {
    return text_->text();
}

void StatusBox::refresh() {
    const AppState& state = context_.state();
    StatusFacts f;
    f.status = state.status();
    f.screenRecordingGranted = context_.screenRecordingGranted();
    f.autoStartWaiting = state.autoStartWaiting();
    f.autoStartEffective = state.autoStartEffective();
    f.remoteNoGlasses = state.remotePhase().kind == RemotePhase::Kind::noGlasses;
    // Sentence and tone are derived from the same facts, so they cannot describe different
    // moments.
    text_->setText(statusText(f, context_.lang()));
    color_ = toneColor(statusTone(f));
    // The header declares dot_ as a plain QWidget because StatusDot is local to this file. The
    // cast relies on the constructor storing a StatusDot there.
    static_cast<StatusDot*>(dot_)->setColor(color_);
    update();
}

void StatusBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = UiScale::of(this);
    const QRectF r = QRectF(rect());
    ui::FacePainter::fill(p, ui::FacePainter::roundedRect(r, kRadius * s), ui::at(color_, 0.09));
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0, ui::at(color_, 0.65));
    g.setColorAt(1, ui::at(color_, 0.22));
    const double w = 1.2 * s;
    p.setPen(QPen(QBrush(g), w));
    // A pen is centred on its path, so the rectangle shrinks by half the pen width, 0.6 a side at
    // scale 1. Otherwise the outer half of the stroke would be clipped at the widget's edge.
    p.setBrush(Qt::NoBrush);
    p.drawPath(ui::FacePainter::roundedRect(r.adjusted(w / 2, w / 2, -w / 2, -w / 2), kRadius * s));
}

}  // namespace ovistra::panel
