#include "session/WindowFocus.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <utility>
#include <vector>

namespace ovistra::WindowFocus {
namespace {

int gUserRequests = 0;
// The window system's time of the input behind the innermost user request that knows one.
platform::ServerTime gUserActedAt = 0;
int gLaunchSteps = 0;
bool gFollow = false;
// Who held the focus when the launch began; none once it is over, or when nobody could tell.
std::optional<platform::Focus> gLaunchStart;

std::unique_ptr<platform::FocusProbe>& probe() {
    static std::unique_ptr<platform::FocusProbe> p;
    return p;
}

std::unique_ptr<platform::UserInputTime>& userInputTime() {
    static std::unique_ptr<platform::UserInputTime> t;
    return t;
}

// The application's top-level windows the window system knows (none is created for this).
std::vector<platform::WindowNumber> ownWindows() {
    std::vector<platform::WindowNumber> out;
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (const WId id = w->internalWinId()) {
            out.push_back(static_cast<platform::WindowNumber>(id));
        }
    }
    return out;
}

// Mapped and known to be: an activation asked of it now is sent now.
bool mapped(const QWidget* window) {
    const QWindow* handle = window->windowHandle();
    return window->isVisible() && !window->isMinimized() && handle && handle->isExposed();
}

// Whether the user request that runs came with a key press the user has moved on from.
bool movedOnFromThePress() {
    return gUserRequests > 0 && gUserActedAt != 0 && probe() &&
           !pressIsLastWord(gUserActedAt, probe()->focus(ownWindows()));
}

void showWithoutFocus(QWidget* window) {
    const bool before = window->testAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    window->show();
    window->setAttribute(Qt::WA_ShowWithoutActivating, before);
}

// Whether the application may take the focus now, by its own accord: nobody else holds it, or
// the window system cannot tell.
bool nobodyElseHoldsTheFocus() {
    const auto holder = probe() ? probe()->holder(ownWindows()) : std::nullopt;
    return holder != platform::FocusHolder::anotherWindow;
}

// Raises and activates a window shown without the focus as its map is heard of, unless another
// program holds the focus by then; a window hidden first is let go.
class ActivateOnceMapped final : public QObject {
public:
    explicit ActivateOnceMapped(QWidget* window) : QObject(window), window_(window) {
        window->installEventFilter(this);
        handle_ = window->windowHandle();
        if (handle_) {
            handle_->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Hide) {
            finish();
        } else if (watched == handle_ && event->type() == QEvent::Expose && handle_->isExposed()) {
            finish();
            if (nobodyElseHoldsTheFocus()) {
                window_->raise();
                window_->activateWindow();
            }
        }
        return false;
    }

private:
    void finish() {
        window_->removeEventFilter(this);
        if (handle_) {
            handle_->removeEventFilter(this);
        }
        handle_ = nullptr;
        deleteLater();
    }

    QWidget* window_;
    QPointer<QWindow> handle_;
};

}  // namespace

Appearance appearance(bool userRequest, std::optional<platform::FocusHolder> holder, bool shown,
                      bool mapped) {
    const bool mayTakeFocus =
        userRequest || !holder || *holder != platform::FocusHolder::anotherWindow;
    if (!shown) {
        if (!userRequest && holder == platform::FocusHolder::ownWindow) {
            return Appearance::withFocusOnceMapped;
        }
        return mayTakeFocus ? Appearance::withFocus : Appearance::withoutFocus;
    }
    return mayTakeFocus && mapped ? Appearance::forward : Appearance::asItIs;
}

std::optional<platform::FocusHolder> launchHolder(const std::optional<platform::Focus>& atStart,
                                                  const std::optional<platform::Focus>& now) {
    if (!now) {
        return std::nullopt;
    }
    const bool fromTheStart = atStart && atStart->holder == platform::FocusHolder::anotherWindow &&
                              now->holder == platform::FocusHolder::anotherWindow &&
                              now->window == atStart->window && !now->activeChanged;
    return fromTheStart ? platform::FocusHolder::nobody : now->holder;
}

bool pressIsLastWord(platform::ServerTime pressedAt, const std::optional<platform::Focus>& now) {
    if (pressedAt == 0 || !now || now->holder != platform::FocusHolder::anotherWindow) {
        return true;
    }
    // 0 is no time at all, not a moment half the clock's range away.
    const auto after = [pressedAt](platform::ServerTime t) {
        return t != 0 && platform::serverTimeAfter(t, pressedAt);
    };
    return !after(now->userTime) && !after(now->activeChangedAt);
}

void setFocusProbe(std::unique_ptr<platform::FocusProbe> p) {
    probe() = std::move(p);
    gLaunchStart.reset();
    if (gFollow && probe()) {
        probe()->followActiveWindow();
    }
}

void followActiveWindow(bool follow) {
    if (follow == gFollow) {
        return;
    }
    gFollow = follow;
    if (!probe()) {
        return;
    }
    if (follow) {
        probe()->followActiveWindow();
    } else {
        probe()->stopFollowing();
    }
}

void setUserInputTime(std::unique_ptr<platform::UserInputTime> t) {
    userInputTime() = std::move(t);
}

void show(QWidget* window) {
    const bool movedOn = movedOnFromThePress();
    const bool userRequest = gUserRequests > 0 && !movedOn;
    std::optional<platform::FocusHolder> holder;
    if (movedOn) {
        holder = platform::FocusHolder::anotherWindow;
    } else if (!userRequest && probe()) {
        const auto now = probe()->focus(ownWindows());
        holder = gLaunchSteps > 0 ? launchHolder(gLaunchStart, now)
                                  : (now ? std::optional(now->holder) : std::nullopt);
    }
    switch (appearance(userRequest, holder, window->isVisible(), mapped(window))) {
        case Appearance::withFocus:
            window->show();
            window->raise();
            // openbox 3.6 gives a new window of an application whose other windows are not
            // focused the focus at its map only when nobody used the focused window in the
            // last 500 ms, whatever the new window's user time: the hotkey's own Ctrl and Alt
            // went to that window just before. An activation request is the user's to openbox;
            // it carries the key press's time, so a manager that weighs it against later input
            // refuses it once the user has moved on.
            if (gUserActedAt != 0) {
                window->activateWindow();
            }
            return;
        case Appearance::withoutFocus:
            showWithoutFocus(window);
            return;
        case Appearance::withFocusOnceMapped:
            showWithoutFocus(window);
            new ActivateOnceMapped(window);
            return;
        case Appearance::forward:
            window->raise();
            window->activateWindow();
            return;
        case Appearance::asItIs:
            return;
    }
}

void bringForward(QWidget* window) {
    if (movedOnFromThePress()) {
        if (!window->isVisible()) {
            showWithoutFocus(window);
        }
        return;
    }
    // show() alone leaves a minimised window iconified.
    if (window->isMinimized()) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void launchBegins() {
    if (!probe()) {
        return;
    }
    // Watched first: a change between the two would otherwise go unseen.
    probe()->watchActiveWindow();
    gLaunchStart = probe()->focus(ownWindows());
}

LaunchSteps::LaunchSteps() {
    ++gLaunchSteps;
}

LaunchSteps::~LaunchSteps() {
    if (--gLaunchSteps == 0) {
        gLaunchStart.reset();
        if (probe()) {
            probe()->stopWatching();
        }
    }
}

UserRequest::UserRequest(platform::ServerTime userActedAt)
    : outerActedAt_(std::exchange(gUserActedAt, userActedAt != 0 ? userActedAt : gUserActedAt)) {
    ++gUserRequests;
    if (userActedAt != 0 && userInputTime()) {
        userInputTime()->advanceTo(userActedAt);
    }
}

UserRequest::~UserRequest() {
    --gUserRequests;
    gUserActedAt = outerActedAt_;
}

}  // namespace ovistra::WindowFocus
