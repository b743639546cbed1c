/*
 * Builds the stack of knob boxes and the final box with the two toggles, and ties them to
 * AppState. A control writes through an AppState setter, from its bindings or its click handler.
 * Change signals from AppState and LiveStats then go to refresh_, whose callback runs refresh() to
 * read the state back into every row and toggle. Changes made elsewhere therefore reach the
 * controls by the same path.
 */
#include "ui/panel/KnobControls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "engine/LiveStats.h"
#include "session/AppState.h"
#include "ui/kit/CheckOption.h"
#include "ui/kit/ThemedCheckbox.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/DeferredRefresh.h"
#include "ui/panel/KnobBox.h"
#include "ui/panel/KnobSliderRow.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/PanelText.h"

namespace ovistra::panel {

using ui::UiScale;

namespace {

// The lambdas keep a reference to the AppState, so it has to outlive the rows. Knobs without Auto
// pass nullopt and an empty last function. The two that fill them, convergence and anti-flicker,
// must be the ones with hasAuto in knobSpec(), because the row builds its capsule only when both
// agree.
KnobSliderRow::Bindings bindingsFor(Knob knob, AppState& s) {
    switch (knob) {
        case Knob::depth:
            return {{[&s] { return s.depthStrengthPercent(); },
                     [&s](double v) { s.setDepthStrengthPercent(v); }},
                    std::nullopt,
                    {}};
        case Knob::foreground:
            return {{[&s] { return s.foregroundEmphasis(); },
                     [&s](double v) { s.setForegroundEmphasis(v); }},
                    std::nullopt,
                    {}};
        case Knob::convergence:
            return {{[&s] { return s.convergence(); }, [&s](double v) { s.setConvergence(v); }},
                    ui::Binding<bool>{[&s] { return s.autoConvergence(); },
                                      [&s](bool v) { s.setAutoConvergence(v); }},
                    [&s] { return s.stats().autoConvergenceNow(); }};
        case Knob::edge:
            return {
                {[&s] { return s.edgeRefinement(); }, [&s](double v) { s.setEdgeRefinement(v); }},
                std::nullopt,
                {}};
        case Knob::antiFlicker:
            return {{[&s] { return s.smoothing(); }, [&s](double v) { s.setSmoothing(v); }},
                    ui::Binding<bool>{[&s] { return s.autoSmoothing(); },
                                      [&s](bool v) { s.setAutoSmoothing(v); }},
                    [&s] { return s.stats().autoSmoothingNow(); }};
    }
    return {};
}

bool toggleValue(KnobToggle t, const AppState& s) {
    return t == KnobToggle::swapEyes ? s.swapEyes() : s.invertDepth();
}

}  // namespace

KnobControls::KnobControls(PanelContext& context, QWidget* parent)
    : QWidget(parent),
      state_(context.state()),
      refresh_(new DeferredRefresh(this, [this] { refresh(); })) {
    setObjectName(QStringLiteral("settingsControls"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(this, column, 8);

    // rows_ and boxes_ fill in allKnobs() order, while row() and box() index them by enum value,
    // so that order has to match the declaration of Knob: depth at 0 through antiFlicker at 4.
    for (Knob knob : allKnobs()) {
        // Any language would do here: only the accent and guide id are used, and neither depends
        // on it.
        const KnobSpec spec = knobSpec(knob, AppLanguage::en);
        auto* box = new KnobBox(spec.accent, this);
        auto* row = new KnobSliderRow(knob, bindingsFor(knob, state_), box);
        box->addContent(row);
        context.attachGuide(box, spec.guideId);
        column->addWidget(box);
        rows_.push_back(row);
        boxes_.push_back(box);
    }

    toggleBox_ = new KnobBox(knobToggleBoxAccent(), this);
    auto* toggleRow = new QWidget(toggleBox_);
    auto* tl = new QHBoxLayout(toggleRow);
    tl->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(toggleRow, tl, 16);
    // This order must match KnobToggle as well, since toggle() indexes toggles_ by enum value.
    for (KnobToggle which : {KnobToggle::swapEyes, KnobToggle::invertDepth}) {
        auto* content = new QWidget;
        auto* cl = new QHBoxLayout(content);
        cl->setContentsMargins(0, 0, 0, 0);
        UiScale::bindSpacing(content, cl, 6);
        auto* box = new ui::ThemedCheckbox({}, content);
        // Starts without text and in the off colour; refresh() sets both from the state.
        auto* label = panelLabel({}, ui::TextStyle::callout, QFont::Normal,
                                 knobToggleTextColor(false), content);
        cl->addWidget(box);
        cl->addWidget(label);
        auto* option = new ui::CheckOption(content, toggleRow);
        option->setObjectName(QStringLiteral("toggle.") + knobToggleGuideId(which));
        // `which` is captured by value because the loop variable is gone when the click arrives.
        // The new value is the opposite of what AppState holds, not of what the checkbox shows, so
        // a display that has yet to refresh cannot turn the click the wrong way.
        connect(option, &QAbstractButton::clicked, this, [this, which] {
            if (which == KnobToggle::swapEyes) {
                state_.setSwapEyes(!state_.swapEyes());
            } else {
                state_.setInvertDepth(!state_.invertDepth());
            }
        });
        context.attachGuide(option, knobToggleGuideId(which));
        tl->addWidget(option);
        toggles_.push_back({which, option, box, label});
    }
    tl->addStretch(1);
    toggleBox_->addContent(toggleRow);
    column->addWidget(toggleBox_);
    // A stretching card hands its spare height to this widget: it goes below the rows.
    column->addStretch(1);

    // The braced list compiles only while these signals share one signature, as `auto` must deduce
    // a single member pointer type; a signal with other parameters needs its own connect(). Every
    // setting that refresh() displays needs an entry, or its control goes stale when the setting
    // changes elsewhere.
    for (auto signal : {&AppState::languageChanged, &AppState::depthStrengthPercentChanged,
                        &AppState::foregroundEmphasisChanged, &AppState::convergenceChanged,
                        &AppState::autoConvergenceChanged, &AppState::edgeRefinementChanged,
                        &AppState::smoothingChanged, &AppState::autoSmoothingChanged,
                        &AppState::swapEyesChanged, &AppState::invertDepthChanged}) {
        connect(&state_, signal, refresh_, &DeferredRefresh::request);
    }
    // With Auto on, the value box shows the engine's figure, which can move without any setting
    // changing, so these two signals must also lead to a refresh.
    connect(&state_.stats(), &LiveStats::autoConvergenceNowChanged, refresh_,
            &DeferredRefresh::request);
    connect(&state_.stats(), &LiveStats::autoSmoothingNowChanged, refresh_,
            &DeferredRefresh::request);
    // Fills in titles, values and toggle labels for the first time, so it has to come after rows_
    // and toggles_ are complete.
    refresh();
}

// at() throws std::out_of_range on an index with no row instead of reading past the end.
KnobSliderRow* KnobControls::row(Knob knob) const {
    return rows_.at(static_cast<std::size_t>(knob));
}

KnobBox* KnobControls::box(Knob knob) const {
    return boxes_.at(static_cast<std::size_t>(knob));
}

ui::CheckOption* KnobControls::toggle(KnobToggle toggle) const {
    return toggles_.at(static_cast<std::size_t>(toggle)).option;
}

void KnobControls::refresh() {
    const AppLanguage lang = state_.language();
    for (KnobSliderRow* row : rows_) row->refresh(lang);
    for (const ToggleView& t : toggles_) {
        const bool on = toggleValue(t.which, state_);
        t.box->setChecked(on);
        t.option->setOn(on);
        t.label->setText(knobToggleLabel(t.which, lang));
        setLabelColour(t.label, knobToggleTextColor(on));
    }
}

}  // namespace ovistra::panel
