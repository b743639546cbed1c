/*
 * Translates between the Remote Screen host's types and the platform layer's, in two independent
 * parts. One wraps the SPS patching in a callable for the encoder and turns the parsed SPS fields
 * into a log text. The other turns each pointer, button, scroll, key or text request into one
 * input event for the injector, which is held by reference and must outlive the backend. The
 * sending methods neither ask trusted() first nor report whether an event went out. Display
 * geometry is fetched anew for each query, so no stale layout is kept here.
 */
#include "app/remote/RemoteHostAdapters.h"

#include <algorithm>
#include <string>

#include "remote/RemoteAvc.h"

namespace ovistra {

namespace {

using platform::InputEvent;

std::string spsFacts(const RemoteAvc::Info& i) {
    return "profile=" + std::to_string(i.profile) + " level=" + std::to_string(i.level) + " " +
           std::to_string(i.width) + "x" + std::to_string(i.height) +
           " num_ref=" + std::to_string(i.numRef) + " vui=" + (i.vui ? "1" : "0") +
           " bitstream_restriction=" + (i.bitstreamRestriction ? "1" : "0") +
           " reorder=" + std::to_string(i.reorder) + " timing=" + (i.timing ? "1" : "0");
}

// Button 1 is right and 2 is middle; 0 and every other number fall back to left, so an unknown
// number still clicks.
InputEvent::Button buttonOf(int button) {
    switch (button) {
        case 1:
            return InputEvent::Button::right;
        case 2:
            return InputEvent::Button::middle;
        default:
            return InputEvent::Button::left;
    }
}

std::optional<InputEvent::Key> keyOf(RemoteSpecialKey key) {
    using K = InputEvent::Key;
    // Without a default label the compiler can warn when a new key has no case here. A value
    // outside the enum reaches the nullopt below, and pressKey then sends nothing.
    switch (key) {
        case RemoteSpecialKey::enter:
            return K::enter;
        case RemoteSpecialKey::backspace:
            return K::backspace;
        case RemoteSpecialKey::tab:
            return K::tab;
        case RemoteSpecialKey::escape:
            return K::escape;
        case RemoteSpecialKey::left:
            return K::left;
        case RemoteSpecialKey::right:
            return K::right;
        case RemoteSpecialKey::up:
            return K::up;
        case RemoteSpecialKey::down:
            return K::down;
        case RemoteSpecialKey::zoomIn:
            return K::zoomIn;
        case RemoteSpecialKey::zoomOut:
            return K::zoomOut;
    }
    return std::nullopt;
}

}  // namespace

platform::ParameterSetRewriter remoteParameterSetRewriter() {
    return [](std::span<const std::uint8_t> annexB, int fps) {
        RemoteAvc::AnnexBRewrite patched = RemoteAvc::patchAnnexB(annexB, fps);
        platform::RewrittenParameterSets out;
        out.annexB = std::move(patched.data);
        if (patched.info) {
            out.facts = spsFacts(*patched.info);
        }
        // A missing change becomes an empty string, and facts stay empty when no SPS was parsed,
        // so empty means "nothing to report" in both.
        out.change = patched.change.value_or(std::string());
        return out;
    };
}

InjectorInputBackend::InjectorInputBackend(platform::InputInjector& injector, Displays displays,
                                           LogSink log)
    : injector_(injector), displays_(std::move(displays)), log_(std::move(log)) {}

std::string_view InjectorInputBackend::blockedLine(platform::InputInjectionSupport why) {
    using S = platform::InputInjectionSupport;
    switch (why) {
        case S::wayland:
            return "remote input: cannot inject input \u2014 a Wayland session does not let apps "
                   "inject mouse and keyboard input";
        case S::noXTest:
            return "remote input: cannot inject input \u2014 the X server has no XTEST extension";
        case S::noDisplay:
            return "remote input: cannot inject input \u2014 the X server cannot be reached";
        case S::available:
            break;
    }
    // Reached for `available`, which has nothing to explain. The other results view string
    // literals, so they stay valid for the whole run.
    return {};
}

bool InjectorInputBackend::trusted() {
    const auto support = injector_.support();
    if (support == platform::InputInjectionSupport::available) {
        return true;
    }
    // Nothing on Linux asks the user to grant injection: say once why it cannot happen.
    if (!reasonLogged_ && log_) {
        // Set only when there is a log to write to. Support is asked again on each call, but a
        // later, different reason is not logged.
        reasonLogged_ = true;
        log_(blockedLine(support));
    }
    return false;
}

std::optional<QPoint> InjectorInputBackend::cursor() {
    const auto at = injector_.pointerPosition();
    if (!at) {
        return std::nullopt;
    }
    return QPoint(static_cast<int>(at->first), static_cast<int>(at->second));
}

std::vector<QRect> InjectorInputBackend::displayBounds() {
    std::vector<QRect> bounds;
    if (displays_) {
        for (const auto& d : displays_()) {
            bounds.push_back(d.bounds);
        }
    }
    return bounds;
}

std::optional<QRect> InjectorInputBackend::displayBounds(std::optional<std::uint32_t> id) {
    if (!displays_) {
        return std::nullopt;
    }
    // Held in a local because both iterators must come from the same list; each call of displays_
    // returns a new one.
    const auto all = displays_();
    const auto found = std::find_if(all.begin(), all.end(), [&](const RemoteInputDisplay& d) {
        // With display 5 and main display 7, no id gives 7, id 5 gives 5, and id 9 gives nothing:
        // an unknown id never falls back to another display.
        return id ? d.id == *id : d.main;
    });
    if (found != all.end()) {
        return found->bounds;
    }
    // No display is marked main (a desktop without a primary monitor): the first one is.
    if (!id && !all.empty()) {
        return all.front().bounds;
    }
    return std::nullopt;
}

void InjectorInputBackend::movePointer(QPoint to, int, int, MoveKind, int) {
    injector_.inject(InputEvent::moveTo(to.x(), to.y()));
}

// The point is ignored, so the pointer must already have been moved to the target.
void InjectorInputBackend::pressButton(QPoint, int button, bool down) {
    const auto b = buttonOf(button);
    injector_.inject(down ? InputEvent::press(b) : InputEvent::release(b));
}

void InjectorInputBackend::scroll(int dy, int dx) {
    // The order swaps here: scroll(3, 0) becomes scrollBy(0, 3).
    injector_.inject(InputEvent::scrollBy(dx, dy));
}

void InjectorInputBackend::pressKey(RemoteSpecialKey key) {
    if (const auto k = keyOf(key)) {
        injector_.inject(InputEvent::keyPress(*k));
    }
}

void InjectorInputBackend::typeText(const QString& text) {
    if (!text.isEmpty()) {
        injector_.inject(InputEvent::type(text.toStdString()));
    }
}

}  // namespace ovistra
