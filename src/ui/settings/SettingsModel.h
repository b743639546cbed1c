#pragma once

#include <optional>
#include <set>
#include <vector>

#include <QColor>
#include <QString>

#include "common/SettingsEnums.h"
#include "session/AppState.h"
#include "session/HotkeyAction.h"
#include "ui/kit/Animation.h"

namespace ovistra::settings {

// The texts, rows and rules of the settings view, as pure functions the widgets are made from.

// The General page's tabs, in order.
enum class GeneralTab { app, shortcuts, remote };
std::vector<GeneralTab> generalTabs();
QString generalTabTitle(GeneralTab tab, AppLanguage lang);

// A sidebar row: a page it selects, or a website page it opens after the confirmation.
struct SidebarRow {
    QString title;
    QString symbol;
    QColor tint;
    std::optional<AppState::SettingsPage> page;  // page rows
    QString linkName;                            // link rows: the name the confirmation shows
    QString path;                                // link rows: the path under the website
};
// The rows top to bottom: General, the four website links, About and the problem report.
std::vector<SidebarRow> sidebarRows(AppLanguage lang);
QString pageTitle(AppState::SettingsPage page, AppLanguage lang);
QString settingsTitle(AppLanguage lang);
QString backTitle(AppLanguage lang);

// A row's identity whatever the language: its page, or its path under the website.
QString sidebarRowKey(const SidebarRow& row);

// The animated looks of the settings view: a sidebar row's hovered and selected looks each
// change with their own animation, and a tab of the General page becomes selected with its own.
inline constexpr ui::Animation kSidebarRowAnimation{120, ui::Curve::easeOut};
inline constexpr ui::Animation kGeneralTabAnimation{150, ui::Curve::easeOut};

// A sidebar row's look for its selected and hovered looks, each from 0 (off) to 1 (on) along its
// animation: the fill and outline of its rounded ground and the opacity of its white title. The
// hover look shows only where the row is not selected; a link row is never selected and has no
// outline.
struct SidebarRowLook {
    QColor fill;
    QColor outline;
    double titleOpacity = 0.8;
};
SidebarRowLook sidebarRowLook(const SidebarRow& row, double selected, double hovered);

// A tab of the General page for its selected and hovered looks (0...1): the opacity of its gold
// ground, of the hover layer over it (hovered and not selected) and the colour of its title.
struct GeneralTabLook {
    double gold = 0;
    double hoverLayer = 0;
    QColor title;
};
GeneralTabLook generalTabLook(double selected, double hovered);

// Hover of the sidebar rows: a leave clears the hovered row only when it is still that row
// (the next row's enter may arrive first).
std::optional<QString> afterEnter(const std::optional<QString>& hovered, const QString& row);
std::optional<QString> afterLeave(const std::optional<QString>& hovered, const QString& row);

// The application settings tab.
enum class AppSetting { language, pinOnTop, autoStart, monitor, guideDialog, launchReminder };
struct AppSettingRow {
    AppSetting setting;
    QString symbol;
    QColor tint;
    QString title;
    std::optional<QString> subtitle;
};
std::vector<AppSettingRow> appSettingRows(AppLanguage lang);
// A switch's value and its write (the launch reminder's switch shows the negation of the
// suppression). Not for `language`, which has the two-segment switcher.
bool switchValue(const AppState& state, AppSetting setting);
void setSwitch(AppState& state, AppSetting setting, bool on);

// The keyboard shortcuts tab.
QString shortcutsTitle(AppLanguage lang);
QString shortcutsSubtitle(AppLanguage lang);
QString hotkeyTitle(HotkeyAction action, AppLanguage lang);
// The key after the modifiers ("S", "]", ...), as the hotkey registration uses it.
QString hotkeyKey(HotkeyAction action);
// The caps of one row, left to right: the modifiers as Linux names them, then the key.
std::vector<QString> hotkeyCaps(HotkeyAction action);
struct HotkeyRowLook {
    bool dim = false;
    bool warning = false;
};
HotkeyRowLook hotkeyRowLook(HotkeyAction action, bool enabled,
                            const std::set<HotkeyAction>& failures);
QString hotkeyWarning(AppLanguage lang);

// The web link confirmation.
QString webConfirmTitle(AppLanguage lang);
QString webConfirmMessage(const QString& name, AppLanguage lang);
QString notNowTitle(AppLanguage lang);
QString continueTitle(AppLanguage lang);

}  // namespace ovistra::settings
