#include "ui/panel/PanelCards.h"

namespace ovistra::panel {

PanelCards standardCards() {
    PanelCards cards;
    return cards;
}

}  // namespace ovistra::panel
