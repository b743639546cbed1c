/*
 * Drives the two dialog windows through their static functions and checks what becomes of the
 * callbacks stored with each opening. An opening takes a view and its callbacks, and a later
 * answer, close, start or cancel spends them: the window is hidden first, the slot is emptied, and
 * the callback runs at most once. The check, launch and armed openings share one window, so each
 * has to end what the one before left behind, including the key monitor that the armed opening
 * installs on the application.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <string>

#include "support/TestSupport.h"
#include "ui/dialogs/ArmedKeyMonitor.h"
#include "ui/dialogs/Glasses3DCheckWindow.h"
#include "ui/dialogs/GlassesAskWindow.h"

namespace ovistra {
namespace {

// A plain content that counts its stays on screen.
class ProbeView : public DialogView {
public:
    // Both counters belong to the caller and have to outlive the view. A null one leaves that
    // event uncounted.
    explicit ProbeView(int* appeared = nullptr, int* disappeared = nullptr)
        : appearedCount_(appeared), disappearedCount_(disappeared) {
        setFixedSize(200, 100);
    }

protected:
    void appeared() override {
        if (appearedCount_) ++*appearedCount_;
    }
    void disappeared() override {
        if (disappearedCount_) ++*disappearedCount_;
    }

private:
    int* appearedCount_;
    int* disappearedCount_;
};

std::unique_ptr<DialogView> probe(int* appeared = nullptr, int* disappeared = nullptr) {
    return std::make_unique<ProbeView>(appeared, disappeared);
}

// Every test starts from closed windows and empty slots (the slots live for the process).
class DialogWindowSlots : public ::testing::Test {
protected:
    void SetUp() override {
        // The hook captures this fixture, which lives for one test only, so TearDown has to take
        // it out again before the fixture is destroyed.
        Glasses3DCheckWindow::setBeep([this] { ++beeps; });
        reset();
    }
    void TearDown() override {
        reset();
        Glasses3DCheckWindow::setBeep(nullptr);
    }
    static void reset() {
        // The order matters: the launch opening first empties the choice slot, so the close after
        // it has no callback of an earlier test to run. The ask window gets the same treatment,
        // with a null callback replacing whatever was stored before the answer spends it.
        Glasses3DCheckWindow::openLaunch(probe());  // drops the choice callback and closes armed
        Glasses3DCheckWindow::close(false);
        GlassesAskWindow::open(probe(), nullptr);
        GlassesAskWindow::answer(false);
        // Destroys at once what was handed to deleteLater, so that no view or monitor of one test
        // lives on into the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static bool visible(DialogWindow* w) { return w && w->isVisible(); }
    int beeps = 0;
};

TEST_F(DialogWindowSlots, AskAnswersOnceAfterClosing) {
    for (bool answer : {true, false}) {
        std::vector<bool> answers;
        // Starts at the failing value, so the check below passes only if the callback ran and
        // found the window already hidden.
        bool windowOpenDuringCallback = true;
        GlassesAskWindow::open(probe(), [&](bool isGlasses) {
            windowOpenDuringCallback = visible(GlassesAskWindow::window());
            answers.push_back(isGlasses);
        });
        ASSERT_TRUE(visible(GlassesAskWindow::window()));
        EXPECT_EQ(GlassesAskWindow::window()->windowTitle(), "Ovistra");
        EXPECT_TRUE(GlassesAskWindow::window()->closable());
        GlassesAskWindow::answer(answer);
        // The opposite answer makes a second delivery visible: for true, the list would become
        // {true, false} instead of {true}.
        GlassesAskWindow::answer(!answer);  // the slot is empty now
        EXPECT_EQ(answers, std::vector<bool>{answer});
        EXPECT_FALSE(windowOpenDuringCallback);
        EXPECT_FALSE(GlassesAskWindow::hasAnswerCallback());
    }
}

TEST_F(DialogWindowSlots, AskTitleBarCloseAnswersNothingAndTheNextOpeningReplacesTheCallback) {
    int first = 0;
    int second = 0;
    GlassesAskWindow::open(probe(), [&](bool) { ++first; });
    DialogWindow* window = GlassesAskWindow::window();
    // Stands for the title bar's close button. The window hides, but this is no answer, so the
    // callback must not run, neither now nor when the next opening is answered.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(first, 0);
    GlassesAskWindow::open(probe(), [&](bool) { ++second; });
    EXPECT_EQ(GlassesAskWindow::window(), window) << "the window is reused";
    GlassesAskWindow::answer(true);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST_F(DialogWindowSlots, CheckCloseRunsTheChoiceOnceAfterClosing) {
    for (bool proceed : {true, false}) {
        std::vector<bool> choices;
        bool slotEmptyDuringCallback = false;
        bool windowOpenDuringCallback = true;
        Glasses3DCheckWindow::openCheck(probe(), [&](bool p) {
            // Read from inside the callback: the slot has to be emptied before the call. Emptied
            // afterwards, it would also lose a choice that the callback itself stored by opening
            // another dialog.
            slotEmptyDuringCallback = !Glasses3DCheckWindow::hasChoiceCallback();
            windowOpenDuringCallback = visible(Glasses3DCheckWindow::window());
            choices.push_back(p);
        });
        ASSERT_TRUE(visible(Glasses3DCheckWindow::window()));
        Glasses3DCheckWindow::close(proceed);
        Glasses3DCheckWindow::close(!proceed);
        EXPECT_EQ(choices, std::vector<bool>{proceed});
        EXPECT_TRUE(slotEmptyDuringCallback);
        EXPECT_FALSE(windowOpenDuringCallback);
    }
}

TEST_F(DialogWindowSlots, LaunchDropsTheStoredChoice) {
    int calls = 0;
    Glasses3DCheckWindow::openCheck(probe(), [&](bool) { ++calls; });
    Glasses3DCheckWindow::openLaunch(probe());
    EXPECT_FALSE(Glasses3DCheckWindow::hasChoiceCallback());
    // With the first choice still stored, this close would run it and calls would be 1.
    Glasses3DCheckWindow::close(false);
    EXPECT_FALSE(visible(Glasses3DCheckWindow::window()));
    EXPECT_EQ(calls, 0);
}

TEST_F(DialogWindowSlots, CloseButtonOnReuse) {
    // The rows run in order on one reused window, so a result depends on the rows before it:
    // "check" gives no close button right after "armed", but has one again once "launch" has come
    // between.
    struct Step {
        const char* opening;
        bool closableAfter;
    };
    // After the armed dialog the check keeps the title bar without a close button; the launch
    // reminder and a fresh armed dialog set their own style.
    const Step steps[] = {{"check", true}, {"armed", false}, {"check", false}, {"launch", true},
                          {"check", true}, {"armed", false}, {"launch", true}};
    for (const Step& s : steps) {
        const std::string opening = s.opening;
        if (opening == "check") {
            Glasses3DCheckWindow::openCheck(probe(), nullptr);
        } else if (opening == "armed") {
            Glasses3DCheckWindow::openArmed(probe(), nullptr, nullptr, nullptr);
        } else {
            Glasses3DCheckWindow::openLaunch(probe());
        }
        DialogWindow* w = Glasses3DCheckWindow::window();
        ASSERT_TRUE(visible(w)) << opening;
        EXPECT_EQ(w->closable(), s.closableAfter) << opening;
        // The window's own record and the flag that the window manager acts on have to agree.
        EXPECT_EQ(w->windowFlags().testFlag(Qt::WindowCloseButtonHint), s.closableAfter) << opening;
    }
}

TEST_F(DialogWindowSlots, AppearAndDisappearOncePerStay) {
    int a1 = 0, d1 = 0, a2 = 0, d2 = 0;
    Glasses3DCheckWindow::openCheck(probe(&a1, &d1), nullptr);
    // No events are processed in between, so the view has to be told during the opening call
    // itself.
    EXPECT_EQ(a1, 1);
    EXPECT_EQ(d1, 0);
    // Swapped while shown (and the style changes, which hides and reshows the window).
    Glasses3DCheckWindow::openArmed(
        probe(&a2, &d2), [] { return false; }, nullptr, nullptr);
    // The hide and reshow for the new style must not count as stays of their own: the old view
    // leaves once and the new one appears once.
    EXPECT_EQ(d1, 1);
    EXPECT_EQ(a2, 1);
    // A window-manager close: the window hides, the content leaves the screen.
    Glasses3DCheckWindow::window()->close();
    EXPECT_EQ(d2, 1);
    // The sums catch a late extra call on either view, such as the first one being told again when
    // the window closes.
    EXPECT_EQ(a1 + a2, 2);
    EXPECT_EQ(d1 + d2, 2);
}

// Each case attempts the start twice and then cancels. A missing canStart counts as a refusal, and
// a refused attempt beeps and leaves the dialog, its monitor and its callbacks in place.
TEST_F(DialogWindowSlots, ArmedStartRule) {
    struct Case {
        const char* name;
        bool hasCanStart;
        bool canStart;
        bool starts;
    };
    for (const Case& c : {Case{"allowed", true, true, true}, Case{"refused", true, false, false},
                          Case{"no test", false, false, false}}) {
        SCOPED_TRACE(c.name);
        // One fixture serves all three cases, so the count has to start again for each.
        beeps = 0;
        int starts = 0;
        int cancels = 0;
        bool windowOpenDuringStart = true;
        std::function<bool()> canStart;
        if (c.hasCanStart) {
            canStart = [&c] { return c.canStart; };
        }
        Glasses3DCheckWindow::openArmed(
            probe(), canStart,
            [&] {
                windowOpenDuringStart = visible(Glasses3DCheckWindow::window());
                ++starts;
            },
            [&] { ++cancels; });
        ASSERT_TRUE(Glasses3DCheckWindow::hasKeyMonitor());
        Glasses3DCheckWindow::attemptArmedStart();
        Glasses3DCheckWindow::attemptArmedStart();
        EXPECT_EQ(starts, c.starts ? 1 : 0);
        // An allowed start is itself silent. The one beep comes from the second attempt, which
        // finds no armed dialog any more; when refused, both attempts beep.
        EXPECT_EQ(beeps, c.starts ? 1 : 2) << "after the start the dialog is gone";
        EXPECT_EQ(visible(Glasses3DCheckWindow::window()), !c.starts);
        EXPECT_EQ(Glasses3DCheckWindow::hasKeyMonitor(), !c.starts);
        if (c.starts) {
            EXPECT_FALSE(windowOpenDuringStart);
        }
        EXPECT_EQ(cancels, 0);
        Glasses3DCheckWindow::cancelArmed();
        // A start spends the cancel callback too, so cancelling afterwards calls nothing. In the
        // refused cases the dialog is still armed and the cancel is delivered once.
        EXPECT_EQ(cancels, c.starts ? 0 : 1);
        EXPECT_FALSE(Glasses3DCheckWindow::hasArmedCallbacks());
    }
}

TEST_F(DialogWindowSlots, KeysDriveTheArmedDialogAndReachOtherWindowsAfterwards) {
    QWidget panel;
    auto* edit = new QLineEdit(&panel);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    bool wideModeListed = false;
    int starts = 0;
    // The keys below go to the edit in another window and still drive the dialog, because the
    // monitor filters the whole application. The test is asked anew at each key press, so changing
    // wideModeListed takes effect without a new opening.
    Glasses3DCheckWindow::openArmed(
        probe(), [&] { return wideModeListed; }, [&] { ++starts; }, nullptr);
    QTest::keyClick(edit, Qt::Key_Q, Qt::ControlModifier);  // passes: no beep, no start
    QTest::keyClick(edit, Qt::Key_Escape);
    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(starts, 0);
    EXPECT_TRUE(visible(Glasses3DCheckWindow::window()));
    wideModeListed = true;
    QTest::keyClick(edit, Qt::Key_Space);
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(visible(Glasses3DCheckWindow::window()));
    QTest::keyClick(edit, Qt::Key_B);
    EXPECT_EQ(starts, 1);
    // Still the two from Escape and A: the space started without a beep, and B no longer met a
    // monitor.
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(edit->text(), "b") << "keys reach the other windows again";
}

TEST_F(DialogWindowSlots, TwoArmedOpeningsLeaveOneMonitorAndTheNewCallbacks) {
    int oldStarts = 0;
    int newStarts = 0;
    Glasses3DCheckWindow::openArmed(
        probe(), [] { return true; }, [&] { ++oldStarts; }, nullptr);
    Glasses3DCheckWindow::openArmed(
        probe(), [] { return true; }, [&] { ++newStarts; }, nullptr);
    // The replaced monitor may still be waiting for its deferred deletion, so that has to run
    // before the monitors are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(qApp->findChildren<ArmedKeyMonitor*>().size(), 1);
    QWidget panel;
    panel.show();
    QTest::keyClick(&panel, Qt::Key_Return);
    EXPECT_EQ(oldStarts, 0);
    EXPECT_EQ(newStarts, 1);
    // The start has ended the armed opening, and its monitor too is only gone once the deferred
    // deletion has run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(qApp->findChildren<ArmedKeyMonitor*>().empty());
}

// The check or the launch reminder taking the window over ends the armed opening's keys and
// callbacks, whatever view it showed. Left installed, its monitor went on taking every key of
// the application: the cases after these ones in the same process typed nothing.
TEST_F(DialogWindowSlots, ACheckOrLaunchOpeningEndsTheArmedKeys) {
    for (const char* next : {"check", "launch"}) {
        SCOPED_TRACE(next);
        int starts = 0;
        // The start is allowed here, so a Return that still reached the old monitor would show as
        // a start, not just as a beep.
        Glasses3DCheckWindow::openArmed(
            probe(), [] { return true; }, [&] { ++starts; }, nullptr);
        ASSERT_TRUE(Glasses3DCheckWindow::hasKeyMonitor());
        if (std::string(next) == "check") {
            Glasses3DCheckWindow::openCheck(probe(), nullptr);
        } else {
            Glasses3DCheckWindow::openLaunch(probe());
        }
        EXPECT_FALSE(Glasses3DCheckWindow::hasKeyMonitor());
        EXPECT_FALSE(Glasses3DCheckWindow::hasArmedCallbacks());
        QWidget panel;
        panel.show();
        QTest::keyClick(&panel, Qt::Key_Return);
        EXPECT_EQ(starts, 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(qApp->findChildren<ArmedKeyMonitor*>().empty());
    }
}

TEST_F(DialogWindowSlots, ACallbackMayOpenTheNextDialogInTheSameWindow) {
    int choices = 0;
    // The start callback opens the check while the key press is still being handled. The armed
    // dialog has to be fully taken down before the callback runs: closing the window or clearing
    // up afterwards would hit the new check instead.
    Glasses3DCheckWindow::openArmed(
        probe(), [] { return true; },
        [&] { Glasses3DCheckWindow::openCheck(probe(), [&](bool) { ++choices; }); }, nullptr);
    QWidget panel;
    panel.show();
    QTest::keyClick(&panel, Qt::Key_A);
    EXPECT_TRUE(visible(Glasses3DCheckWindow::window()));
    EXPECT_FALSE(Glasses3DCheckWindow::hasKeyMonitor());
    // The choice stored from inside the callback has survived the end of the armed opening and is
    // delivered as usual.
    Glasses3DCheckWindow::close(true);
    EXPECT_EQ(choices, 1);
}

}  // namespace
}  // namespace ovistra
