#pragma once

#include "ui/panel/PanelCards.h"

namespace ovistra::guide {

// The control panel's guide column: a guide panel (paper sRGB (0.19, 0.17, 0.27), white ink,
// a 210-point image area) that follows the panel's guide topic and the state's language.
panel::PanelCards::Factory guideColumnFactory();

}  // namespace ovistra::guide
