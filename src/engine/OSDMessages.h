#pragma once

#include <QString>

#include "common/SettingsEnums.h"

namespace ovistra {

// The texts the on-screen display shows, each in English and Thai.
namespace osdtext {

// "Depth 1.5": the depth strength with one decimal.
QString depth(AppLanguage lang, double strength);
QString pinOnTop(AppLanguage lang, bool on);
QString stopHint(AppLanguage lang);

}  // namespace osdtext
}  // namespace ovistra
