#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QColor>
#include <QString>

#include "common/SettingsEnums.h"
#include "displays/DisplayInfo.h"

namespace ovistra::panel {

// Which displays the Source and Output cards list, how each row looks and when the cards'
// controls are live.

using GlassesOverrides = std::set<std::string>;

// Displays fit to be captured: never the own working screen; a built-in display always; any
// other only when it is neither recognised nor marked as glasses.
std::vector<DisplayInfo> sourceCandidates(const std::vector<DisplayInfo>& displays,
                                          const GlassesOverrides& overrides);

// Displays that can show the 3D picture: never the own working screen; outside single-glasses
// mode never the selected source.
std::vector<DisplayInfo> outputCandidates(const std::vector<DisplayInfo>& displays,
                                          const std::optional<std::string>& sourceKey,
                                          bool singleGlassesMode);

QString sourceEmptyText(AppLanguage lang);
QString outputEmptyText(AppLanguage lang);

enum class BadgeKind { glasses, main, mirror, extended };

struct Badge {
    BadgeKind kind;
    QString text;
    QColor textColor;
    QColor background;
    bool bold = false;      // the glasses badge
    bool semibold = false;  // the arrangement badges
};

struct DisplayRowLook {
    bool selected = false;
    bool glasses = false;         // recognised or marked
    QString radioSymbol;          // "largecircle.fill.circle" or "circle"
    QString displaySymbol;        // "eyeglasses", "laptopcomputer" or "display"
    QString name;                 // shown as plain text
    QString sizeText;             // "1920×1080 px"
    std::vector<Badge> badges;    // in drawing order
    bool showMarkButton = false;  // only for lists that offer it, never for recognised glasses
    bool markOn = false;
};

// `attachedCount` is the size of the whole display list (working screen included): with a single
// display there is no arrangement badge.
DisplayRowLook displayRowLook(const DisplayInfo& display,
                              const std::optional<std::string>& selection, bool showGlassesOverride,
                              const GlassesOverrides& overrides, std::size_t attachedCount,
                              AppLanguage lang);

// A click on a row writes its key only when it is not already the selection, so re-clicking the
// selected display neither persists nor restarts anything.
bool rowClickChangesSelection(const std::optional<std::string>& selection, const std::string& key);

// The mark-as-glasses button's colours.
struct MarkButtonColors {
    QColor fill;
    QColor border;
};
MarkButtonColors markButtonColors(bool on, bool hovered);

// Which parts of the two cards take input.
struct CardEnables {
    bool sourceList = true;
    bool blankSourceRow = true;
    bool singleGlassesRow = true;     // the row as a whole
    bool singleGlassesSwitch = true;  // its switch alone, also off while a session is active
    bool outputList = true;
    bool autoStartToggle = true;
};
CardEnables cardEnables(bool singleGlassesMode, bool remoteScreenMode, bool sessionActive);

// Card titles and the rows' texts.
QString sourceCardTitle(AppLanguage lang);
QString outputCardTitle(AppLanguage lang);
QString blankSourceText(AppLanguage lang);
QString singleGlassesText(AppLanguage lang);
QString autoStartLabel(AppLanguage lang);
QString autoStartTooltip(AppLanguage lang);

}  // namespace ovistra::panel
