/*
 * Checks which key presses the monitor takes and which it lets through. The rule is tested first
 * as a plain function of key and modifiers, then through a monitor installed as an event filter on
 * the application, in front of a line edit and two shortcuts. There the callback's count shows
 * what the monitor took, and the edit's text and the shortcut counts show what got past it.
 */
#include "ui/dialogs/ArmedKeyMonitor.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>

namespace ovistra {
namespace {

// Ctrl decides before the key does: Alt+S is an attempt, but Ctrl+Alt+S passes, and so does
// Ctrl+Escape although plain Escape is an attempt. Shift, Alt, Meta and the keypad flag do not
// exempt a key.
TEST(ArmedKeyMonitor, KeyRule) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        ArmedKeyVerdict verdict;
    };
    const Case cases[] = {
        {Qt::Key_A, Qt::NoModifier, ArmedKeyVerdict::attemptStart},
        {Qt::Key_Escape, Qt::NoModifier, ArmedKeyVerdict::attemptStart},
        {Qt::Key_Return, Qt::NoModifier, ArmedKeyVerdict::attemptStart},
        {Qt::Key_Left, Qt::KeypadModifier, ArmedKeyVerdict::attemptStart},
        {Qt::Key_Space, Qt::ShiftModifier, ArmedKeyVerdict::attemptStart},
        {Qt::Key_S, Qt::AltModifier, ArmedKeyVerdict::attemptStart},
        {Qt::Key_F5, Qt::MetaModifier, ArmedKeyVerdict::attemptStart},
        {Qt::Key_Q, Qt::ControlModifier, ArmedKeyVerdict::pass},
        {Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, ArmedKeyVerdict::pass},
        {Qt::Key_Escape, Qt::ControlModifier, ArmedKeyVerdict::pass},
        // Modifier keys on their own are no key press of their own.
        {Qt::Key_Control, Qt::NoModifier, ArmedKeyVerdict::pass},
        {Qt::Key_Shift, Qt::NoModifier, ArmedKeyVerdict::pass},
        {Qt::Key_Alt, Qt::ShiftModifier, ArmedKeyVerdict::pass},
        {Qt::Key_Super_L, Qt::NoModifier, ArmedKeyVerdict::pass},
        {Qt::Key_CapsLock, Qt::NoModifier, ArmedKeyVerdict::pass},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(armedKeyVerdict(c.key, c.mods), c.verdict) << std::hex << c.key << " " << c.mods;
    }
}

// Installed on the application, the monitor sees keys before any widget and before shortcuts.
TEST(ArmedKeyMonitor, SwallowsKeysAndShortcutsButNotCtrl) {
    QWidget window;
    auto* edit = new QLineEdit(&window);
    int shortcutFired = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F5), &window);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcutFired; });
    int ctrlShortcutFired = 0;
    auto* ctrlShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), &window);
    QObject::connect(ctrlShortcut, &QShortcut::activated, [&] { ++ctrlShortcutFired; });
    window.show();
    window.activateWindow();
    // Window shortcuts fire only in the active window. Without this wait, F5 firing nothing would
    // prove nothing about the monitor.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();

    int keys = 0;
    ArmedKeyMonitor monitor([&] { ++keys; });
    qApp->installEventFilter(&monitor);

    QTest::keyClick(edit, Qt::Key_A);
    QTest::keyClick(edit, Qt::Key_Escape);
    QTest::keyClick(edit, Qt::Key_F5);  // the plain shortcut must not fire
    QTest::keyPress(edit, Qt::Key_B);
    QTest::keyPress(edit, Qt::Key_B, Qt::NoModifier, -1);
    // The last argument marks the event as an auto-repeat, so a held key counts again with each
    // repeat.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b", true);
    QApplication::sendEvent(edit, &repeat);
    QTest::keyRelease(edit, Qt::Key_B);
    // A, Escape and F5 give one each and B gives three: two presses and the repeat. Releases add
    // nothing.
    EXPECT_EQ(keys, 6);
    EXPECT_EQ(shortcutFired, 0);
    EXPECT_TRUE(edit->text().isEmpty());

    QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(ctrlShortcutFired, 1);
    EXPECT_EQ(keys, 6);

    // With the filter gone the same keys work normally. The text is exactly "a", so none of the
    // earlier presses was kept and delivered late.
    qApp->removeEventFilter(&monitor);
    QTest::keyClick(edit, Qt::Key_A);
    QTest::keyClick(edit, Qt::Key_F5);
    EXPECT_EQ(edit->text(), "a");
    EXPECT_EQ(shortcutFired, 1);
    EXPECT_EQ(keys, 6);
}

}  // namespace
}  // namespace ovistra
