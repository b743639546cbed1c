/*
 * Checks the menu as plain data, without any widget. Each call to menuEntries turns the state, the
 * store, the hooks and the website base into a list of entries with titles, flags, children and
 * actions. That list is a snapshot: a test changes the state first and then builds the list again
 * to see the effect. Running an entry's action goes the other way and writes to the state or the
 * store, or calls a hook.
 */
#include <gtest/gtest.h>

#include "session/AppState.h"
#include "ui/menu/MenuModel.h"
#include "ui/panel/CardTestSupport.h"
#include "ui/panel/PanelTestSupport.h"

namespace ovistra::menu {
namespace {

using K = AppStatus::Kind;
// The .test domain is reserved for testing, so the links can never lead to a real site.
const QString kWeb = QStringLiteral("https://ovistra.test");

// Holds a state and a store to build menus from, with hooks that only record what they were asked
// to do. The hooks capture this, so a copied or moved fixture would still record into the old one;
// keep it where it was created.
struct MenuFixture {
    panel::test::CardFixture f;
    std::vector<QUrl> opened;
    int shown = 0;
    int quits = 0;
    MenuHooks hooks{[this](const QUrl& u) { opened.push_back(u); }, [this] { ++shown; },
                    [this] { ++quits; }};

    std::vector<MenuEntry> entries() { return menuEntries(*f.state, f.store, hooks, kWeb); }
    // Returns a copy, because the list it is found in ends with this call. An unknown id throws,
    // which GoogleTest reports as a failure of that test instead of a crash on a null pointer.
    MenuEntry entry(const QString& id) {
        auto all = entries();
        const MenuEntry* e = findEntry(all, id);
        if (!e) throw std::runtime_error("no entry " + id.toStdString());
        return *e;
    }
    std::vector<QString> titles(const QString& id) {
        std::vector<QString> out;
        // The loop binds to a member of the temporary that entry() returns, which keeps the whole
        // entry alive until the loop ends. Going through a function that returns a reference would
        // not do so before C++23.
        for (const MenuEntry& c : entry(id).children) out.push_back(c.title);
        return out;
    }
    // The title of the checked choice of a picker, or "" when none is marked.
    QString checked(const QString& id) {
        // Stops at the first mark, so a second marked choice would go unnoticed here.
        for (const MenuEntry& c : entry(id).children)
            if (c.checked) return c.title;
        return {};
    }
};

// Every status, both languages: the start entry's title and enabled flag, and which submenus
// the active state locks.
struct StatusCase {
    // The expected answer is written out by hand for each kind, so the test does not repeat the
    // rule it checks.
    K kind;
    bool active;
};

class MenuByStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(MenuByStatus, StartEntryAndLocksFollowTheStatus) {
    const StatusCase c = GetParam();
    for (AppLanguage lang : {AppLanguage::en, AppLanguage::th}) {
        // A new fixture for each language, so nothing carries over from the first round.
        MenuFixture m;
        m.f.state->setLanguage(lang);
        m.f.state->setStatus(panel::statusOf(c.kind, QStringLiteral("boom")));
        const MenuEntry start = m.entry("start");
        // Starting and the three waiting kinds for output, source and remote offer "Stop" too, not
        // just running.
        const QString en = c.active ? "Stop   Ctrl+Alt+S" : "Start 3D   Ctrl+Alt+S";
        const QString th = c.active ? QString::fromUtf8("หยุด   Ctrl+Alt+S")
                                    : QString::fromUtf8("เริ่ม 3D   Ctrl+Alt+S");
        EXPECT_EQ(start.title, lang == AppLanguage::en ? en : th);
        // While active the entry is enabled whatever is selected, so a session can be stopped even
        // after its display has gone. Otherwise it needs a complete selection.
        EXPECT_EQ(start.enabled, c.active || m.f.state->selectionReady());
        EXPECT_EQ(m.entry("preset").enabled, !c.active);
        EXPECT_EQ(m.entry("format").enabled, !c.active);
        // Preset and format are locked as whole submenus, but performance is locked choice by
        // choice: the submenu itself stays enabled and can still be opened to read the values.
        for (const MenuEntry& p : m.entry("performance").children) {
            EXPECT_EQ(p.enabled, !c.active) << p.id.toStdString();
        }
        EXPECT_TRUE(m.entry("performance").enabled);
        EXPECT_TRUE(m.entry("image").enabled);
        for (const MenuEntry& i : m.entry("image").children) {
            // Separators are exempt, as their enabled flag means nothing to the user.
            EXPECT_EQ(i.kind == MenuEntry::Kind::separator || i.enabled, true);
        }
        // The status sentence comes first in the list and cannot be chosen.
        const MenuEntry status = m.entries().front();
        EXPECT_EQ(status.kind, MenuEntry::Kind::text);
        EXPECT_FALSE(status.enabled);
    }
}

// A kind added to AppStatus is not tested until it gets a row here, with its active flag.
INSTANTIATE_TEST_SUITE_P(
    AllStatuses, MenuByStatus,
    ::testing::Values(StatusCase{K::error, false}, StatusCase{K::idle, false},
                      StatusCase{K::needsPermission, false}, StatusCase{K::starting, true},
                      StatusCase{K::running, true}, StatusCase{K::waitingOutput, true},
                      StatusCase{K::waitingSource, true}, StatusCase{K::waitingRemote, true},
                      StatusCase{K::needsGlasses3D, false}));

TEST(MenuModel, TitlesInEnglishAndThaiKeepFixedTitlesAndHints) {
    struct Row {
        const char* id;
        const char* en;
        const char* th;
    };
    const Row rows[] = {
        {"preset", "Preset", "พรีเซ็ต"},
        {"source", "Source Display", "จอต้นทาง"},
        {"output", "Output Display (Glasses)", "จอแสดงผล (แว่น)"},
        {"blank", "Blank source screen while converting", "ปิดภาพจอต้นทางขณะแปลง"},
        {"remote", "Remote Screen", "Remote Screen"},
        {"format", "3D Format", "รูปแบบ 3D"},
        {"resolution", "Resolution", "ความละเอียด"},
        {"ratio", "Ratio", "สัดส่วนภาพ"},
        {"image", "3D Image", "ภาพ 3D"},
        {"performance", "Performance", "ประสิทธิภาพ"},
        {"language", "Language", "ภาษา"},
        {"pin", "Pin on top   Ctrl+Alt+P", "แสดงแอปบนสุดของหน้าจอเสมอ   Ctrl+Alt+P"},
        {"guide", "User Guide", "คู่มือการใช้งาน"},
        {"terms", "Terms of Use", "ข้อกำหนดการใช้งาน"},
        {"privacy", "Privacy Policy", "นโยบายความเป็นส่วนตัว"},
        {"website", "Visit Website", "เยี่ยมชมเว็บไซต์"},
        {"open", "Open Ovistra   Ctrl+Alt+W", "เปิด Ovistra   Ctrl+Alt+W"},
        {"quit", "Quit Ovistra", "ออกจาก Ovistra"},
    };
    MenuFixture m;
    // The hint after the three spaces is part of the title, so it has to survive translation as
    // well.
    for (const Row& r : rows) EXPECT_EQ(m.entry(r.id).title, QString::fromUtf8(r.en)) << r.id;
    EXPECT_EQ(m.titles("format"), (std::vector<QString>{"Auto", "Full-SBS", "Half-SBS"}));
    EXPECT_EQ(m.titles("language"), (std::vector<QString>{"English", QString::fromUtf8("ไทย")}));
    EXPECT_EQ(m.titles("preset"),
              (std::vector<QString>{"General", "Still Image", "Movie", "High-Quality Movie"}));
    EXPECT_EQ(m.titles("maxFPS"), (std::vector<QString>{"30", "60", "Unlimited"}));
    m.f.state->setLanguage(AppLanguage::th);
    for (const Row& r : rows) EXPECT_EQ(m.entry(r.id).title, QString::fromUtf8(r.th)) << r.id;
    // Format names and "Natural (1x)" stay in English under Thai, while "Unlimited" is translated.
    EXPECT_EQ(m.titles("format"), (std::vector<QString>{"Auto", "Full-SBS", "Half-SBS"}));
    EXPECT_EQ(m.titles("captureRes"),
              (std::vector<QString>{"Auto", "Native", "1440p", "1080p", "720p", "480p"}));
    EXPECT_EQ(m.titles("depth")[1], "Natural (1x)");
    EXPECT_EQ(m.titles("maxFPS")[2], QString::fromUtf8("ไม่จำกัด"));
    EXPECT_EQ(m.checked("language"), QString::fromUtf8("ไทย"));
    EXPECT_EQ(m.entry("status").title, QString::fromUtf8("พร้อม"));
}

TEST(MenuModel, SourceAndOutputListsKeepBuiltinAndDropTheOwnScreen) {
    // Lends only its hooks; the lists below come from the state and store of f.
    MenuFixture m;
    // A second fixture with a built-in panel that also counts as glasses, plain glasses and the
    // application's own working screen.
    panel::test::CardFixture f([](fakes::FakeDisplayServices& s) {
        // Recognised as glasses by its name, yet the computer's own panel.
        auto& b = s.add("XREAL One", 1920, 1200, 60);
        b.description.isBuiltin = true;
        b.description.isMain = true;
        s.add("XREAL Air 2", 1920, 1080, 60);
        auto& v = s.add("Ovistra Screen", 1920, 1080, 60);
        v.description.vendor = 55792;  // the application's own working screen
    });
    auto entries = menuEntries(*f.state, f.store, m.hooks, kWeb);
    auto names = [&](const char* id) {
        std::vector<QString> out;
        for (const MenuEntry& c : findEntry(entries, id)->children) out.push_back(c.title);
        return out;
    };
    // The built-in panel stays although its name reads as glasses. The other glasses and the
    // application's own screen are dropped.
    EXPECT_EQ(names("source"), (std::vector<QString>{"XREAL One"}));
    f.state->setSourceKey(QString::fromStdString(f.state->displays()[0].persistentKey));
    // The old list does not follow the state, so it is built again after each change. The names
    // lambda holds entries by reference and reads the new one.
    entries = menuEntries(*f.state, f.store, m.hooks, kWeb);
    EXPECT_EQ(names("output"), (std::vector<QString>{"XREAL Air 2"}));
    // With a single pair of glasses the source may also be the output, so it returns to the list,
    // and the remote entry is disabled.
    f.state->setSingleGlassesMode(true);
    entries = menuEntries(*f.state, f.store, m.hooks, kWeb);
    EXPECT_EQ(names("output"), (std::vector<QString>{"XREAL One", "XREAL Air 2"}));
    EXPECT_FALSE(findEntry(entries, "remote")->enabled);
}

TEST(MenuModel, PickersMarkTheBoundValueOrNothing) {
    MenuFixture m;
    EXPECT_EQ(m.checked("depth"), "Natural (1x)");
    // 2.5 lies between choices. No entry is marked, rather than the nearest one.
    m.f.state->setDepthStrengthPercent(2.5);
    EXPECT_EQ(m.checked("depth"), "");
    m.f.state->setOutputKey(std::nullopt);
    // Without an output the resolution picker still marks its first choice. Only the start of that
    // title is checked.
    EXPECT_EQ(m.entry("resolution").children.front().checked, true);
    EXPECT_TRUE(m.entry("resolution").children.front().title.startsWith("Auto"));
    m.f.state->setSourceKey(std::nullopt);
    EXPECT_EQ(m.checked("source"), "");
}

TEST(MenuModel, ChoosingWritesTheState) {
    MenuFixture m;
    // Choices are picked by position: index 3 of depth is 2.0, while index 1 is the natural 1x.
    // Reordering a picker means changing these numbers. The entry is a copy, but its action still
    // writes to the fixture's state.
    m.entry("depth").children[3].action();
    EXPECT_DOUBLE_EQ(m.f.state->depthStrengthPercent(), 2.0);
    const bool swap = m.f.state->swapEyes();
    m.entry("swapEyes").action();
    EXPECT_EQ(m.f.state->swapEyes(), !swap);
    m.entry("format").children[2].action();
    EXPECT_EQ(m.f.state->sbsFormat(), SBSFormat::half);
    m.entry("language").children[1].action();
    EXPECT_EQ(m.f.state->language(), AppLanguage::th);
    m.entry("maxFPS").children[2].action();
    // "Unlimited" is kept as 0, not as a large number.
    EXPECT_EQ(m.f.state->maxFPS(), 0);
    m.entry("remote").action();
    EXPECT_TRUE(m.f.state->remoteScreenMode());
    EXPECT_NE(findEntry(m.entries(), "remoteLine"), nullptr);
    m.f.settle();
}

TEST(MenuModel, RemoteLineOnlyWhileRemoteScreenIsOn) {
    MenuFixture m;
    EXPECT_EQ(findEntry(m.entries(), "remoteLine"), nullptr);
    m.f.state->setRemoteScreenMode(true);
    const MenuEntry line = m.entry("remoteLine");
    // Off and waiting share this sentence, so the title alone does not tell which phase the state
    // is in.
    EXPECT_EQ(line.title, "Remote: waiting for the smartphone");
    EXPECT_FALSE(line.enabled);
    m.f.settle();
}

TEST(MenuModel, PresetIsStoredAndIgnoredWhileActive) {
    MenuFixture m;
    m.entry("preset.highSpeed").action();
    EXPECT_TRUE(m.f.state->movieSync());
    // The store keeps the preset under its identifier, not its translated title, so the choice
    // does not depend on the language.
    EXPECT_EQ(m.f.store.stringValue("ui.scenePreset"), std::optional<std::string>("highSpeed"));
    EXPECT_TRUE(m.entry("preset.highSpeed").checked);
    m.f.state->setStatus(AppStatus::running());
    // Calling the action directly goes past the disabled flag, so the action itself has to refuse
    // while a session is active. The stored preset must still be the earlier one.
    m.entry("preset.general").action();
    EXPECT_EQ(m.f.store.stringValue("ui.scenePreset"), std::optional<std::string>("highSpeed"));
    m.f.state->setStatus(AppStatus::idle());
}

TEST(MenuModel, LinksOpenUnderTheWebsiteAndQuitRunsTheHook) {
    MenuFixture m;
    for (const char* id : {"guide", "terms", "privacy", "website"}) m.entry(id).action();
    EXPECT_EQ(m.opened,
              (std::vector<QUrl>{
                  QUrl("https://ovistra.test/guide"), QUrl("https://ovistra.test/legal/terms"),
                  QUrl("https://ovistra.test/legal/privacy"), QUrl("https://ovistra.test/")}));
    m.entry("open").action();
    m.entry("quit").action();
    EXPECT_EQ(m.shown, 1);
    EXPECT_EQ(m.quits, 1);
    // A base that forms no URL opens nothing.
    auto bad = menuEntries(*m.f.state, m.f.store, m.hooks, QStringLiteral("not a url"));
    findEntry(bad, "guide")->action();
    EXPECT_EQ(m.opened.size(), 4u);
    EXPECT_TRUE(webPageUrl(QStringLiteral(""), QStringLiteral("/")).isEmpty());
}

}  // namespace
}  // namespace ovistra::menu
