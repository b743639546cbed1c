#include "engine/OSDMessages.h"

#include "engine/Localized.h"

namespace ovistra::osdtext {

QString depth(AppLanguage lang, double strength) {
    return localized(lang, "Depth ", "ความลึก ") + QString::number(strength, 'f', 1);
}

QString pinOnTop(AppLanguage lang, bool on) {
    return on ? localized(lang, "Pin on top: On", "ปักหมุดไว้บนสุด: เปิด")
              : localized(lang, "Pin on top: Off", "ปักหมุดไว้บนสุด: ปิด");
}

QString stopHint(AppLanguage lang) {
    return localized(lang, "Press Control + Alt + S to stop", "กด Control + Alt + S เพื่อหยุด");
}

}  // namespace ovistra::osdtext
