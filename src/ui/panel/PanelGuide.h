#pragma once

#include <QString>

class QWidget;

namespace ovistra {
class AppState;
}

namespace ovistra::panel {

class PanelViewState;

// The guide column explains the control under the pointer while it is shown (full panel,
// advanced mode, guide switched on).
bool panelGuideActive(const AppState& state, const PanelViewState& view);

// Gives `content` a guide topic: entering it writes `id` into the panel's guide topic while the
// guide is active. The active flag follows the panel's mode for as long as `content` lives. An
// empty id writes nothing.
void attachGuide(QWidget* content, const QString& id, AppState& state, PanelViewState& view);

}  // namespace ovistra::panel
