#pragma once

#include <QObject>
#include <functional>

namespace ovistra {

enum class ArmedKeyVerdict {
    pass,          // delivered as usual
    attemptStart,  // swallowed; counts as "any key" of the armed dialog
};

// Ctrl passes so that Ctrl+Q and the other shortcuts keep working. A modifier key pressed on its
// own is not a key press of its own (on X11 it arrives without its own flag set, so Ctrl alone
// would otherwise count as "any key"); it passes too. Every other key counts, Escape, Return,
// the arrows and auto-repeats included.
ArmedKeyVerdict armedKeyVerdict(int key, Qt::KeyboardModifiers modifiers);

// The application-wide key filter of the armed start dialog: while it is installed on the
// application, every key press that counts is swallowed before any window, text field or
// shortcut sees it, and `onKey` runs for it.
class ArmedKeyMonitor : public QObject {
    Q_OBJECT
public:
    explicit ArmedKeyMonitor(std::function<void()> onKey);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> onKey_;
};

}  // namespace ovistra
