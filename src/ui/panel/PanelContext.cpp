#include "ui/panel/PanelContext.h"

#include "session/AppState.h"
#include "ui/kit/HoverHelpers.h"
#include "ui/panel/PanelLayout.h"
#include "ui/panel/PanelViewState.h"

namespace ovistra::panel {

PanelContext::PanelContext(AppState& state, PanelViewState& view,
                           std::function<bool()> screenAccess)
    : state_(state), view_(view), screenAccess_(std::move(screenAccess)) {}

LiveStats& PanelContext::stats() const {
    return state_.stats();
}

AppLanguage PanelContext::lang() const {
    return state_.language();
}

bool PanelContext::guideActive() const {
    return panel::guideActive(view_.compactMode(), state_.advancedMode(),
                              state_.guideDialogEnabled());
}

void PanelContext::attachGuide(QWidget* w, const QString& id) const {
    // The modifier stays armed; whether the guide is live is asked when the pointer enters, so
    // no modifier needs updating when the guide is switched.
    const PanelContext* self = this;
    new ui::GuideHoverModifier(
        w, id, true,
        ui::Binding<std::optional<QString>>{[self] { return self->view_.guideTopic(); },
                                            [self](std::optional<QString> topic) {
                                                if (self->guideActive()) {
                                                    self->view_.setGuideTopic(std::move(topic));
                                                }
                                            }});
}

}  // namespace ovistra::panel
