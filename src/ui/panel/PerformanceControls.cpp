/*
 * Builds the performance settings as three picker rows and one switch row with an animated
 * outline. User choices are written to the application state, and its change signals request a
 * refresh that reads the values back into the controls. Each picker is wired by bindPicker, whose
 * returned callback is kept and run at every refresh. Labels are created empty, so the constructor
 * ends with a direct refresh to fill them.
 */
#include "ui/panel/PerformanceControls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "session/AppState.h"
#include "ui/kit/FacePainter.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemedSwitch.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/DeferredRefresh.h"
#include "ui/panel/Dimming.h"
#include "ui/panel/LockedSegmented.h"
#include "ui/panel/PanelAnimations.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/PanelText.h"
#include "ui/panel/PerformanceModel.h"
#include "ui/panel/SymbolView.h"

namespace ovistra::panel {

using ui::UiScale;

namespace {
// Unscaled; paintEvent converts it at every paint, so the corners follow the interface scale.
constexpr double kRowRadius = 10;

// The Motion Enhancement row's ground: dark, outlined in gold while the switch is on.
class MotionRow final : public QWidget {
public:
    explicit MotionRow(QWidget* parent)
        : QWidget(parent), on_(new ui::EasedProgress(this, kMovieSyncAnimation)) {
        // Every step of the animation repaints the row; qOverload picks the update() that takes no
        // arguments.
        connect(on_, &ui::EasedProgress::changed, this, qOverload<>(&QWidget::update));
    }
    void setOn(bool on) { on_->setTarget(on); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double radius = UiScale::px(this, kRowRadius);
        ui::FacePainter::fill(p, ui::FacePainter::roundedRect(rect(), radius),
                              ui::at(ui::Theme::bg(), 0.55));
        // The eased value sets the blend between the card border's colour and gold, so a toggle
        // fades the outline instead of switching it.
        ui::FacePainter::stroke(
            p, rect(), radius,
            ui::mix(ui::Theme::cardBorder(), ui::at(ui::Theme::gold(), 0.55), on_->value()),
            UiScale::px(this, 1));
    }

private:
    ui::EasedProgress* on_;
};

}  // namespace

PerformanceControls::PerformanceControls(PanelContext& context, QWidget* parent)
    : QWidget(parent),
      state_(context.state()),
      refresh_(new DeferredRefresh(this, [this] { refresh(); })) {
    setObjectName(QStringLiteral("PerformanceControls"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(this, column, 10);
    const QColor labelColour = ui::at(QColor(Qt::white), 0.85);

    // Makes one row and hands its picker back through the reference. With labelAbove the label
    // sits over the picker at a spacing of 4, otherwise beside it at 10.
    auto makeRow = [&](PerformanceRow row, LockedSegmented*& picker, bool labelAbove) {
        auto* w = new QWidget(this);
        // The casts give both branches the common base type, which the conditional expression
        // needs.
        QBoxLayout* l = labelAbove ? static_cast<QBoxLayout*>(new QVBoxLayout(w))
                                   : static_cast<QBoxLayout*>(new QHBoxLayout(w));
        l->setContentsMargins(0, 0, 0, 0);
        UiScale::bindSpacing(w, l, labelAbove ? 4 : 10);
        auto* label = panelLabel({}, ui::TextStyle::callout, QFont::Normal, labelColour, w);
        // The row number travels with the label, so refresh() can look up its text again in the
        // current language.
        label->setProperty("row", static_cast<int>(row));
        labels_.push_back(label);
        picker = new LockedSegmented(w);
        l->addWidget(label, 0, labelAbove ? Qt::AlignLeft : Qt::AlignVCenter);
        l->addWidget(picker, 1);
        // Attached to the row's container, so the label and the gap belong to the hover area as
        // well as the picker.
        context.attachGuide(w, performanceGuideId(row));
        column->addWidget(w);
    };
    makeRow(PerformanceRow::quality, quality_, false);
    makeRow(PerformanceRow::maxFPS, fps_, false);
    makeRow(PerformanceRow::captureRes, capture_, true);

    auto* motionRow = new MotionRow(this);
    // Stored under a base type, because MotionRow is known only inside this source file.
    motionRow_ = motionRow;
    auto* ml = new QHBoxLayout(motionRow);
    UiScale::bindMargins(motionRow, ml, {10, 10, 10, 10});
    UiScale::bindSpacing(motionRow, ml, 8);
    ml->addWidget(new SymbolView(QStringLiteral("sparkles.tv"), ui::Theme::gold(), 13, motionRow));
    motionTitle_ = panelLabel({}, ui::TextStyle::callout, QFont::DemiBold,
                              ui::at(QColor(Qt::white), 0.92), motionRow);
    ml->addWidget(motionTitle_);
    ml->addStretch(1);
    motion_ = new ui::ThemedSwitch(motionRow);
    motion_->setTint(ui::Theme::gold());
    ml->addWidget(motion_);
    // Qt emits clicked for user action but not for setChecked(), so the refresh can update the
    // switch without writing back to the state.
    connect(motion_, &QAbstractButton::clicked, this, [this](bool on) {
        if (!state_.status().isActive()) state_.setMovieSync(on);
        // Requested even when the write was skipped: the click has already flipped the switch, and
        // the refresh sets it back to the stored value.
        refresh_->request();
    });
    context.attachGuide(motionRow, performanceGuideId(PerformanceRow::motion));
    column->addWidget(motionRow);
    // A stretching card hands its spare height to this widget: it goes below the rows.
    column->addStretch(1);

    // Options and current value are passed as callables, so they can be read afresh from the state
    // instead of being fixed at construction.
    pickerRefreshes_.push_back(bindPicker<DepthQuality>(
        quality_, [this] { return qualityOptions(state_.status(), state_.language()); },
        [this] { return state_.depthQuality(); },
        [this](DepthQuality q) { state_.setDepthQuality(q); }));
    pickerRefreshes_.push_back(bindPicker<std::int64_t>(
        fps_, [this] { return maxFPSOptions(state_.status(), state_.language()); },
        [this] { return state_.maxFPS(); }, [this](std::int64_t v) { state_.setMaxFPS(v); }));
    pickerRefreshes_.push_back(bindPicker<CaptureResPref>(
        capture_, [this] { return captureResOptions(state_.status()); },
        [this] { return state_.captureResPref(); },
        [this](CaptureResPref v) { state_.setCaptureResPref(v); }));

    // These six signals match the six state values that the refresh and the picker callbacks read.
    // A further value read there needs its signal here, or the controls would go stale.
    for (auto signal : {&AppState::statusChanged, &AppState::languageChanged,
                        &AppState::depthQualityChanged, &AppState::maxFPSChanged,
                        &AppState::captureResPrefChanged, &AppState::movieSyncChanged}) {
        connect(&state_, signal, refresh_, &DeferredRefresh::request);
    }
    refresh();
}

void PerformanceControls::refresh() {
    const AppLanguage lang = state_.language();
    for (QLabel* label : labels_) {
        label->setText(
            performanceRowLabel(static_cast<PerformanceRow>(label->property("row").toInt()), lang));
    }
    motionTitle_->setText(performanceRowLabel(PerformanceRow::motion, lang));
    for (const auto& r : pickerRefreshes_) r();
    // Governs the motion switch only; the pickers receive the session status through their option
    // callbacks.
    const bool enabled = performanceControlsEnabled(state_.status());
    motion_->setChecked(state_.movieSync());
    setDisabledDimmed(motion_, !enabled);
    // The cast holds because the constructor stores nothing but a MotionRow in this member.
    static_cast<MotionRow*>(motionRow_)->setOn(state_.movieSync());
}

}  // namespace ovistra::panel
