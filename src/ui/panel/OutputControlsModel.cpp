/*
 * Works out what the output controls show, as plain functions from values to texts, options and
 * menus. Nothing is stored here: callers pass in the state and get a fresh result. The resolution
 * functions share one convention: preferences map an output's key to a mode id, and a missing
 * entry means automatic. resolutionMenu() shows that choice, while resolutionChoiceChanges() tells
 * whether a pick would alter it.
 */
#include "ui/panel/OutputControlsModel.h"

#include "common/Localized.h"

namespace ovistra::panel {

QString outputRowLabel(OutputRow row, AppLanguage lang) {
    switch (row) {
        case OutputRow::format:
            return localized(lang, "3D Format", "รูปแบบการแสดงผล 3D");
        case OutputRow::resolution:
            return localized(lang, "Resolution", "ความละเอียดของจอภาพ");
        case OutputRow::ratio:
            return localized(lang, "Ratio", "สัดส่วนภาพ");
    }
    // Reached only for a value outside the enum. With no default case above, compilers can warn
    // when a new row lacks a label.
    return {};
}

QString outputRowGuideId(OutputRow row) {
    switch (row) {
        case OutputRow::format:
            return QStringLiteral("format");
        case OutputRow::resolution:
            return QStringLiteral("resolution");
        case OutputRow::ratio:
            return QStringLiteral("ratio");
    }
    return {};
}

std::vector<PickerOption<SBSFormat>> formatOptions(bool remoteScreenMode, const AppStatus& status) {
    // The three formats share one flag, so they lock together while a session is active or in
    // Remote Screen mode.
    const bool on = !remoteScreenMode && !status.isActive();
    return {{QStringLiteral("Auto"), SBSFormat::auto_, on},
            {QStringLiteral("Full-SBS"), SBSFormat::full, on},
            {QStringLiteral("Half-SBS"), SBSFormat::half, on}};
}

std::vector<PickerOption<OutputRatioMode>> ratioOptions(AppLanguage lang) {
    return {{localized(lang, "Fit", "คงสัดส่วน"), OutputRatioMode::fit, true},
            {localized(lang, "Stretch", "ยืด"), OutputRatioMode::stretch, true}};
}

QString fullSBSHintText(AppLanguage lang) {
    return localized(lang,
                     "Your AR/XR glasses support Full-SBS — turn on the Full-SBS 3D mode (not "
                     "Half-SBS) on the glasses for the sharpest picture.",
                     "แว่น AR/XR ของคุณ รองรับ Full-SBS กรุณาเปิดโหมด 3D แบบ Full-SBS (ไม่ใช่ "
                     "Half-SBS) บนแว่น เพื่อความคมชัดที่สุด");
}

// Builds the button's face title and the entries, with automatic first. If output A has stored id
// 7 and modes 5 and 7 are offered, the face shows the label of 7 and only that entry is marked.
// Without an output key or a stored id, the automatic entry is marked instead.
ResolutionMenu resolutionMenu(const std::optional<QString>& outputKey,
                              const std::map<QString, std::int64_t>& prefs,
                              const std::vector<OutputModeOption>& offered,
                              const QString& autoTitle) {
    ResolutionMenu menu;
    std::optional<std::int64_t> selected;
    if (outputKey) {
        if (auto it = prefs.find(*outputKey); it != prefs.end()) selected = it->second;
    }
    menu.onAuto = !selected.has_value();
    // Stands as the fallback, replaced below only if the stored id is among the offered modes.
    menu.faceTitle = autoTitle;
    if (selected) {
        for (const auto& mode : offered) {
            if (mode.id == *selected) menu.faceTitle = QString::fromStdString(mode.label);
        }
    }
    menu.entries.push_back({autoTitle, std::nullopt, menu.onAuto});
    for (const auto& mode : offered) {
        // The onAuto test must come first: it guards the dereference of `selected`, which is empty
        // in that case.
        menu.entries.push_back(
            {QString::fromStdString(mode.label), mode.id, !menu.onAuto && mode.id == *selected});
    }
    return menu;
}

bool resolutionChoiceChanges(const std::optional<QString>& outputKey,
                             const std::map<QString, std::int64_t>& prefs,
                             std::optional<std::int64_t> choice) {
    // Without an output there is no key to store a choice under, so no pick counts as a change.
    if (!outputKey) return false;
    const auto it = prefs.find(*outputKey);
    const std::optional<std::int64_t> stored =
        it == prefs.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
    // Two empty optionals compare equal, so choosing automatic when nothing is stored returns
    // false. With id 7 stored, picking 7 returns false, while picking 5 or automatic returns true.
    return stored != choice;
}

}  // namespace ovistra::panel
