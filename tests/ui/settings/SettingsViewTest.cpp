/*
 * Drives a real SettingsView on a test panel with simulated clicks and checks it three ways: by
 * widgets found under their object names, by the shared state, and by grabbed pixels. The fixture
 * builds the view over the state in its CardFixture and catches each address the view wants opened
 * in a list. A test acts through click() or changes the state directly, lets settle() run the
 * resulting rebuilds, and then looks widgets up afresh, since a rebuild replaces them. Tests of
 * movement put an AnimationClock in place before calling make() again, and step it to the middle
 * and the end of an animation. One test needs no view and checks the look functions with plain
 * numbers.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include "support/AnimationClock.h"
#include "support/TestSupport.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/ThemedSwitch.h"
#include "ui/kit/Transition.h"
#include "ui/kit/Typography.h"
#include "ui/panel/CardTestSupport.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/WebConfirmWindow.h"

namespace ovistra::settings {
namespace {

using namespace std::chrono_literals;

const QString kWeb = QStringLiteral("https://ovistra.test");

struct SettingsViewFixture : ::testing::Test {
    static void SetUpTestSuite() {
        ui::loadBundledFonts();
        ui::installApplicationFont();
        // With animations off, the ordinary tests find the end values right after settle(). Tests
        // that need values midway create an AnimationClock first.
        ui::EasedProgress::setAnimationsEnabled(false);
    }
    void SetUp() override { make(); }
    void TearDown() override {
        // The dialog is reached through a static function and not through the view, so it has to
        // be dismissed separately. The pointer is null in tests that opened no link.
        if (auto* w = WebConfirmWindow::window()) w->dismiss();
        window.reset();
        QCoreApplication::processEvents();
    }
    void make() {
        // The old view goes before the new one is built, so two views do not follow the same state
        // at once. Whatever the new view still shows after this must have come from the state.
        window.reset();
        // Addresses land in the list instead of a browser, so a test can compare exactly what was
        // opened and in which order.
        view = new SettingsView(*f.state, kWeb, [this](const QUrl& u) { opened.push_back(u); });
        window = panel::test::showOnPanel(view);
        settle();
    }
    void settle() {
        // One round is not enough when handling an event posts another or schedules a deletion;
        // three rounds let such short chains run out.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            // Replaced contents go now, so lookups find only what is on screen.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        f.settle();
    }
    // Throws instead of returning null, so callers can use the result unchecked and a missing
    // widget fails the test with its name. The pointer holds only until the next rebuild; look the
    // widget up again after a click or a state change.
    template <typename T = QAbstractButton>
    T* find(const QString& name) {
        T* w = view->findChild<T*>(name);
        if (!w) throw std::runtime_error("no widget " + name.toStdString());
        return w;
    }
    void click(const QString& name) {
        QTest::mouseClick(find(name), Qt::LeftButton);
        settle();
    }
    QStringList texts(const QString& objectName) {
        QStringList out;
        // Visibility is asked relative to the view, so labels hidden inside it are skipped while
        // the state of the window around it does not matter.
        for (QLabel* l : view->findChildren<QLabel*>(objectName))
            if (l->isVisibleTo(view)) out << l->text();
        return out;
    }
    QImage shot(const std::string& name) {
        // Pending rebuilds are finished first so the picture shows the current contents. The
        // picture is saved for people to look at; it is not compared with a stored one.
        settle();
        const QImage img = view->grab().toImage();
        const auto dir = test::outputDir() / "settings";
        std::filesystem::create_directories(dir);
        img.save(QString::fromStdString((dir / (name + ".png")).string()));
        return img;
    }

    // Declared before the window so that it is destroyed after it: the view inside the window was
    // built on this fixture's state.
    panel::test::CardFixture f;
    std::unique_ptr<QWidget> window;
    // Not owned here. It is valid while the window from the same make() lives, and make() replaces
    // both together.
    SettingsView* view = nullptr;
    std::vector<QUrl> opened;
};

TEST_F(SettingsViewFixture, OpensOnGeneralWithTheGeneralTabAndKeepsThePageNotTheTab) {
    EXPECT_EQ(view->size(), QSize(797, 600));
    EXPECT_EQ(view->generalTab(), GeneralTab::app);
    EXPECT_EQ(texts("settingsPageHeader"), QStringList{"General"});
    auto* generalRow = find("sidebarRow:general");
    EXPECT_TRUE(static_cast<QAbstractButton*>(generalRow)->isVisible());
    click("tab:shortcuts");
    EXPECT_EQ(view->generalTab(), GeneralTab::shortcuts);
    EXPECT_EQ(texts("hotkeyTitle").size(), 6);
    // Back only has to clear the flag in the state. The make() below builds a view whatever that
    // flag says, which stands for opening the settings again: the Shortcuts tab chosen above must
    // be forgotten.
    click("settingsBack");
    EXPECT_FALSE(f.state->showSettings());
    make();
    EXPECT_EQ(view->generalTab(), GeneralTab::app);
    EXPECT_EQ(texts("settingTitle").size(), 6);
}

TEST_F(SettingsViewFixture, AppTabSwitchesWriteTheStateAndFollowIt) {
    // Read first, so the check is that the click flips the value, whatever the default is.
    const bool monitor = f.state->monitorEnabled();
    // A switch's object name ends in the number of its AppSetting value, so the lookup does not
    // depend on the language shown.
    click(QStringLiteral("switch:%1").arg(static_cast<int>(AppSetting::monitor)));
    EXPECT_EQ(f.state->monitorEnabled(), !monitor);
    click(QStringLiteral("switch:%1").arg(static_cast<int>(AppSetting::launchReminder)));
    EXPECT_TRUE(f.state->launchReminderSuppressed());
    // A change made elsewhere shows at once.
    f.state->setAutoStartEnabled(true);
    settle();
    EXPECT_TRUE(find(QStringLiteral("switch:%1").arg(static_cast<int>(AppSetting::autoStart)))
                    ->isChecked());
    shot("general-app-en");
    click(QString::fromUtf8("language:ไทย"));
    EXPECT_EQ(f.state->language(), AppLanguage::th);
    EXPECT_EQ(texts("settingsPageHeader"), QStringList{QString::fromUtf8("ทั่วไป")});
    EXPECT_TRUE(texts("settingTitle").contains(QString::fromUtf8("เริ่มอัตโนมัติ")));
    // Language buttons are named by the language's own name, so the English one is still found
    // under "English" while the page is in Thai.
    EXPECT_TRUE(find(QStringLiteral("language:English"))->isVisible());
    shot("general-app-th");
}

TEST_F(SettingsViewFixture, ShortcutsTabShowsFailuresPerActionAndDimsWhenOff) {
    click("tab:shortcuts");
    // Just one action fails, so the checks below can tell a warning per action from a general one:
    // there must be a single warning, and it must sit inside this action's row.
    f.state->setHotkeyFailures({HotkeyAction::pinOnTop});
    settle();
    EXPECT_EQ(texts("hotkeyWarning").size(), 1);
    auto* pinRow = view->findChild<QWidget*>("hotkeyRow:pinOnTop");
    ASSERT_NE(pinRow, nullptr);
    EXPECT_NE(pinRow->findChild<QLabel*>("hotkeyWarning"), nullptr);
    EXPECT_NE(view->findChild<QWidget*>("keycap:Ctrl"), nullptr);
    EXPECT_NE(view->findChild<QWidget*>("keycap:Alt"), nullptr);
    shot("shortcuts-en");
    f.state->setLanguage(AppLanguage::th);
    settle();
    EXPECT_EQ(texts("hotkeyWarning").size(), 1);
    // Comparing against the English sentence shows that the warning was rebuilt in the new
    // language, without tying the test to the Thai wording.
    EXPECT_NE(texts("hotkeyWarning").front(),
              "Not available \u2014 another app already uses this shortcut");
    EXPECT_NE(view->findChild<QWidget*>("keycap:Ctrl"), nullptr);
    shot("shortcuts-th");
    click("switch:hotkeys");
    EXPECT_FALSE(f.state->hotkeysEnabled());
    // The failure set above was not cleared; switching the hotkeys off is what removes the
    // warning.
    EXPECT_EQ(texts("hotkeyWarning").size(), 0);
}

TEST_F(SettingsViewFixture, LinksGoThroughTheConfirmation) {
    // What ties a sidebar row to its link: the row's object name, the name the dialog's message
    // must contain, and the full address that must be opened.
    struct Link {
        const char* row;
        const char* name;
        const char* url;
    };
    const Link links[] = {
        {"sidebarRow:/guide", "User Guide", "https://ovistra.test/guide"},
        {"sidebarRow:/", "Ovistra website", "https://ovistra.test/"},
        {"sidebarRow:/legal/terms", "Terms of Use", "https://ovistra.test/legal/terms"},
        {"sidebarRow:/legal/privacy", "Privacy Policy", "https://ovistra.test/legal/privacy"},
    };
    DialogWindow* first = nullptr;
    for (const Link& l : links) {
        // Emptied for each link, so the comparison at the end of the pass proves exactly one
        // address was opened, and not one left from the pass before.
        opened.clear();
        click(l.row);
        DialogWindow* w = WebConfirmWindow::window();
        ASSERT_NE(w, nullptr);
        if (!first) first = w;
        EXPECT_EQ(w, first);  // one window, reused
        EXPECT_TRUE(w->isVisible());
        auto* message = w->content()->findChild<QLabel*>("webConfirmMessage");
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(),
                  QStringLiteral("The %1 will open in your default browser.").arg(l.name));
        // Showing the dialog must not open anything; the address may arrive only after Continue is
        // clicked.
        EXPECT_TRUE(opened.empty());
        QTest::mouseClick(w->content()->findChild<QAbstractButton*>("webConfirmContinue"),
                          Qt::LeftButton);
        settle();
        // The dialog is hidden and not destroyed, which is why the pointer can still be used here
        // and compared in the next pass.
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(opened, (std::vector<QUrl>{QUrl(l.url)}));
    }
    // "Not now" and the close button open nothing; a second opening drops the first continuation.
    opened.clear();
    click("sidebarRow:/guide");
    QTest::mouseClick(
        WebConfirmWindow::window()->content()->findChild<QAbstractButton*>("webConfirmNotNow"),
        Qt::LeftButton);
    click("sidebarRow:/guide");
    WebConfirmWindow::window()->close();
    settle();
    click("sidebarRow:/guide");
    click("sidebarRow:/legal/terms");
    QTest::mouseClick(
        WebConfirmWindow::window()->content()->findChild<QAbstractButton*>("webConfirmContinue"),
        Qt::LeftButton);
    settle();
    // One comparison covers all the cases above, as the list was last emptied before them: an
    // address let through by "Not now", by closing, or by the replaced guide request would show up
    // as an extra entry.
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://ovistra.test/legal/terms")}));
}

TEST_F(SettingsViewFixture, ConfirmationScreenshotsInBothLanguages) {
    for (AppLanguage l : {AppLanguage::en, AppLanguage::th}) {
        f.state->setLanguage(l);
        settle();
        click("sidebarRow:/guide");
        DialogWindow* w = WebConfirmWindow::window();
        // The pass goes on only once the dialog is really on screen, so the picture is of a shown
        // window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        settle();
        const auto dir = test::outputDir() / "settings";
        std::filesystem::create_directories(dir);
        const std::string name = l == AppLanguage::en ? "web-confirm-en" : "web-confirm-th";
        w->grab().toImage().save(QString::fromStdString((dir / (name + ".png")).string()));
        auto* proceed = w->content()->findChild<QAbstractButton*>("webConfirmContinue");
        EXPECT_EQ(proceed->text().isEmpty(), false);
        // Declining ends this pass without opening the address, so the next language starts with a
        // fresh request and the list stays empty to the end.
        WebConfirmWindow::answer(false);
    }
    EXPECT_TRUE(opened.empty());
}

// Runs without the fixture: the looks are computed from a row and two progress values from 0 to 1,
// so no view is needed.
TEST(SettingsLooks, AnimationsAndTheLooksTheyRunThrough) {
    EXPECT_EQ(kSidebarRowAnimation, (ui::Animation{120, ui::Curve::easeOut}));
    EXPECT_EQ(kGeneralTabAnimation, (ui::Animation{150, ui::Curve::easeOut}));

    // The picks below depend on the order of the rows: a page row first, a link row second. The
    // vector must outlive the references and the pointers in the table.
    const std::vector<SidebarRow> rows = sidebarRows(AppLanguage::en);
    const SidebarRow& general = rows.front();  // a page row
    const SidebarRow& guide = rows[1];         // a link row
    // Values midway lie on a straight line between the resting looks. Half selected, the fill is
    // 0.5 × 0.09 = 0.045 and the title 0.8 + 0.5 × 0.2 = 0.9; half hovered, the title is 0.8 + 0.5
    // × 0.15 = 0.875.
    struct Case {
        const SidebarRow* row;
        double selected, hovered;
        double fill, outline, title;
    };
    // The resting looks at the ends and, between them, the way: the hover look shows only where
    // the row is not selected; a link row has no selected look and no outline.
    const Case cases[] = {
        {&general, 0, 0, 0, 0, 0.8},           {&general, 1, 0, 0.09, 0.45, 1},
        {&general, 0, 1, 0.06, 0.25, 0.95},    {&general, 1, 1, 0.09, 0.45, 1},
        {&general, 0.5, 0, 0.045, 0.225, 0.9}, {&general, 0, 0.5, 0.03, 0.125, 0.875},
        {&guide, 0, 1, 0.06, 0, 0.95},         {&guide, 1, 0, 0, 0, 0.8},
        {&guide, 0, 0.5, 0.03, 0, 0.875},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row->title.toStdString() + " " + std::to_string(c.selected) + " " +
                     std::to_string(c.hovered));
        const SidebarRowLook look = sidebarRowLook(*c.row, c.selected, c.hovered);
        // QColor stores its components as integers, so colours read back slightly rounded and get
        // a wider tolerance than the title's opacity.
        EXPECT_NEAR(look.fill.alphaF(), c.fill, 0.005);
        EXPECT_NEAR(look.outline.alphaF(), c.outline, 0.005);
        EXPECT_NEAR(look.titleOpacity, c.title, 1e-9);
        // The outline must take the row's own tint. Where its alpha is 0 the colour cannot be seen
        // and is not checked.
        if (c.outline > 0) {
            EXPECT_NEAR(look.outline.redF(), c.row->tint.redF(), 0.005);
        }
    }

    // The hover layer gives way as the gold comes in: hovered × (1 − selected), so 1 × (1 − 0.5) =
    // 0.5 in the last case. There the title is halfway from the hovered white to black, which is
    // mid grey at full alpha.
    struct Tab {
        double selected, hovered;
        double gold, hoverLayer;
        QColor title;
    };
    const Tab tabs[] = {
        {0, 0, 0, 0, QColor::fromRgbF(1, 1, 1, 0.78f)},
        {0, 1, 0, 1, Qt::white},
        {1, 0, 1, 0, Qt::black},
        {1, 1, 1, 0, Qt::black},
        {0.5, 1, 0.5, 0.5, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1)},
    };
    for (const Tab& t : tabs) {
        const GeneralTabLook look = generalTabLook(t.selected, t.hovered);
        EXPECT_DOUBLE_EQ(look.gold, t.gold);
        EXPECT_DOUBLE_EQ(look.hoverLayer, t.hoverLayer);
        EXPECT_NEAR(look.title.redF(), t.title.redF(), 0.01);
        EXPECT_NEAR(look.title.alphaF(), t.title.alphaF(), 0.01);
    }
}

// A sidebar row's hovered and selected looks each change in 0.12 s, ease-out, also across the
// rebuilds a page change makes; a fresh view starts at its looks without animating.
TEST_F(SettingsViewFixture, SidebarRowLooksEaseOutOnEveryChange) {
    // Must exist before make(), so that the view under test is built with it. The exact midpoints
    // below rely on time passing only through advance().
    test::AnimationClock animations;
    make();
    EXPECT_DOUBLE_EQ(view->rowSelected("general"), 1.0) << "a new view starts where it is";
    EXPECT_DOUBLE_EQ(view->rowSelected("about"), 0.0);
    // Half the time is not half the way: ease-out runs ahead early, so the value expected after 60
    // of 120 ms comes from the curve itself.
    const double halfway = ui::easedProgress(ui::Curve::easeOut, 0.5);

    panel::test::hover(find("sidebarRow:about"));
    animations.advance(60ms);
    EXPECT_NEAR(view->rowHovered("about"), halfway, 0.01);
    animations.advance(60ms);
    EXPECT_DOUBLE_EQ(view->rowHovered("about"), 1.0);

    // Clicked without settle(), so the next line shows that the page changes within the click
    // itself, before pending events are handled.
    QTest::mouseClick(find("sidebarRow:about"), Qt::LeftButton);
    EXPECT_EQ(f.state->settingsPage(), AppState::SettingsPage::about);
    animations.advance(60ms);
    EXPECT_NEAR(view->rowSelected("about"), halfway, 0.01);
    EXPECT_NEAR(view->rowSelected("general"), 1.0 - halfway, 0.01);
    // The rows were rebuilt for the new page; the one drawn now is midway.
    EXPECT_EQ(texts("settingsPageHeader"), QStringList{"About"});
    const QImage mid = find("sidebarRow:about")->grab().toImage();
    animations.advance(60ms);
    EXPECT_DOUBLE_EQ(view->rowSelected("about"), 1.0);
    EXPECT_DOUBLE_EQ(view->rowSelected("general"), 0.0);
    // Looked up again and sampled at the same place as the midway picture, 4 pixels from the right
    // edge at half height. The pointer is still over the row in both, so only the selection
    // differs.
    const QImage end = find("sidebarRow:about")->grab().toImage();
    // The white ground, between the hover look (0.06) and the selected one (0.09).
    EXPECT_LT(mid.pixelColor(mid.width() - 4, mid.height() / 2).alpha(),
              end.pixelColor(end.width() - 4, end.height() / 2).alpha());

    panel::test::unhover(find("sidebarRow:about"));
    animations.advance(60ms);
    EXPECT_NEAR(view->rowHovered("about"), 1.0 - halfway, 0.01);
    animations.advance(60ms);
    EXPECT_DOUBLE_EQ(view->rowHovered("about"), 0.0);
}

// A tab click switches inside a 0.15 s ease-out animation: the tabs' gold grounds cross over and
// the old tab's content fades out as the new one fades in. The Remote Screen tab request is no
// animation.
TEST_F(SettingsViewFixture, TabSwitchEasesOutAndARemoteTabRequestDoesNot) {
    test::AnimationClock animations;
    make();
    click("tab:shortcuts");
    EXPECT_EQ(view->generalTab(), GeneralTab::shortcuts);
    animations.advance(75ms);
    const double halfway = ui::easedProgress(ui::Curve::easeOut, 0.5);
    EXPECT_NEAR(view->tabSelected(GeneralTab::shortcuts), halfway, 0.01);
    EXPECT_NEAR(view->tabSelected(GeneralTab::app), 1.0 - halfway, 0.01);
    auto* shortcuts = view->findChild<QWidget*>("shortcutsGroup");
    ASSERT_NE(shortcuts, nullptr);
    // While content is fading, a ghost stands in for it and carries the opacity. Once the
    // animation ends there must be no ghost and the real widget must be visible, as checked
    // further down.
    ui::TransitionGhost* in = ui::TransitionGhost::of(shortcuts);
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(in->inserting());
    EXPECT_NEAR(in->look().opacity, halfway, 0.01);
    const int fading = static_cast<int>(view->findChildren<ui::TransitionGhost*>().size());
    EXPECT_EQ(fading, 2) << "the General tab's content on its way out too";
    // shot() calls settle(), which handles events but does not step the clock, so the animation is
    // still halfway when the second 75 ms start.
    shot("tab-switch-midway");
    animations.advance(75ms);
    EXPECT_DOUBLE_EQ(view->tabSelected(GeneralTab::shortcuts), 1.0);
    EXPECT_DOUBLE_EQ(view->tabSelected(GeneralTab::app), 0.0);
    EXPECT_EQ(ui::TransitionGhost::of(shortcuts), nullptr);
    EXPECT_TRUE(shortcuts->isVisible());

    f.state->setRequestedRemoteTab(true);
    settle();
    EXPECT_EQ(view->generalTab(), GeneralTab::remote);
    // The clock was not advanced after the request, so a full value here, with no ghosts left, can
    // only mean the tab changed without animating.
    EXPECT_DOUBLE_EQ(view->tabSelected(GeneralTab::remote), 1.0) << "at once";
    EXPECT_TRUE(view->findChildren<ui::TransitionGhost*>().isEmpty());
}

// A switch shows its state from the first frame of a view just opened and of a tab just chosen
// (the tab's fade-in is a picture of it taken at once); a click slides the knob across the
// rebuild the change causes, both ways, and so does a change made elsewhere while it shows.
TEST_F(SettingsViewFixture, SwitchesShowTheirStateAtOnceAndAClickSlidesAcrossTheRebuild) {
    test::AnimationClock animations;
    make();
    const auto expectSettled = [&](const char* where) {
        const auto switches = view->findChildren<ui::ThemedSwitch*>();
        // Without this an empty list would pass the loop unnoticed. In a lambda a failed ASSERT
        // leaves only the lambda; the test itself goes on.
        ASSERT_FALSE(switches.isEmpty()) << where;
        for (const ui::ThemedSwitch* sw : switches) {
            EXPECT_DOUBLE_EQ(sw->knobPosition(), sw->isChecked() ? 1.0 : 0.0)
                << where << " " << sw->objectName().toStdString();
        }
    };
    expectSettled("opened");
    const QString monitor = QStringLiteral("switch:%1").arg(static_cast<int>(AppSetting::monitor));
    EXPECT_TRUE(find<ui::ThemedSwitch>(monitor)->isChecked());

    const double halfway = ui::easedProgress(ui::Curve::easeOut, 0.5);
    // The order relies on the switch being on at the start, as checked above: the first click
    // turns it off, the second on again.
    for (const bool on : {false, true}) {
        // Kept only to compare addresses. The switch is replaced during click(), so this pointer
        // must not be followed afterwards.
        const ui::ThemedSwitch* clicked = find<ui::ThemedSwitch>(monitor);
        click(monitor);
        ASSERT_EQ(f.state->monitorEnabled(), on);
        auto* rebuilt = find<ui::ThemedSwitch>(monitor);
        EXPECT_NE(rebuilt, clicked) << "the change rebuilt the tab";
        // The new switch has to take over the old knob's position, not start at its own state.
        // Turning off, it starts at 1.0, stands at 1 − halfway after 75 ms and reaches 0.0 after
        // 150 ms.
        EXPECT_DOUBLE_EQ(rebuilt->knobPosition(), on ? 0.0 : 1.0);
        animations.advance(75ms);
        EXPECT_NEAR(rebuilt->knobPosition(), on ? halfway : 1.0 - halfway, 0.02);
        animations.advance(75ms);
        EXPECT_DOUBLE_EQ(rebuilt->knobPosition(), on ? 1.0 : 0.0);
    }

    const QString pin = QStringLiteral("switch:%1").arg(static_cast<int>(AppSetting::pinOnTop));
    f.state->setPinOnTop(true);
    settle();
    animations.advance(75ms);
    EXPECT_NEAR(find<ui::ThemedSwitch>(pin)->knobPosition(), halfway, 0.02);
    animations.advance(75ms);

    click("tab:shortcuts");
    ASSERT_TRUE(f.state->hotkeysEnabled());
    // Proves that the tab is still fading in when the knobs are checked: they must be at rest
    // already in the fade's first frame.
    ASSERT_NE(ui::TransitionGhost::of(view->findChild<QWidget*>("shortcutsGroup")), nullptr);
    expectSettled("tab chosen");
}

TEST_F(SettingsViewFixture, KeyCapNamesAreCentredByTheirInk) {
    click("tab:shortcuts");
    for (const char* name : {"Ctrl", "Alt", "S", "]", "[", "0", "P", "W"}) {
        auto* cap = view->findChild<QWidget*>(QStringLiteral("keycap:") + name);
        ASSERT_NE(cap, nullptr) << name;
        const QImage img = cap->grab().toImage();
        // The gold ink's box, measured on the pixels.
        int x0 = img.width(), x1 = -1, y0 = img.height(), y1 = -1;
        // The box starts inside out, with its minimums at the image size and its maximums at −1,
        // so the first matching pixel sets all four edges. If none matches, x1 stays below x0 and
        // the assertion after the loops fails.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // Strong red and green with weak blue picks out the gold: white fails on blue and
                // dark ground fails on red.
                if (c.red() > 150 && c.green() > 110 && c.blue() < 120) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
            }
        ASSERT_GE(x1, x0) << name;
        // The image is in device pixels and the cap's size in logical ones. At a ratio of 2, ink
        // from column 10 to 21 has its centre at 31 / 2 / 2 = 7.75.
        const double cx = (x0 + x1) / 2.0 / img.devicePixelRatio();
        const double cy = (y0 + y1) / 2.0 / img.devicePixelRatio();
        EXPECT_NEAR(cx, cap->width() / 2.0, 1.5) << name;
        // The bottom 2 pixels of the cap do not count for the centring: in a cap 22 high the ink
        // is expected around 10, not 11.
        EXPECT_NEAR(cy, (cap->height() - 2) / 2.0, 1.5) << name;
    }
}

}  // namespace
}  // namespace ovistra::settings
