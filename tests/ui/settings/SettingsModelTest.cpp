/*
 * Checks the data and rules behind the settings view: the sidebar rows and their hover, the
 * switches of the application tab, the shortcuts list and the question asked before a web page
 * opens. Most of these functions take a language and return text or small structs, which are
 * compared with tables. The switches are the exception: they are written through a real AppState
 * from a fixture, then read back from the property, from the row's own getter and from the
 * settings store.
 */
#include <gtest/gtest.h>

#include "ui/panel/CardTestSupport.h"
#include "ui/panel/PanelTestSupport.h"
#include "ui/settings/SettingsModel.h"

namespace ovistra::settings {
namespace {

using Page = AppState::SettingsPage;

TEST(SettingsSidebar, RowsPagesAndLinksInBothLanguages) {
    // A row either opens a page or leads to a web link. Page rows leave the link name and path
    // empty, and link rows have no page.
    struct Row {
        const char* en;
        const char* th;
        const char* symbol;
        std::optional<Page> page;
        const char* nameEn;
        const char* nameTh;
        const char* path;
    };
    const Row rows[] = {
        {"General", "ทั่วไป", "slider.horizontal.3", Page::general, "", "", ""},
        {"User Guide", "คู่มือการใช้งาน", "book.fill", std::nullopt, "User Guide", "คู่มือการใช้งาน",
         "/guide"},
        {"Visit Website", "เยี่ยมชมเว็บไซต์", "globe", std::nullopt, "Ovistra website",
         "เว็บไซต์ Ovistra", "/"},
        {"Terms of Use", "ข้อกำหนดการใช้งาน", "doc.text.fill", std::nullopt, "Terms of Use",
         "ข้อกำหนดการใช้งาน", "/legal/terms"},
        {"Privacy Policy", "นโยบายความเป็นส่วนตัว", "lock.shield.fill", std::nullopt, "Privacy Policy",
         "นโยบายความเป็นส่วนตัว", "/legal/privacy"},
        {"About", "เกี่ยวกับ", "info.circle.fill", Page::about, "", "", ""},
        {"Report a Problem", "แจ้งปัญหา", "exclamationmark.bubble.fill", Page::report, "", "", ""},
    };
    for (AppLanguage l : {AppLanguage::en, AppLanguage::th}) {
        const auto got = sidebarRows(l);
        // A wrong number of rows ends the test here, before the loop indexes the table with the
        // rows' positions.
        ASSERT_EQ(got.size(), std::size(rows));
        for (std::size_t i = 0; i < got.size(); ++i) {
            const Row& r = rows[i];
            const bool en = l == AppLanguage::en;
            EXPECT_EQ(got[i].title, QString::fromUtf8(en ? r.en : r.th));
            EXPECT_EQ(got[i].symbol, r.symbol);
            EXPECT_EQ(got[i].page, r.page);
            EXPECT_EQ(got[i].linkName, QString::fromUtf8(en ? r.nameEn : r.nameTh));
            EXPECT_EQ(got[i].path, r.path);
        }
    }
    // Compared as a whole list, because the order is the order of the tabs.
    EXPECT_EQ(generalTabs(), (std::vector<GeneralTab>{GeneralTab::app, GeneralTab::shortcuts,
                                                      GeneralTab::remote}));
    EXPECT_EQ(generalTabTitle(GeneralTab::shortcuts, AppLanguage::en), "Keyboard Shortcuts");
    EXPECT_NE(generalTabTitle(GeneralTab::shortcuts, AppLanguage::th), "Keyboard Shortcuts");
    // The third tab's title is the feature's name in both languages.
    EXPECT_EQ(generalTabTitle(GeneralTab::remote, AppLanguage::en), "Remote Screen");
    EXPECT_EQ(generalTabTitle(GeneralTab::remote, AppLanguage::th), "Remote Screen");
}

TEST(SettingsSidebar, LateLeaveKeepsTheNextRowHovered) {
    // The pointer can enter a row before the leave of the previous one is reported. A leave
    // therefore clears the hover only when it names the row now hovered: leaving "General" changes
    // nothing while "User Guide" is hovered, and leaving "User Guide" clears it.
    std::optional<QString> h;
    h = afterEnter(h, "General");
    h = afterEnter(h, "User Guide");
    h = afterLeave(h, "General");
    EXPECT_EQ(h, QString("User Guide"));
    h = afterLeave(h, "User Guide");
    EXPECT_EQ(h, std::nullopt);
}

// Each switch of the application tab, bound to its property and stored under its key.
TEST(AppSettingsTab, RowsBindToTheirPropertiesAndKeys) {
    struct Case {
        AppSetting setting;
        const char* title;
        const char* storeKey;  // "" when the value is not stored
        std::function<bool(const AppState&)> property;
    };
    // The reminder is stored the other way round: its switch is on when launchReminderSuppressed
    // is false. Both its getter here and the stored value below are negated for that reason.
    const Case cases[] = {
        {AppSetting::pinOnTop, "Pin on top", "", [](const AppState& s) { return s.pinOnTop(); }},
        {AppSetting::autoStart, "Auto-Start", "autoStartEnabled",
         [](const AppState& s) { return s.autoStartEnabled(); }},
        {AppSetting::monitor, "Realtime monitor", "monitorEnabled",
         [](const AppState& s) { return s.monitorEnabled(); }},
        {AppSetting::guideDialog, "Guide Dialog", "guideDialogEnabled",
         [](const AppState& s) { return s.guideDialogEnabled(); }},
        {AppSetting::launchReminder, "3D reminder at launch", "launchReminderSuppressed",
         [](const AppState& s) { return !s.launchReminderSuppressed(); }},
    };
    const auto rowsEn = appSettingRows(AppLanguage::en);
    const auto rowsTh = appSettingRows(AppLanguage::th);
    // The language row and the five switches of the table. The language row comes first and has no
    // subtitle, so the loop over subtitles starts at 1.
    ASSERT_EQ(rowsEn.size(), 6u);
    EXPECT_EQ(rowsEn[0].setting, AppSetting::language);
    EXPECT_EQ(rowsEn[0].subtitle, std::nullopt);
    for (std::size_t i = 1; i < rowsEn.size(); ++i) {
        EXPECT_TRUE(rowsEn[i].subtitle && rowsTh[i].subtitle);
        EXPECT_NE(rowsEn[i].title, rowsTh[i].title);
        EXPECT_NE(*rowsEn[i].subtitle, *rowsTh[i].subtitle);
    }
    for (const Case& c : cases) {
        // Each switch gets a new state and store, so one setting cannot influence the check of
        // another.
        panel::test::CardFixture f;
        auto row = std::find_if(rowsEn.begin(), rowsEn.end(),
                                [&](auto& r) { return r.setting == c.setting; });
        ASSERT_NE(row, rowsEn.end());
        EXPECT_EQ(row->title, c.title);
        // Both values are worked out before the loop runs, from the value the property has at
        // first. A switch that starts off is thus turned on and then off again: each direction is
        // tested and the setting ends as it began.
        for (bool on : {!c.property(*f.state), c.property(*f.state) ? true : false}) {
            setSwitch(*f.state, c.setting, on);
            EXPECT_EQ(c.property(*f.state), on) << c.title;
            EXPECT_EQ(switchValue(*f.state, c.setting), on) << c.title;
            // Pin on top has an empty key because it is not kept in the store, so the stored value
            // is not looked at for it.
            if (*c.storeKey) {
                const bool stored = f.store.boolValue(c.storeKey).value_or(!on);
                EXPECT_EQ(c.setting == AppSetting::launchReminder ? !stored : stored, on)
                    << c.storeKey;
            }
        }
        f.settle();
    }
}

TEST(ShortcutsTab, TitlesCapsAndFailuresPerAction) {
    struct Row {
        HotkeyAction action;
        const char* title;
        const char* key;
    };
    const Row rows[] = {
        {HotkeyAction::startStop, "Start / Stop 3D conversion", "S"},
        {HotkeyAction::depthUp, "Increase depth by 0.5", "]"},
        {HotkeyAction::depthDown, "Decrease depth by 0.5", "["},
        {HotkeyAction::depthReset, "Reset depth to 1.0", "0"},
        {HotkeyAction::pinOnTop, "Pin on top", "P"},
        {HotkeyAction::showWindow, "Show the Ovistra window", "W"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(hotkeyTitle(r.action, AppLanguage::en), r.title);
        EXPECT_NE(hotkeyTitle(r.action, AppLanguage::th), r.title);
        // The table holds just the last key, since Ctrl and Alt come first in every shortcut.
        EXPECT_EQ(hotkeyCaps(r.action), (std::vector<QString>{"Ctrl", "Alt", r.key}));
    }
    // The set holds the actions whose shortcut could not be registered. A row is dim when
    // shortcuts are off or its own action is in the set, and it carries a warning only when
    // shortcuts are on and its action is in the set.
    const std::set<HotkeyAction> pinTaken{HotkeyAction::pinOnTop};
    EXPECT_EQ(hotkeyRowLook(HotkeyAction::pinOnTop, true, pinTaken).dim, true);
    EXPECT_EQ(hotkeyRowLook(HotkeyAction::pinOnTop, true, pinTaken).warning, true);
    EXPECT_EQ(hotkeyRowLook(HotkeyAction::startStop, true, pinTaken).dim, false);
    EXPECT_EQ(hotkeyRowLook(HotkeyAction::startStop, true, pinTaken).warning, false);
    // Off: every row dim, no warnings.
    EXPECT_EQ(hotkeyRowLook(HotkeyAction::pinOnTop, false, pinTaken).warning, false);
    // Nothing failed in this call, so the row is dim just because shortcuts are off.
    EXPECT_EQ(hotkeyRowLook(HotkeyAction::startStop, false, {}).dim, true);
    EXPECT_EQ(hotkeyWarning(AppLanguage::en),
              QString::fromUtf8("Not available \u2014 another app already uses this shortcut"));
}

TEST(WebConfirm, TextsInBothLanguages) {
    EXPECT_EQ(webConfirmTitle(AppLanguage::en), "Continue to the website?");
    // The name of the link is inserted into the sentence, after "The" in English and at the very
    // start in Thai.
    EXPECT_EQ(webConfirmMessage("User Guide", AppLanguage::en),
              "The User Guide will open in your default browser.");
    const QString th = webConfirmMessage(QString::fromUtf8("คู่มือ"), AppLanguage::th);
    EXPECT_TRUE(th.startsWith(QString::fromUtf8("คู่มือ")));
    // Finding the English article would mean that the English sentence had been used with a Thai
    // name.
    EXPECT_FALSE(th.contains("The "));
    EXPECT_EQ(notNowTitle(AppLanguage::en), "Not now");
    EXPECT_EQ(continueTitle(AppLanguage::en), "Continue");
    EXPECT_NE(continueTitle(AppLanguage::th), "Continue");
}

}  // namespace
}  // namespace ovistra::settings
