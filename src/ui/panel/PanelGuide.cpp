/*
 * Ties widgets to the topic that the guide column explains. Each widget gets a hover modifier that
 * reads and writes the topic in the shared view state through a binding. Its active flag is worked
 * out once at creation and again whenever one of the three inputs signals a change.
 */
#include "ui/panel/PanelGuide.h"

#include <QPointer>
#include <QWidget>

#include "session/AppState.h"
#include "ui/kit/HoverHelpers.h"
#include "ui/panel/PanelLayout.h"
#include "ui/panel/PanelViewState.h"

namespace ovistra::panel {

bool panelGuideActive(const AppState& state, const PanelViewState& view) {
    return guideActive(view.compactMode(), state.advancedMode(), state.guideDialogEnabled());
}

void attachGuide(QWidget* content, const QString& id, AppState& state, PanelViewState& view) {
    // Guarded, so once the view state is gone the binding reads as no topic and drops writes.
    QPointer<PanelViewState> viewRef(&view);
    ui::Binding<std::optional<QString>> topic{
        [viewRef] { return viewRef ? viewRef->guideTopic() : std::nullopt; },
        [viewRef](std::optional<QString> v) {
            if (viewRef) viewRef->setGuideTopic(std::move(v));
        }};
    auto* modifier = new ui::GuideHoverModifier(content, id, panelGuideActive(state, view), topic);
    auto update = [modifier, &state, &view] { modifier->setActive(panelGuideActive(state, view)); };
    // With the modifier as context object, its destruction ends these connections, so update never
    // runs on a deleted modifier.
    QObject::connect(&state, &AppState::advancedModeChanged, modifier, update);
    QObject::connect(&state, &AppState::guideDialogEnabledChanged, modifier, update);
    QObject::connect(&view, &PanelViewState::compactModeChanged, modifier, update);
}

}  // namespace ovistra::panel
