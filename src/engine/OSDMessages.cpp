/*
 * Picks the phrase for the given language and, where a text carries a value, adds the value after
 * that choice.
 */
#include "engine/OSDMessages.h"

#include "common/KeyNames.h"
#include "common/Localized.h"

namespace ovistra::osdtext {

QString depth(AppLanguage lang, double strength) {
    return localized(lang, "Depth ", "ความลึก ") + QString::number(strength, 'f', 1);
}

QString pinOnTop(AppLanguage lang, bool on) {
    return on ? localized(lang, "Pin on top: On", "ปักหมุดไว้บนสุด: เปิด")
              : localized(lang, "Pin on top: Off", "ปักหมุดไว้บนสุด: ปิด");
}

QString stopHint(AppLanguage lang) {
    const QString combo = QString::fromStdString(keys::hotkeyText("S"));
    // The placeholder lets each language put the key combination where its own word order needs
    // it.
    return localized(lang, "Press %1 to stop", "กด %1 เพื่อหยุด").arg(combo);
}

}  // namespace ovistra::osdtext
