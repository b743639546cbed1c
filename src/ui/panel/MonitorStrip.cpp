/*
 * Shows five figures with their labels in one row, together with the switch that turns monitoring
 * on. The constructor builds the tiles once; afterwards refresh() rewrites their contents. Every
 * connected AppState or LiveStats signal leads to refresh(), which collects the current facts,
 * lets monitorTiles() turn them into texts and tints, and hands these to the StatValue widgets.
 * The switch works both ways: it writes to AppState when toggled and is set from AppState on each
 * refresh.
 */
#include "ui/panel/MonitorStrip.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <cmath>

#include "engine/LiveStats.h"
#include "session/AppState.h"
#include "ui/kit/FacePainter.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemedSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/PanelLabel.h"
#include "ui/panel/SymbolGlyph.h"

namespace ovistra::panel {

using ui::UiScale;
namespace Theme = ui::Theme;

namespace {
constexpr double kValuePoints = 14;
constexpr double kBarW = 11;
constexpr double kBarH = 2;
constexpr double kRadius = 11;

class TileDivider final : public QWidget {
public:
    explicit TileDivider(QWidget* parent) : QWidget(parent) {
        UiScale::bindFixedSize(this, QSizeF(1, 18));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::cardBorder());
    }
};

}  // namespace

StatValue::StatValue(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("statValue"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    UiScale::bind(this, [this](double) { updateGeometry(); });
}

QFont StatValue::valueFont() const {
    QFont f = ui::scaledSystemFont(this, kValuePoints, QFont::DemiBold);
    return f;
}

// A positive `framePoints` fixes the width in unscaled units; zero lets the width follow the
// content. `trailing` right-aligns the text within that width.
void StatValue::setValue(const QString& value, const QColor& tint, int framePoints, bool trailing) {
    // Asks for a new layout only when something sizeHint() depends on has changed. Tint and
    // alignment need just a repaint, which matters because the rates can update often.
    const bool resize = value != value_ || framePoints != framePoints_;
    value_ = value;
    tint_ = tint;
    framePoints_ = framePoints;
    trailing_ = trailing;
    setAccessibleName(value);
    if (resize) {
        updateGeometry();
    }
    update();
}

// With a fixed frame the width ignores the text, so a rate going from 59 to 120 does not push the
// neighbouring tiles. The height comes from the font even when the bar is shown, so switching
// between bar and text does not change the row's height.
QSize StatValue::sizeHint() const {
    const QFontMetricsF fm(valueFont());
    const double natural = showsBar() ? UiScale::px(this, kBarW) : fm.horizontalAdvance(value_);
    const double w = framePoints_ > 0 ? UiScale::px(this, framePoints_) : natural;
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(fm.height()))};
}

void StatValue::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    // The placeholder is drawn as a centred capsule in a paler tint, and its text is not drawn at
    // all. The accessible name still carries it.
    if (showsBar()) {
        const double w = UiScale::px(this, kBarW);
        const double h = UiScale::px(this, kBarH);
        const QRectF bar(r.center().x() - w / 2, r.center().y() - h / 2, w, h);
        ui::FacePainter::fill(p, ui::FacePainter::capsule(bar), ui::at(tint_, 0.55));
        return;
    }
    p.setFont(valueFont());
    p.setPen(tint_);
    const Qt::Alignment align = (trailing_ ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    // Raises the text by half a scaled unit from its exact vertical centre.
    p.drawText(r.translated(0, -UiScale::px(this, 0.5)), align, value_);
}

MonitorStrip::MonitorStrip(PanelContext& context, QWidget* parent, bool framed)
    : QWidget(parent), context_(context), framed_(framed) {
    setObjectName(QStringLiteral("monitorStrip"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    // Without its own card ground the strip needs no side margins, only a little room above and
    // below.
    UiScale::bindMargins(this, row, framed ? QMarginsF(12, 8, 12, 8) : QMarginsF(0, 4, 0, 4));
    UiScale::bindSpacing(this, row, 10);
    row->addWidget(new SymbolGlyph(QStringLiteral("gauge.with.dots.needle.67percent"), 12,
                                   Theme::purple(), 0, this));
    // A divider goes before each tile but the first, so five tiles get four dividers.
    for (int i = 0; i < 5; ++i) {
        if (i > 0) {
            row->addWidget(new TileDivider(this));
        }
        auto* tile = new QWidget(this);
        tile->setObjectName(QStringLiteral("statTile"));
        auto* t = new QHBoxLayout(tile);
        t->setContentsMargins(0, 0, 0, 0);
        UiScale::bindSpacing(tile, t, 6);
        QLabel* label = plainLabel(QString(), 11, QFont::DemiBold, Theme::textDim(), tile);
        t->addWidget(label);
        // Value and unit sit in a layout of their own, so they stay 2 units apart while the label
        // keeps a distance of 6.
        auto* valueGroup = new QHBoxLayout;
        valueGroup->setContentsMargins(0, 0, 0, 0);
        UiScale::bindSpacing(tile, valueGroup, 2);
        auto* value = new StatValue(tile);
        valueGroup->addWidget(value);
        QLabel* unit =
            plainLabel(QStringLiteral("fps"), 9, QFont::DemiBold, Theme::textDim(), tile);
        valueGroup->addWidget(unit);
        t->addLayout(valueGroup);
        row->addWidget(tile);
        tiles_.push_back({label, value, unit});
    }
    // Created in both variants because refresh() sets it each time. Unframed, it is a child of the
    // strip but has no place in the row; whoever shows it takes it through toggle() and positions
    // it.
    switch_ = new ui::ThemedSwitch(this);
    switch_->setObjectName(QStringLiteral("monitorSwitch"));
    if (framed) {
        row->addStretch(1);
        row->addWidget(switch_);
    }

    AppState* state = &context.state();
    connect(switch_, &QAbstractButton::toggled, this, [state](bool on) {
        // Stops an echo: when the setting changes elsewhere, refresh() calls setChecked(), which
        // emits toggled. The state already has that value by then, so it is not written a second
        // time.
        if (state->monitorEnabled() != on) {
            state->setMonitorEnabled(on);
        }
    });
    // Each of these signals feeds a field of MonitorFacts or the tile texts. A new fact read in
    // refresh() needs its signal here too, or the strip shows the old figure until something else
    // changes.
    for (auto signal : {&AppState::statusChanged, &AppState::monitorEnabledChanged,
                        &AppState::sessionFormatTextChanged, &AppState::captureSizeTextChanged,
                        &AppState::depthStrengthPercentChanged, &AppState::languageChanged}) {
        connect(state, signal, this, &MonitorStrip::refresh);
    }
    LiveStats* stats = &context.stats();
    for (auto signal : {&LiveStats::captureFPSChanged, &LiveStats::renderFPSChanged,
                        &LiveStats::sourceIdleChanged}) {
        connect(stats, signal, this, &MonitorStrip::refresh);
    }
    context.attachGuide(this, QStringLiteral("monitor"));
    // Comes last because refresh() uses both tiles_ and switch_.
    refresh();
}

// Recomputes all tiles from one set of facts instead of tracking which signal concerns which tile.
// This keeps figures that depend on several facts, such as the status and a rate, consistent with
// each other.
void MonitorStrip::refresh() {
    const AppState& state = context_.state();
    const LiveStats& stats = context_.stats();
    MonitorFacts facts;
    facts.status = state.status();
    facts.monitorEnabled = state.monitorEnabled();
    facts.sessionFormatText = state.sessionFormatText();
    facts.captureSizeText = state.captureSizeText();
    facts.depthStrength = state.depthStrengthPercent();
    facts.captureFPS = stats.captureFPS();
    facts.renderFPS = stats.renderFPS();
    facts.sourceIdle = stats.sourceIdle();
    const auto shown = monitorTiles(facts, context_.lang());
    // Tiles are matched by position and tiles_ is indexed without a check, so monitorTiles() must
    // return no more entries than the constructor built. A sixth figure needs a sixth tile there.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const MonitorTile& tile = shown[i];
        tiles_[i].label->setText(tile.label);
        tiles_[i].value->setValue(tile.value,
                                  tile.tint == TileTint::gold ? Theme::gold() : QColor(Qt::white),
                                  tile.valueWidth, tile.valueTrailing);
        // Hiding the unit also frees its space in the layout, so the tile narrows for figures
        // without one.
        tiles_[i].unit->setVisible(tile.showUnit);
    }
    switch_->setChecked(state.monitorEnabled());
}

void MonitorStrip::paintEvent(QPaintEvent*) {
    // Unframed, the strip leaves its background to the widget it is placed in.
    if (!framed_) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = UiScale::of(this);
    const QRectF r = QRectF(rect());
    ui::FacePainter::fill(p, ui::FacePainter::roundedRect(r, kRadius * s),
                          ui::at(Theme::card(), 0.6));
    ui::FacePainter::stroke(p, r, kRadius * s, ui::at(Theme::cardBorder(), 0.8), s);
}

}  // namespace ovistra::panel
