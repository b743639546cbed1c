/*
 * Supplies the settings window with its rows, titles, colours and switch values, so the widgets
 * only have to lay them out. The lists fix the display order, and texts are resolved for the
 * language passed in, so a language change means asking for them again. Switches go through
 * switchValue() and setSwitch(), which read and write AppState directly and must stay mirror
 * images of each other. Hover handling and the look functions keep no state: the caller stores the
 * hovered row and the animation progress and passes them in.
 */
#include "ui/settings/SettingsModel.h"

#include "common/KeyNames.h"
#include "common/Localized.h"
#include "session/HotkeyManager.h"
#include "ui/kit/Theme.h"

namespace ovistra::settings {

using Page = AppState::SettingsPage;

std::vector<GeneralTab> generalTabs() {
    return {GeneralTab::app, GeneralTab::shortcuts, GeneralTab::remote};
}

QString generalTabTitle(GeneralTab tab, AppLanguage lang) {
    switch (tab) {
        case GeneralTab::app:
            return localized(lang, "General", "ทั่วไป");
        case GeneralTab::shortcuts:
            return localized(lang, "Keyboard Shortcuts", "คีย์ลัด");
        case GeneralTab::remote:
            return QStringLiteral("Remote Screen");
    }
    return {};
}

std::vector<SidebarRow> sidebarRows(AppLanguage l) {
    // Builds a web row: no page, but a path and a second text that names the target. The two texts
    // can differ, as with "Visit Website", where the second is a noun that fits the sentence of
    // webConfirmMessage().
    auto link = [l](const char* en, const char* th, const char* symbol, QColor tint,
                    const char* nameEn, const char* nameTh, const char* path) {
        return SidebarRow{
            localized(l, en, th), QString::fromUtf8(symbol),    tint,
            std::nullopt,         localized(l, nameEn, nameTh), QString::fromUtf8(path)};
    };
    // Listed in display order. A row has either a page or a path, and sidebarRowKey() and
    // sidebarRowLook() tell the two sorts apart by whether a page is set.
    return {
        {localized(l, "General", "ทั่วไป"),
         QStringLiteral("slider.horizontal.3"),
         ui::Theme::accentTeal(),
         Page::general,
         {},
         {}},
        link("User Guide", "คู่มือการใช้งาน", "book.fill", ui::Theme::accentBlue(), "User Guide",
             "คู่มือการใช้งาน", "/guide"),
        link("Visit Website", "เยี่ยมชมเว็บไซต์", "globe", ui::Theme::accentGreen(), "Ovistra website",
             "เว็บไซต์ Ovistra", "/"),
        link("Terms of Use", "ข้อกำหนดการใช้งาน", "doc.text.fill",
             QColor::fromRgbF(0.62f, 0.66f, 0.75f), "Terms of Use", "ข้อกำหนดการใช้งาน",
             "/legal/terms"),
        link("Privacy Policy", "นโยบายความเป็นส่วนตัว", "lock.shield.fill", ui::Theme::accentPink(),
             "Privacy Policy", "นโยบายความเป็นส่วนตัว", "/legal/privacy"),
        {localized(l, "About", "เกี่ยวกับ"),
         QStringLiteral("info.circle.fill"),
         ui::Theme::gold(),
         Page::about,
         {},
         {}},
        {localized(l, "Report a Problem", "แจ้งปัญหา"),
         QStringLiteral("exclamationmark.bubble.fill"),
         QColor::fromRgbF(0.92f, 0.55f, 0.28f),
         Page::report,
         {},
         {}},
    };
}

QString pageTitle(Page page, AppLanguage lang) {
    switch (page) {
        case Page::general:
            return localized(lang, "General", "ทั่วไป");
        case Page::about:
            return localized(lang, "About", "เกี่ยวกับ");
        case Page::report:
            return localized(lang, "Report a Problem", "แจ้งปัญหา");
    }
    return {};
}

QString settingsTitle(AppLanguage lang) {
    return localized(lang, "Settings", "การตั้งค่า");
}

QString backTitle(AppLanguage lang) {
    return localized(lang, "Back", "กลับ");
}

// Entering a row replaces the previous one at once, so the old value is not needed. This works
// together with afterLeave(), which tolerates a late leave event.
std::optional<QString> afterEnter(const std::optional<QString>&, const QString& row) {
    return row;
}

// Gives a row a key that does not depend on the language: the path for a web row, the page's raw
// value otherwise. A new web row therefore needs a path of its own.
QString sidebarRowKey(const SidebarRow& row) {
    if (!row.page) {
        return row.path;
    }
    const std::string_view raw = AppState::rawValue(*row.page);
    // A string_view need not end in a zero, so its length is passed along.
    return QString::fromUtf8(raw.data(), static_cast<int>(raw.size()));
}

// Both inputs are progress values from 0 to 1, so the look can be animated. At rest the title is
// at 0.8; hovering alone gives a fill of 0.06 and a title of 0.95; full selection gives 0.09 and
// 1. Halfway selected and fully hovered, the fill is 0.045 + 0.03 = 0.075.
SidebarRowLook sidebarRowLook(const SidebarRow& row, double selected, double hovered) {
    // A web row opens no page, so it cannot look selected even if the caller passes a value.
    const double sel = row.page ? selected : 0.0;
    // Hover fades out as the selection grows, so the two do not add up to something brighter than
    // a selected row.
    const double hoverOnly = hovered * (1.0 - sel);
    const QColor white = Qt::white;
    SidebarRowLook look;
    look.fill = ui::at(white, 0.09 * sel + 0.06 * hoverOnly);
    // Web rows get no outline, not even under the pointer; their hover shows in the fill and the
    // title.
    look.outline =
        row.page ? ui::at(row.tint, 0.45 * sel + 0.25 * hoverOnly) : QColor(Qt::transparent);
    look.titleOpacity = sel + (1.0 - sel) * (0.8 + 0.15 * hovered);
    return look;
}

GeneralTabLook generalTabLook(double selected, double hovered) {
    const QColor white = Qt::white;
    GeneralTabLook look;
    look.gold = selected;
    // The same fade as in the sidebar: with the pointer on a tab that is a quarter selected, the
    // hover layer is at 0.75.
    look.hoverLayer = hovered * (1.0 - selected);
    // Hover is mixed in first and the selection last, so a fully selected tab ends with a black
    // title on its gold face, hovered or not.
    look.title = ui::mix(ui::mix(ui::at(white, 0.78), white, hovered), Qt::black, selected);
    return look;
}

// Clears the hover only if the row left is still the current one. When the pointer moves from A to
// B and the enter event for B arrives first, the later leave of A must not wipe out B.
std::optional<QString> afterLeave(const std::optional<QString>& hovered, const QString& row) {
    if (hovered == row) {
        return std::nullopt;
    }
    return hovered;
}

// Rows in display order. Language is the one row without a subtitle, and it is a choice of
// language, not a switch.
std::vector<AppSettingRow> appSettingRows(AppLanguage l) {
    using S = AppSetting;
    return {
        {S::language, QStringLiteral("globe"), ui::Theme::accentTeal(),
         localized(l, "Language", "ภาษา"), std::nullopt},
        {S::pinOnTop, QStringLiteral("pin.fill"), ui::Theme::gold(),
         localized(l, "Pin on top", "แสดงแอปบนสุดของหน้าจอเสมอ"),
         localized(l, "Keep the panel above other apps", "ให้แผงควบคุมอยู่เหนือแอปอื่นเสมอ")},
        {S::autoStart, QStringLiteral("play.circle.fill"), ui::Theme::accentGreen(),
         localized(l, "Auto-Start", "เริ่มอัตโนมัติ"),
         localized(
             l,
             "Start converting automatically when AR/XR glasses are connected (normal mode only)",
             "เริ่มแปลงภาพโดยอัตโนมัติเมื่อเชื่อมต่อแว่น AR/XR (เฉพาะโหมดปกติ)")},
        {S::monitor, QStringLiteral("gauge.with.dots.needle.67percent"), ui::Theme::purple(),
         localized(l, "Realtime monitor", "มอนิเตอร์แบบเรียลไทม์"),
         localized(l, "Live fps / resolution strip on the panel",
                   "แถบแสดง fps / ความละเอียดสดบนแผงควบคุม")},
        {S::guideDialog, QStringLiteral("sparkles.rectangle.stack"), ui::Theme::accentPink(),
         localized(l, "Guide Dialog", "หน้าต่างแนะนำ"),
         localized(l, "A panel that shows tips for adjusting settings in advanced mode",
                   "แผงที่แสดงคำแนะนำในการปรับค่าในโหมดขั้นสูง")},
        {S::launchReminder, QStringLiteral("eyeglasses"), ui::Theme::accentBlue(),
         localized(l, "3D reminder at launch", "เตือนเปิดโหมด 3D เมื่อเปิดแอป"),
         localized(l, "Show the enable-3D reminder when the app opens",
                   "แสดงคำเตือนให้เปิดโหมด 3D เมื่อเปิดแอป")},
    };
}

// Language has no on/off value and reports false.
bool switchValue(const AppState& s, AppSetting setting) {
    switch (setting) {
        case AppSetting::language:
            return false;
        case AppSetting::pinOnTop:
            return s.pinOnTop();
        case AppSetting::autoStart:
            return s.autoStartEnabled();
        case AppSetting::monitor:
            return s.monitorEnabled();
        case AppSetting::guideDialog:
            return s.guideDialogEnabled();
        case AppSetting::launchReminder:
            // The state stores the suppression while the row offers the reminder, so the value is
            // inverted here and again in setSwitch(). Dropping one of the two inversions would
            // make the switch jump back.
            return !s.launchReminderSuppressed();
    }
    return false;
}

void setSwitch(AppState& s, AppSetting setting, bool on) {
    switch (setting) {
        case AppSetting::language:
            // Ignored, since the language is not set through a switch.
            break;
        case AppSetting::pinOnTop:
            s.setPinOnTop(on);
            break;
        case AppSetting::autoStart:
            s.setAutoStartEnabled(on);
            break;
        case AppSetting::monitor:
            s.setMonitorEnabled(on);
            break;
        case AppSetting::guideDialog:
            s.setGuideDialogEnabled(on);
            break;
        case AppSetting::launchReminder:
            s.setLaunchReminderSuppressed(!on);
            break;
    }
}

QString shortcutsTitle(AppLanguage lang) {
    return localized(lang, "Keyboard Shortcuts", "คีย์ลัด");
}

QString shortcutsSubtitle(AppLanguage lang) {
    return localized(lang, "Control the app from any window", "ควบคุมแอปได้จากทุกหน้าต่าง");
}

// The amounts 0.5 and 1.0 are written into the texts, so a different depth step or reset value for
// the hotkeys has to be changed here in both languages as well.
QString hotkeyTitle(HotkeyAction a, AppLanguage l) {
    switch (a) {
        case HotkeyAction::startStop:
            return localized(l, "Start / Stop 3D conversion", "เริ่ม / หยุดการแปลง 3D");
        case HotkeyAction::depthUp:
            return localized(l, "Increase depth by 0.5", "เพิ่มความลึกทีละ 0.5");
        case HotkeyAction::depthDown:
            return localized(l, "Decrease depth by 0.5", "ลดความลึกทีละ 0.5");
        case HotkeyAction::depthReset:
            return localized(l, "Reset depth to 1.0", "รีเซ็ตความลึกเป็น 1.0");
        case HotkeyAction::pinOnTop:
            return localized(l, "Pin on top", "แสดงแอปบนสุดของหน้าจอเสมอ");
        case HotkeyAction::showWindow:
            return localized(l, "Show the Ovistra window", "แสดงหน้าต่าง Ovistra");
    }
    return {};
}

QString hotkeyKey(HotkeyAction a) {
    return QString::fromStdString(HotkeyManager::keyLabel(a));
}

// One cap per modifier, in the order of kHotkeyModifiers, then the key of the action: with two
// modifiers the result has three entries. The modifiers are the same for all actions.
std::vector<QString> hotkeyCaps(HotkeyAction a) {
    std::vector<QString> caps;
    caps.reserve(keys::kHotkeyModifiers.size() + 1);
    for (std::string_view m : keys::kHotkeyModifiers) {
        caps.push_back(QString::fromUtf8(m.data(), static_cast<int>(m.size())));
    }
    caps.push_back(hotkeyKey(a));
    return caps;
}

HotkeyRowLook hotkeyRowLook(HotkeyAction a, bool enabled, const std::set<HotkeyAction>& failures) {
    const bool failed = failures.contains(a);
    // The first value is true when the hotkey cannot be used, for either reason; the second marks
    // a failure that matters now. Enabled and failed gives true, true; disabled and failed gives
    // true, false, because a conflict is of no interest while hotkeys are off.
    return {!enabled || failed, failed && enabled};
}

QString hotkeyWarning(AppLanguage l) {
    return localized(l, "Not available \u2014 another app already uses this shortcut",
                     "ใช้ไม่ได้ \u2014 มีแอปอื่นใช้คีย์ลัดนี้อยู่แล้ว");
}

QString webConfirmTitle(AppLanguage l) {
    return localized(l, "Continue to the website?", "ไปยังเว็บไซต์หรือไม่?");
}

// The name is inserted unchanged, so it must already be in language `l`. In English it follows
// "The ", as in "The User Guide will open in your default browser."; the Thai sentence begins with
// the name and has no article.
QString webConfirmMessage(const QString& name, AppLanguage l) {
    if (l == AppLanguage::th) {
        return name + QString::fromUtf8(" จะเปิดในเบราว์เซอร์เริ่มต้นของคุณ");
    }
    return QStringLiteral("The ") + name + QStringLiteral(" will open in your default browser.");
}

QString notNowTitle(AppLanguage l) {
    return localized(l, "Not now", "ไม่ใช่ตอนนี้");
}

QString continueTitle(AppLanguage l) {
    return localized(l, "Continue", "ดำเนินการต่อ");
}

}  // namespace ovistra::settings
