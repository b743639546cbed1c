/*
 * Holds the rules of the Source and Output cards as plain functions: displays, settings and flags
 * go in, and filtered lists, row looks, colours and enable flags come out. Nothing is stored
 * between calls, so a view must call again whenever an input changes. A list view first narrows
 * the displays with one of the candidate functions, then asks displayRowLook() for the look of
 * each one left. Glasses marks are looked up by a display's persistent key in both steps.
 */
#include "ui/panel/DisplayListModel.h"

#include "common/Localized.h"
#include "displays/DisplayRoles.h"
#include "ui/kit/Theme.h"

namespace ovistra::panel {
namespace {

using ui::at;
namespace Theme = ui::Theme;

// The returned function keeps a reference to `overrides`, so it must not outlive that set; the
// callers here use it only while their own argument is alive.
GlassesMarks marksOf(const GlassesOverrides& overrides) {
    return [&overrides](const std::string& key) { return overrides.count(key) > 0; };
}

}  // namespace

std::vector<DisplayInfo> sourceCandidates(const std::vector<DisplayInfo>& displays,
                                          const GlassesOverrides& overrides) {
    std::vector<DisplayInfo> out;
    const auto marked = marksOf(overrides);
    for (const auto& d : displays) {
        if (fitToBeSource(d, marked)) {
            out.push_back(d);
        }
    }
    return out;
}

std::vector<DisplayInfo> outputCandidates(const std::vector<DisplayInfo>& displays,
                                          const std::optional<std::string>& sourceKey,
                                          bool singleGlassesMode) {
    std::vector<DisplayInfo> out;
    for (const auto& d : displays) {
        if (d.isOwnVirtual) {
            continue;
        }
        // With displays A and B and A as the source, only B is listed; in single-glasses mode both
        // are. Without a stored source key nothing is dropped here.
        if (!singleGlassesMode && sourceKey && d.persistentKey == *sourceKey) {
            continue;
        }
        out.push_back(d);
    }
    return out;
}

QString sourceEmptyText(AppLanguage lang) {
    return localized(lang,
                     "No source display — if the screen is mirrored, switch to Extended in the "
                     "desktop's display settings",
                     "ไม่พบจอต้นทาง — ถ้าจอกำลัง mirror อยู่ ให้สลับเป็นโหมดขยายจอ (Extend) "
                     "ในการตั้งค่าจอของเดสก์ท็อป");
}

QString outputEmptyText(AppLanguage lang) {
    return localized(lang, "No output display — please connect the AR/XR glasses",
                     "ไม่พบจอปลายทาง — กรุณาเชื่อมต่อแว่น AR/XR ก่อน");
}

DisplayRowLook displayRowLook(const DisplayInfo& d, const std::optional<std::string>& selection,
                              bool showGlassesOverride, const GlassesOverrides& overrides,
                              std::size_t attachedCount, AppLanguage lang) {
    DisplayRowLook look;
    // With no selection, or a key whose display is not in the list, no row is selected.
    look.selected = selection.has_value() && *selection == d.persistentKey;
    look.glasses = countsAsGlasses(d, marksOf(overrides));
    look.radioSymbol =
        look.selected ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle");
    // Glasses are tested first, so a built-in display that counts as glasses gets the eyeglasses
    // symbol, not the laptop.
    look.displaySymbol = look.glasses  ? QStringLiteral("eyeglasses")
                         : d.isBuiltin ? QStringLiteral("laptopcomputer")
                                       : QStringLiteral("display");
    look.name = QString::fromStdString(d.name);
    look.sizeText = QStringLiteral("%1\u00d7%2 px").arg(d.pixelWidth).arg(d.pixelHeight);
    if (look.glasses) {
        look.badges.push_back({BadgeKind::glasses, localized(lang, "3D Glasses", "แว่น 3D"),
                               Theme::gold(), at(Theme::purple(), 0.25), true, false});
    }
    if (d.isMain) {
        look.badges.push_back({BadgeKind::main, QStringLiteral("MAIN"), Theme::textDim(),
                               at(QColor(Qt::white), 0.08), false, false});
    }
    // Mirror and Extended exclude each other, and Mirror wins. Of two displays, a main one that is
    // not mirrored carries only MAIN and the other one Extended; a main one that is mirrored
    // carries both MAIN and Mirror.
    if (attachedCount >= 2) {
        if (d.isMirrored) {
            look.badges.push_back({BadgeKind::mirror, QStringLiteral("Mirror"),
                                   Theme::systemOrange(), at(Theme::systemOrange(), 0.14), false,
                                   true});
        } else if (!d.isMain) {
            look.badges.push_back({BadgeKind::extended, QStringLiteral("Extended"),
                                   Theme::systemGreen(), at(Theme::systemGreen(), 0.14), false,
                                   true});
        }
    }
    look.showMarkButton = showGlassesOverride && !d.isGlasses;
    // The button is offered only for a display not recognised as glasses by itself, so where it
    // shows, `glasses` can be true only through the user's mark.
    look.markOn = look.glasses;
    return look;
}

bool rowClickChangesSelection(const std::optional<std::string>& selection, const std::string& key) {
    return !selection.has_value() || *selection != key;
}

// Gold stands for a mark that is set. An unmarked button turns purple under the pointer, so
// hovering never looks like a mark already made.
MarkButtonColors markButtonColors(bool on, bool hovered) {
    if (on) {
        return hovered ? MarkButtonColors{at(Theme::gold(), 0.3), Theme::gold()}
                       : MarkButtonColors{at(Theme::gold(), 0.16), at(Theme::gold(), 0.8)};
    }
    if (hovered) {
        return {at(Theme::purple(), 0.3), at(Theme::purple(), 0.9)};
    }
    return {at(Theme::bg(), 0.6), at(QColor::fromRgbF(0.45f, 0.45f, 0.45f), 0.6)};
}

// Each flag is worked out from the modes alone, independent of the others. In remote screen mode
// with no session and single-glasses mode off, the source list and the blank-source row stay live
// while the single-glasses row, its switch, the output list and auto-start are off. An active
// session by itself turns off only the single-glasses switch and auto-start.
CardEnables cardEnables(bool singleGlassesMode, bool remoteScreenMode, bool sessionActive) {
    CardEnables e;
    e.sourceList = !singleGlassesMode;
    e.blankSourceRow = !singleGlassesMode;
    e.singleGlassesRow = !remoteScreenMode;
    e.singleGlassesSwitch = !remoteScreenMode && !sessionActive;
    e.outputList = !remoteScreenMode;
    e.autoStartToggle = !singleGlassesMode && !remoteScreenMode && !sessionActive;
    return e;
}

QString sourceCardTitle(AppLanguage lang) {
    return localized(lang, "Source Display", "จอต้นทาง");
}
QString outputCardTitle(AppLanguage lang) {
    return localized(lang, "Output Display", "จอปลายทาง");
}
QString blankSourceText(AppLanguage lang) {
    return localized(lang, "Blank this screen while converting", "ปิดภาพจอต้นทางขณะแปลง 3D");
}
QString singleGlassesText(AppLanguage lang) {
    return localized(lang, "Single-glasses mode", "โหมดแว่นเดี่ยว");
}
QString autoStartLabel(AppLanguage lang) {
    return localized(lang, "Auto-Start", "เริ่มแปลงอัตโนมัติ");
}
QString autoStartTooltip(AppLanguage lang) {
    return localized(lang, "Start converting automatically when AR/XR glasses are connected",
                     "เริ่มแปลงอัตโนมัติเมื่อเชื่อมต่อแว่น AR/XR");
}

}  // namespace ovistra::panel
