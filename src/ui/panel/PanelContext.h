#pragma once

#include <functional>

#include <QString>

#include "common/SettingsEnums.h"

class QWidget;

namespace ovistra {
class AppState;
class LiveStats;
}  // namespace ovistra

namespace ovistra::panel {

class PanelViewState;

// What every widget of the control panel works with: the state object, its live statistics, the
// panel's own view state and the platform's screen-access check. Owned by the panel view and
// outliving every widget inside it.
class PanelContext {
public:
    PanelContext(AppState& state, PanelViewState& view, std::function<bool()> screenAccess);

    AppState& state() const { return state_; }
    LiveStats& stats() const;
    PanelViewState& view() const { return view_; }
    AppLanguage lang() const;

    // The session may read the screen (false turns an idle status into the permission warning);
    // asked again at every redraw that needs it.
    bool screenRecordingGranted() const { return screenAccess_(); }

    // The guide column explains hovered controls (full, advanced panel with the guide on).
    bool guideActive() const;

    // While the guide is active, the pointer entering `w` makes `id` the guide's topic; an empty
    // id writes nothing.
    void attachGuide(QWidget* w, const QString& id) const;

private:
    AppState& state_;
    PanelViewState& view_;
    std::function<bool()> screenAccess_;
};

}  // namespace ovistra::panel
