#pragma once

#include <QString>

#include "common/SettingsEnums.h"

namespace ovistra {

// Every user-visible text site holds its English and its Thai text and picks one at the moment
// the text is made. Both arguments are UTF-8.
inline QString localized(AppLanguage lang, const char* en, const char* th) {
    return QString::fromUtf8(lang == AppLanguage::th ? th : en);
}

}  // namespace ovistra
