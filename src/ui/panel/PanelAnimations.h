#pragma once

#include "ui/kit/Animation.h"
#include "ui/kit/Transition.h"

namespace ovistra::panel {

// The animated changes of the panel's layout. Each runs its whole change: the pieces that come
// and go, and the window's size, which follows the panel's width and height along the way.

// The header's settings switch and the settings view's Back button: the settings view and the
// panel body fade into each other while the panel takes its new width (829 for the view).
inline constexpr ui::Animation kSettingsSwitchAnimation{220, ui::Curve::easeInOut};
// The header's guide switch: the guide column comes or goes.
inline constexpr ui::Animation kGuideSwitchAnimation{220, ui::Curve::easeInOut};
// The Basic/Advanced selector: the advanced columns and the monitor strip come or go.
inline constexpr ui::Animation kModeSwitchAnimation{280, ui::Curve::easeInOut};
// The Motion Enhancement row's outline follows its switch.
inline constexpr ui::Animation kMovieSyncAnimation{150, ui::Curve::easeInOut};

// The card columns that come and go slide in from the leading edge as they fade; everything else
// that comes and goes (the settings view, the panel body, the monitor strip, the Presets card in
// the left column) fades.
inline constexpr ui::Transition kColumnTransition = ui::Transition::slideFromLeading;
inline constexpr ui::Transition kPieceTransition = ui::Transition::opacity;

}  // namespace ovistra::panel
