/*
 * Filters key events by asking armedKeyVerdict() whether a key stays with its target or counts as
 * a start attempt. A counting key arrives first as a shortcut override, which is claimed, and then
 * as a key press, which runs the callback. Only the second step calls it, so one press makes one
 * attempt.
 */
#include "ui/dialogs/ArmedKeyMonitor.h"

#include <QKeyEvent>

namespace ovistra {

ArmedKeyVerdict armedKeyVerdict(int key, Qt::KeyboardModifiers modifiers) {
    // The held modifier decides before the key does: Ctrl+Q passes here, while Shift+A goes on to
    // the switch and counts.
    if (modifiers.testFlag(Qt::ControlModifier)) {
        return ArmedKeyVerdict::pass;
    }
    switch (key) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_ScrollLock:
            return ArmedKeyVerdict::pass;
        default:
            return ArmedKeyVerdict::attemptStart;
    }
}

ArmedKeyMonitor::ArmedKeyMonitor(std::function<void()> onKey) : onKey_(std::move(onKey)) {}

bool ArmedKeyMonitor::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) {
        return QObject::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (armedKeyVerdict(key->key(), key->modifiers()) == ArmedKeyVerdict::pass) {
        return false;
    }
    if (type == QEvent::ShortcutOverride) {
        // Claiming the override keeps a shortcut from firing; the key press that follows is
        // the one that counts.
        event->accept();
        return true;
    }
    // The press is swallowed even when the callback is empty.
    if (onKey_) {
        onKey_();
    }
    return true;
}

}  // namespace ovistra
