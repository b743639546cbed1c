#include "ui/panel/PanelCards.h"

#include <QWidget>

#include "ui/panel/KnobControls.h"
#include "ui/panel/OutputFormatControls.h"
#include "ui/panel/PanelCard.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/PerformanceControls.h"
#include "ui/panel/PresetGrid.h"
#include "ui/panel/RemoteScreenRow.h"
#include "ui/panel/SettingsCards.h"

namespace ovistra::panel {

PanelCards standardCards(platform::SettingsStore& store) {
    PanelCards cards;
    cards.presetCard = [&store](PanelContext& c, QWidget* parent) -> QWidget* {
        return makePresetCard(c, store, parent);
    };
    cards.performanceCard = [](PanelContext& c, QWidget* parent) -> QWidget* {
        return makePerformanceCard(c, parent);
    };
    cards.presetButtons = [&store](PanelContext& c, QWidget* parent) -> QWidget* {
        return new PresetGrid(c, store, parent);
    };
    cards.performanceControls = [](PanelContext& c, QWidget* parent) -> QWidget* {
        return new PerformanceControls(c, parent);
    };
    cards.imageKnobs = [](PanelContext& c, QWidget* parent) -> QWidget* {
        return new KnobControls(c, parent);
    };
    cards.outputFormatControls = [](PanelContext& c, QWidget* parent) -> QWidget* {
        return new OutputFormatControls(c, parent);
    };
    // "Show QR" and "Retry" bring up the Remote Screen window, which comes with the Remote
    // Screen windows; until then the row's request has no window to open.
    cards.remoteScreenRow = [](PanelContext& c, QWidget* parent) -> QWidget* {
        return new RemoteScreenRow(c, parent);
    };
    return cards;
}

}  // namespace ovistra::panel
