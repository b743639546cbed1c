/*
 * Drives the real start-check windows with clicks and key presses. A test opens a window through
 * its static functions, changes the state or presses a button, then looks at the labels shown, the
 * callbacks called and the flags left in the state. State changes reach an open dialog, which
 * swaps its texts and buttons in place. Because the windows and the beep hook are static, TearDown
 * has to close and clear them before the next test runs. The last test saves pictures of the
 * dialogs in English and Thai.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include "common/AppLog.h"
#include "fakes/FakeClock.h"
#include "fakes/InMemorySettingsStore.h"
#include "session/AppState.h"
#include "session/AppStateServices.h"
#include "support/TestSupport.h"
#include "ui/dialogs/Glasses3DArmedView.h"
#include "ui/dialogs/Glasses3DCheckView.h"
#include "ui/dialogs/Glasses3DCheckWindow.h"
#include "ui/dialogs/Glasses3DLaunchView.h"
#include "ui/dialogs/GlassesAskView.h"
#include "ui/dialogs/GlassesAskWindow.h"
#include "ui/kit/Typography.h"

namespace ovistra {
namespace {

// The real dialogs over a real state object (in-memory settings, fake clock).
class StartCheckDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // The bundled faces, as the application loads them (the Thai texts need them).
        ASSERT_TRUE(ui::loadBundledFonts());
        AppStateServices services;
        // The services take plain pointers to fixture members. Both are declared before state, so
        // they are destroyed after it.
        services.clock = &clock;
        services.settings = &store;
        state = std::make_unique<AppState>(std::move(services));
        // Counts the beeps; the hook captures the fixture and so must be taken out in TearDown.
        Glasses3DCheckWindow::setBeep([this] { ++beeps; });
    }
    // Puts a launch view in place of whatever the test left open, then closes both windows. The
    // views are built on the state, so their deferred deletes are delivered here, while it is
    // still alive; without a running event loop they would stay pending.
    void TearDown() override {
        Glasses3DCheckWindow::openLaunch(std::make_unique<Glasses3DLaunchView>(*state));
        Glasses3DCheckWindow::close(false);
        GlassesAskWindow::answer(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Glasses3DCheckWindow::setBeep(nullptr);
    }

    static DialogWindow* checkWindow() { return Glasses3DCheckWindow::window(); }
    static bool open() { return checkWindow() && checkWindow()->isVisible(); }

    // The texts the open dialog shows, in order.
    static QStringList shownTexts(QWidget* root) {
        QStringList out;
        for (QLabel* label : root->findChildren<QLabel*>()) {
            // isVisibleTo(root) asks whether the label would show once root does, so the result
            // does not depend on root itself being on screen.
            if (label->isVisibleTo(root) && !label->text().isEmpty()) {
                out << label->text();
            }
        }
        return out;
    }
    // The button of the open dialog with this title.
    static QAbstractButton* button(QWidget* root, const QString& title) {
        // Null means no such button is showing, which the tests use to check that a button is
        // gone. Titles are matched whole and in the current language.
        for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
            if (b->isVisibleTo(root) && b->text() == title) {
                return b;
            }
        }
        return nullptr;
    }
    static std::string logTail() { return AppLog::tail(4096).value_or(""); }

    fakes::FakeClock clock;
    fakes::InMemorySettingsStore store;
    std::unique_ptr<AppState> state;
    int beeps = 0;
};

TEST_F(StartCheckDialogs, AskShowsTheNameAsPlainTextAndAnswersOnce) {
    DisplayInfo display;
    display.name = "<b>Beam</b> & Co";
    // A list rather than a flag, so that a second answer would show.
    std::vector<bool> answers;
    GlassesAskWindow::show(*state, display, [&](bool a) { answers.push_back(a); });
    DialogWindow* w = GlassesAskWindow::window();
    ASSERT_TRUE(w && w->isVisible());
    EXPECT_TRUE(shownTexts(w).contains(QString::fromUtf8("Is “<b>Beam</b> & Co” AR/XR glasses?")));
    for (QLabel* label : w->findChildren<QLabel*>()) {
        if (label->text().contains("Beam")) {
            // QLabel guesses the format by default and would take the tags of this name as rich
            // text; a plain-text label shows them as they are.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    QAbstractButton* yes = button(w, "Yes, AR/XR glasses");
    ASSERT_NE(yes, nullptr);
    yes->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(answers, std::vector<bool>{true});
}

// Starts with two flags left set to show that opening the check clears them and marks the popup as
// open. The warning is then raised while the dialog is open, and must change the texts without
// closing it.
TEST_F(StartCheckDialogs, CheckResetsTheCableWarningThenSwitchesInPlace) {
    state->setCableWarningShown(true);  // left over from an earlier dialog
    state->setGlassesSawDisconnect(true);
    std::vector<bool> choices;
    Glasses3DCheckWindow::show(*state, [&](bool p) { choices.push_back(p); });
    EXPECT_TRUE(state->glassesPopupOpen());
    EXPECT_FALSE(state->glassesSawDisconnect());
    EXPECT_FALSE(state->cableWarningShown());
    EXPECT_TRUE(shownTexts(checkWindow()).contains("Enable 3D Mode on your glasses"));

    state->setCableWarningShown(true);
    EXPECT_TRUE(shownTexts(checkWindow()).contains("3D Full-SBS mode not found on your glasses"));
    ASSERT_TRUE(open());
    // Set to full first, so that half afterwards shows the effect of the button.
    state->setSbsFormat(SBSFormat::full);
    button(checkWindow(), "Use Half-SBS and start")->click();
    EXPECT_FALSE(open());
    EXPECT_EQ(state->sbsFormat(), SBSFormat::half);
    EXPECT_EQ(choices, std::vector<bool>{true});
    EXPECT_NE(logTail().find("preflight: user chose Half-SBS fallback (cable warning)"),
              std::string::npos);
    // Closing ended the popup for the session controller.
    EXPECT_FALSE(state->glassesPopupOpen());
    EXPECT_FALSE(state->cableWarningShown());
}

TEST_F(StartCheckDialogs, CheckButtonsFollowSingleGlassesModeAndLanguage) {
    std::vector<bool> choices;
    Glasses3DCheckWindow::show(*state, [&](bool p) { choices.push_back(p); });
    EXPECT_NE(button(checkWindow(), "Stop"), nullptr);
    EXPECT_NE(button(checkWindow(), "Continue"), nullptr);
    // Single-glasses mode replaces Stop and Continue by one OK button, and the open dialog follows
    // at once. OK answers false, as its action is stop: the user has to press Start again.
    state->setSingleGlassesMode(true);
    EXPECT_EQ(button(checkWindow(), "Continue"), nullptr);
    EXPECT_NE(button(checkWindow(), "OK"), nullptr);
    state->setLanguage(AppLanguage::th);
    EXPECT_EQ(button(checkWindow(), "OK"), nullptr);
    QAbstractButton* ok = button(checkWindow(), QString::fromUtf8("ตกลง"));
    ASSERT_NE(ok, nullptr);
    ok->click();
    EXPECT_EQ(choices, std::vector<bool>{false});
}

TEST_F(StartCheckDialogs, DisappearingEndsAnAutoStartWait) {
    Glasses3DCheckWindow::show(*state, [](bool) {});
    // Set after show, so the alert has to appear in the open dialog. Closing must then end the
    // wait, or auto-start would stay pending with nothing on screen to stop it.
    state->setAutoStartWaiting(true);
    EXPECT_TRUE(shownTexts(checkWindow())
                    .contains("Auto-Start is on: converting will begin by itself once 3D Mode is "
                              "on. Stop cancels it "
                              "this time."));
    checkWindow()->close();  // the title-bar button
    EXPECT_FALSE(state->autoStartWaiting());
    EXPECT_FALSE(state->glassesPopupOpen());
    EXPECT_NE(logTail().find("auto-start: popup closed — wait over"), std::string::npos);
}

TEST_F(StartCheckDialogs, ArmedKeysAndButtons) {
    struct Case {
        const char* name;
        ArmedVariant variant;
        const char* startTitle;
    };
    const Case cases[] = {
        {"noWide", ArmedVariant::noWide("Beamer"), "Use Half-SBS and start"},
        {"half", ArmedVariant::half(), "Start converting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int starts = 0;
        int cancels = 0;
        // The third argument answers whether the wide mode is on; with yes, nothing holds the
        // start back. The counters are new in each round, so one start per variant is expected.
        Glasses3DCheckWindow::showArmed(
            *state, c.variant, [] { return true; }, [&] { ++starts; }, [&] { ++cancels; });
        EXPECT_FALSE(checkWindow()->closable());
        EXPECT_NE(button(checkWindow(), c.startTitle), nullptr);
        // Escape is a key like the others here: it starts the conversion and must not count as
        // Cancel, its usual effect in a dialog.
        QTest::keyClick(checkWindow(), Qt::Key_Escape);
        EXPECT_EQ(starts, 1);
        EXPECT_FALSE(open());
        EXPECT_FALSE(Glasses3DCheckWindow::hasKeyMonitor());
        EXPECT_EQ(cancels, 0);
    }
}

TEST_F(StartCheckDialogs, ArmedGlassesWaitsForTheWideModeAndOffersTheCableWayOut) {
    // Stays false for the whole test, so the one start counted below came without the wide mode.
    bool wide = false;
    int starts = 0;
    Glasses3DCheckWindow::showArmed(
        *state, ArmedVariant::glasses(), [&] { return wide; }, [&] { ++starts; }, nullptr);
    QAbstractButton* start = button(checkWindow(), "Start converting");
    ASSERT_NE(start, nullptr);
    // The click and the key press are both refused: each gives one beep, hence 2, and the dialog
    // stays open.
    start->click();
    QTest::keyClick(checkWindow(), Qt::Key_A);
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(open());
    state->setCableWarningShown(true);
    // Searches the extra row by object name, because the main row can carry a button with the same
    // title, as it does for noWide.
    QAbstractButton* half =
        button(checkWindow()->findChild<QWidget*>("extraButtonRow"), "Use Half-SBS and start");
    ASSERT_NE(half, nullptr);
    half->click();  // starts without asking for the wide mode
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(state->sbsFormat(), SBSFormat::half);
    EXPECT_FALSE(open());
    EXPECT_FALSE(Glasses3DCheckWindow::hasKeyMonitor());
    EXPECT_NE(logTail().find("preflight: user chose Half-SBS fallback (cable warning)"),
              std::string::npos);
}

// Whatever takes the armed dialog's place, its keys and callbacks go with it; a window-manager
// close counts as Cancel.
TEST_F(StartCheckDialogs, ArmedIsDisarmedWhenItLeaves) {
    int starts = 0;
    int cancels = 0;
    // Arms the dialog with the same counters each time, so the numbers below are totals over the
    // three rounds.
    const auto arm = [&] {
        Glasses3DCheckWindow::showArmed(
            *state, ArmedVariant::half(), [] { return true; }, [&] { ++starts; },
            [&] { ++cancels; });
    };
    arm();
    Glasses3DCheckWindow::show(*state, [](bool) {});
    EXPECT_FALSE(Glasses3DCheckWindow::hasKeyMonitor());
    EXPECT_FALSE(Glasses3DCheckWindow::hasArmedCallbacks());
    // Both ways to start are tried, by key and by direct call; with the callbacks dropped, neither
    // may raise the count.
    QTest::keyClick(checkWindow(), Qt::Key_A);
    Glasses3DCheckWindow::attemptArmedStart();
    EXPECT_EQ(starts, 0);

    arm();
    Glasses3DCheckWindow::showLaunch(*state);
    EXPECT_FALSE(Glasses3DCheckWindow::hasKeyMonitor());

    arm();
    checkWindow()->close();
    // The first cancel in all three rounds: being replaced by the check or the launch reminder did
    // not count as one.
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(open());
    EXPECT_FALSE(Glasses3DCheckWindow::hasKeyMonitor());
    EXPECT_EQ(starts, 0);
}

TEST_F(StartCheckDialogs, StopLineFollowsTheStartHotkey) {
    const QString line = "If the picture becomes unusable, press (Ctrl+Alt+S) to stop converting.";
    Glasses3DCheckWindow::showArmed(*state, ArmedVariant::glasses(), nullptr, nullptr, nullptr);
    state->setHotkeysEnabled(true);
    state->setHotkeyFailures({});
    EXPECT_TRUE(shownTexts(checkWindow()).contains(line));
    // Setting the failures replaces the earlier set. With startStop in it the line goes; with
    // depthUp in its place the line is back, as that hotkey has no part in stopping.
    state->setHotkeyFailures({HotkeyAction::startStop});
    EXPECT_FALSE(shownTexts(checkWindow()).contains(line));
    state->setHotkeyFailures({HotkeyAction::depthUp});
    EXPECT_TRUE(shownTexts(checkWindow()).contains(line));
    state->setHotkeysEnabled(false);
    EXPECT_FALSE(shownTexts(checkWindow()).contains(line));
}

TEST_F(StartCheckDialogs, LaunchReminderCheckboxIsTheSetting) {
    int choices = 0;
    // Opened first to leave a stored answer behind, which the reminder then has to drop without
    // calling it.
    Glasses3DCheckWindow::show(*state, [&](bool) { ++choices; });
    Glasses3DCheckWindow::showLaunch(*state);
    auto* box = checkWindow()->content()->findChild<QAbstractButton*>("dontShowAgain");
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    // The setting is written with each click, not when the dialog closes. Three clicks give on,
    // off, on, and OK leaves the last value.
    box->click();
    EXPECT_TRUE(state->launchReminderSuppressed());
    box->click();
    EXPECT_FALSE(state->launchReminderSuppressed());
    box->click();
    button(checkWindow(), "OK")->click();
    EXPECT_TRUE(state->launchReminderSuppressed());
    EXPECT_FALSE(open());
    EXPECT_EQ(choices, 0) << "the reminder dropped the check's stored answer";
    // No popup flags from the reminder.
    EXPECT_FALSE(state->glassesPopupOpen());
}

// Renders each dialog in both languages for the eye (build/test-output/start-check-*.png).
TEST_F(StartCheckDialogs, Screenshots) {
    DisplayInfo display;
    display.name = "XREAL One Pro";
    for (AppLanguage lang : {AppLanguage::en, AppLanguage::th}) {
        state->setLanguage(lang);
        const std::string suffix = lang == AppLanguage::en ? "en" : "th";
        // The entries are functions so that a dialog opens when its turn comes: the check, armed
        // and launch entries share one window, which can show one of them at a time.
        std::vector<std::pair<std::string, std::function<QWidget*()>>> shots = {
            {"ask",
             [&] {
                 GlassesAskWindow::show(*state, display, nullptr);
                 return static_cast<QWidget*>(GlassesAskWindow::window());
             }},
            {"check",
             [&] {
                 Glasses3DCheckWindow::show(*state, nullptr);
                 state->setAutoStartWaiting(true);
                 return static_cast<QWidget*>(checkWindow());
             }},
            {"check-cable",
             [&] {
                 Glasses3DCheckWindow::show(*state, nullptr);
                 // Has to follow show, which clears the cable warning.
                 state->setCableWarningShown(true);
                 return static_cast<QWidget*>(checkWindow());
             }},
            {"armed-glasses",
             [&] {
                 Glasses3DCheckWindow::showArmed(*state, ArmedVariant::glasses(), nullptr, nullptr,
                                                 nullptr);
                 return static_cast<QWidget*>(checkWindow());
             }},
            {"armed-nowide",
             [&] {
                 Glasses3DCheckWindow::showArmed(*state, ArmedVariant::noWide("Epson EH-TW7000"),
                                                 nullptr, nullptr, nullptr);
                 return static_cast<QWidget*>(checkWindow());
             }},
            {"launch",
             [&] {
                 Glasses3DCheckWindow::showLaunch(*state);
                 return static_cast<QWidget*>(checkWindow());
             }},
        };
        for (auto& [name, open] : shots) {
            QWidget* w = open();
            // Lets replaced widgets be deleted and pending layout work run before the window is
            // sized and grabbed.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            w->adjustSize();
            const QImage image = w->grab().toImage();
            EXPECT_GE(image.width(), 440) << name;
            const auto path = test::outputDir() / ("start-check-" + name + "-" + suffix + ".png");
            EXPECT_TRUE(image.save(QString::fromStdString(path.string()))) << path;
            // Closing both windows covers whichever was opened. The wait flag is cleared as well,
            // so that it does not carry over into the next pictures.
            Glasses3DCheckWindow::close(false);
            GlassesAskWindow::answer(false);
            state->setAutoStartWaiting(false);
        }
    }
}

}  // namespace
}  // namespace ovistra
