#include <gtest/gtest.h>
#include <malloc.h>

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "displays/DisplayManager.h"
#include "session/AppState.h"
#include "support/ScriptedDisplays.h"
#include "support/TestSupport.h"
#include "ui/menu/TrayMenu.h"
#include "ui/panel/CardTestSupport.h"

namespace ovistra::menu {
namespace {

const QString kWeb = QStringLiteral("https://ovistra.test");

struct TrayFixture {
    panel::test::CardFixture f;
    MenuHooks hooks{[](const QUrl&) {}, [] {}, [] {}};
    TrayMenu tray{*f.state, f.store, hooks, kWeb};

    std::vector<MenuEntry> model() { return menuEntries(*f.state, f.store, hooks, kWeb); }
    // Everything the menu holds once deletions put off to the event loop have run.
    qsizetype objects() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return tray.menu()->findChildren<QObject*>().size();
    }
    QAction* action(const char* id) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return tray.menu()->findChild<QAction*>(id);
    }
};

// The menu shows the model as it is now: the same entries in the same order, with their titles,
// flags and submenus.
void expectShows(const QMenu* menu, const std::vector<MenuEntry>& entries) {
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(static_cast<std::size_t>(actions.size()), entries.size())
        << menu->objectName().toStdString();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry& e = entries[i];
        const QAction* a = actions[static_cast<qsizetype>(i)];
        SCOPED_TRACE(menu->objectName().toStdString() + " #" + std::to_string(i) + " " +
                     e.id.toStdString());
        if (e.kind == MenuEntry::Kind::separator) {
            EXPECT_TRUE(a->isSeparator());
            continue;
        }
        EXPECT_EQ(a->objectName(), e.id);
        EXPECT_EQ(a->text(), menuText(e.title));
        if (e.kind == MenuEntry::Kind::submenu) {
            const QMenu* sub = a->menu<QMenu*>();
            ASSERT_NE(sub, nullptr);
            EXPECT_EQ(sub->isEnabled(), e.enabled);
            expectShows(sub, e.children);
            continue;
        }
        EXPECT_EQ(a->menu<QMenu*>(), nullptr);
        EXPECT_EQ(a->isEnabled(), e.enabled);
        EXPECT_EQ(a->isCheckable(), e.checkable);
        EXPECT_EQ(a->isChecked(), e.checked);
    }
}

// One kind of change a user makes, back and forth: `n` even and odd give the two sides.
struct Change {
    const char* name;
    std::function<void(panel::test::CardFixture&, int n)> make;
};

const Change kChanges[] = {
    {"Language", [](panel::test::CardFixture& f,
                    int n) { f.state->setLanguage(n % 2 ? AppLanguage::th : AppLanguage::en); }},
    {"Depth", [](panel::test::CardFixture& f,
                 int n) { f.state->setDepthStrengthPercent(n % 2 ? 2.0 : 1.0); }},
    {"Preset",
     [](panel::test::CardFixture& f, int n) {
         f.state->applyPreset(n % 2 ? ScenePreset::still : ScenePreset::motion);
     }},
    // An entry under "Remote Screen" comes and goes.
    {"RemoteScreen",
     [](panel::test::CardFixture& f, int n) { f.state->setRemoteScreenMode(n % 2 != 0); }},
    // The display pickers gain and lose a choice.
    {"DisplayPlugged",
     [](panel::test::CardFixture& f, int n) {
         if (n % 2) {
             test::addMonitor(*f.displays);
         } else {
             f.displays->remove(f.displays->displays.back().description.id);
         }
         f.displays->fireReconfiguration(3);
         f.clock.advance(DisplayManager::kSettle);
         f.settle();
     }},
};

void PrintTo(const Change& c, std::ostream* os) {
    *os << c.name;
}

class TrayMenuChanges : public ::testing::TestWithParam<Change> {};

// Every published change rebuilt the menu, and the submenus of each rebuild stayed behind as
// children of the menu until the exit: 100 changes left 100 copies of every submenu, their
// actions and connections, about 100 KB a change. The menu now holds as much after 100 changes
// as after the first ones, shows what the model says after each, and the heap does not grow
// with it.
TEST_P(TrayMenuChanges, TheMenuHoldsAsMuchAfterAHundredChangesAsAfterTheFirst) {
    const Change& change = GetParam();
    TrayFixture t;
    // The first changes fill what stays filled (Qt's caches, the log's buffers).
    // Each change is followed by the turn of the event loop that rebuilds the menu. The fake
    // store's record of writes is the test's own growth.
    const auto make = [&](int n) {
        change.make(t.f, n);
        t.f.settle();
        t.f.store.clearWrites();
    };
    for (int n = 1; n <= 20; ++n) {
        make(n);
    }
    const qsizetype objects = t.objects();
    const std::size_t heap = mallinfo2().uordblks;
    for (int n = 21; n <= 120; ++n) {
        make(n);
        if (n > 118) {
            expectShows(t.tray.menu(), t.model());
        }
    }
    EXPECT_EQ(t.objects(), objects);
    const std::size_t grown = mallinfo2().uordblks - std::min(heap, mallinfo2().uordblks);
    // 2 KB a change at most, the bound that holds for the whole application.
    EXPECT_LE(grown, std::size_t{100 * 2048}) << grown / 100 << " bytes a change";
    t.f.settle();
}

INSTANTIATE_TEST_SUITE_P(Kinds, TrayMenuChanges, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// An entry that stays keeps its action, whose trigger runs what the entry means now; an entry
// that comes is placed where the model puts it, and one that goes takes nothing else with it.
TEST(TrayMenu, EntriesThatStayKeepTheirActionsAndRunTheCurrentCommand) {
    TrayFixture t;
    QAction* deep = t.action("depth.3");
    QAction* quit = t.action("quit");
    QAction* remote = t.action("remote");
    ASSERT_NE(deep, nullptr);
    ASSERT_NE(quit, nullptr);
    ASSERT_NE(remote, nullptr);

    t.f.state->setLanguage(AppLanguage::th);
    t.f.state->setDepthStrengthPercent(3.0);
    t.tray.rebuild();
    EXPECT_EQ(t.action("depth.3"), deep);
    EXPECT_EQ(t.action("quit"), quit);
    EXPECT_EQ(quit->text(), QString::fromUtf8("ออกจาก Ovistra"));
    EXPECT_FALSE(deep->isChecked());
    deep->trigger();
    EXPECT_DOUBLE_EQ(t.f.state->depthStrengthPercent(), 2.0);
    t.tray.rebuild();
    EXPECT_TRUE(deep->isChecked());

    remote->trigger();
    ASSERT_TRUE(t.f.state->remoteScreenMode());
    t.tray.rebuild();
    const QList<QAction*> shown = t.tray.menu()->actions();
    const qsizetype at = shown.indexOf(remote);
    ASSERT_GE(at, 0);
    ASSERT_LT(at + 1, shown.size());
    EXPECT_EQ(shown[at + 1]->objectName(), QStringLiteral("remoteLine"));
    expectShows(t.tray.menu(), t.model());

    remote->trigger();
    t.tray.rebuild();
    EXPECT_EQ(t.action("remoteLine"), nullptr);
    EXPECT_EQ(t.action("quit"), quit);
    EXPECT_EQ(t.action("depth.3"), deep);
    expectShows(t.tray.menu(), t.model());
    t.f.settle();
}

// What the menu shows of each entry, submenus included, in order: "id title enabled checkable
// checked".
void listEntries(const std::vector<MenuEntry>& entries, std::vector<std::string>& out) {
    for (const MenuEntry& e : entries) {
        out.push_back(e.id.toStdString() + " " + e.title.toStdString() + " " +
                      std::to_string(e.enabled) + std::to_string(e.checkable) +
                      std::to_string(e.checked));
        listEntries(e.children, out);
    }
}

std::vector<std::string> listEntries(const std::vector<MenuEntry>& entries) {
    std::vector<std::string> out;
    listEntries(entries, out);
    return out;
}

// Every enabled checkable action of the menu, submenus included: the entries of the pickers
// ("<picker>.<choice>") or the toggles.
void checkables(const QMenu* menu, bool inPicker, std::vector<QString>& out) {
    for (const QAction* a : menu->actions()) {
        if (const QMenu* sub = a->menu<QMenu*>()) {
            checkables(sub, inPicker, out);
        } else if (a->isCheckable() && a->isEnabled() &&
                   a->objectName().contains(QLatin1Char('.')) == inPicker) {
            out.push_back(a->objectName());
        }
    }
}

// A checkable action turns its mark over when it is triggered; choosing what a picker already
// has chosen changes no state, so nothing used to bring the mark back: reopened, the picker
// showed no entry marked. After every command the menu shows the state as it is.
TEST(TrayMenu, ChoosingTheChosenEntryOfAPickerKeepsItsMarkAndChangesNothing) {
    TrayFixture t;
    std::vector<QString> pickerEntries;
    checkables(t.tray.menu(), true, pickerEntries);
    int chosen = 0;
    for (const QString& id : pickerEntries) {
        QAction* a = t.action(id.toUtf8().constData());
        ASSERT_NE(a, nullptr) << id.toStdString();
        if (!a->isChecked()) {
            continue;
        }
        SCOPED_TRACE(id.toStdString());
        ++chosen;
        const std::vector<std::string> before = listEntries(t.model());
        a->trigger();
        t.f.settle();
        EXPECT_TRUE(
            test::processEventsUntil([&] { return a->isChecked(); }, std::chrono::seconds(5)));
        // A preset, chosen again, applies itself again: what it sets and does not compare
        // (convergence, smoothing and their automatic switches) goes back to its values.
        if (!id.startsWith(QStringLiteral("preset."))) {
            const std::vector<std::string> after = listEntries(t.model());
            for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
                EXPECT_EQ(after[i], before[i]);
            }
            EXPECT_EQ(after.size(), before.size());
        }
        expectShows(t.tray.menu(), t.model());
    }
    // Language, preset, source, output, format, resolution, ratio, depth, convergence, smoothing,
    // performance mode, max FPS, capture resolution: each has its choice marked.
    EXPECT_GE(chosen, 10);
}

// The toggles follow the state both ways, without a rebuild asked for by the caller.
TEST(TrayMenu, EveryToggleShowsTheStateAfterItsCommand) {
    TrayFixture t;
    std::vector<QString> toggles;
    checkables(t.tray.menu(), false, toggles);
    EXPECT_GE(toggles.size(), std::size_t{5});
    for (const QString& id : toggles) {
        SCOPED_TRACE(id.toStdString());
        for (int turn = 0; turn < 2; ++turn) {
            QAction* a = t.action(id.toUtf8().constData());
            if (a == nullptr || !a->isEnabled()) {
                break;
            }
            a->trigger();
            t.f.settle();
            QCoreApplication::processEvents();
            const std::vector<MenuEntry> model = t.model();
            const MenuEntry* e = findEntry(model, id);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(a->isChecked(), e->checked) << "turn " << turn;
            expectShows(t.tray.menu(), model);
        }
    }
}

}  // namespace
}  // namespace ovistra::menu
