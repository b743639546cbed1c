/*
 * Turns the header's state and a language into the list of controls to show, each with its symbol,
 * on state, tooltip and guide id, and supplies the two language segments. Nothing is kept between
 * calls, so the caller has to ask again after a fact or the language changes.
 */
#include "ui/panel/HeaderModel.h"

#include "common/KeyNames.h"
#include "common/Localized.h"

namespace ovistra::panel {

std::vector<HeaderControlLook> headerControls(const HeaderFacts& f, AppLanguage lang) {
    std::vector<HeaderControlLook> out;
    out.push_back({HeaderControl::language, QString(), false, localized(lang, "Language", "ภาษา"),
                   QStringLiteral("language")});
    // Outside advanced mode the list has four entries instead of five and pin moves from index 2
    // to index 1, so find an entry by its `control` field, not by its position.
    if (f.advancedMode) {
        out.push_back({HeaderControl::guide, QStringLiteral("sparkles.rectangle.stack.fill"),
                       f.guideDialogEnabled, localized(lang, "Guide Dialog", "กล่องคู่มือแนะนำ"),
                       QStringLiteral("guidetoggle")});
    }
    // The hotkey that toggles the same switch, in both languages.
    out.push_back({HeaderControl::pin,
                   f.pinOnTop ? QStringLiteral("pin.fill") : QStringLiteral("pin"), f.pinOnTop,
                   localized(lang, "Pin on top", "แสดงแอปบนสุดของหน้าจอเสมอ") +
                       QStringLiteral(" (%1)").arg(QString::fromStdString(keys::hotkeyText("P"))),
                   QStringLiteral("pin")});
    out.push_back({HeaderControl::collapse, QStringLiteral("sidebar.left"), false,
                   localized(lang, "Collapse to icon sidebar", "แสดงหน้าต่างแบบย่อ"),
                   QStringLiteral("collapse")});
    out.push_back({HeaderControl::settings, QStringLiteral("gearshape.fill"), f.showSettings,
                   localized(lang, "Settings", "ตั้งค่า"), QStringLiteral("settings")});
    return out;
}

std::vector<LanguageSegment> languageSegments() {
    return {{QStringLiteral("EN"), AppLanguage::en}, {QString::fromUtf8("ไทย"), AppLanguage::th}};
}

}  // namespace ovistra::panel
