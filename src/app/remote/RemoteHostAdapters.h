#pragma once

#include <QRect>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "common/LogSink.h"
#include "platform/InputInjector.h"
#include "platform/VideoEncoder.h"
#include "remote/RemoteInput.h"

namespace ovistra {

// The joints between the Remote Screen host and the desktop's backends, which may not include
// each other: the encoder's parameter-set rewriting and the phone's input.

// The stream's parameter-set rewriting for the H.264 encoder: every SPS gets the low-latency VUI
// (timing, no frame reordering), and its facts as the encoder wrote it go to the log.
platform::ParameterSetRewriter remoteParameterSetRewriter();

// One active display as the input side sees it: its id, whether it is the main display, and its
// bounds in desktop coordinates.
struct RemoteInputDisplay {
    std::uint32_t id = 0;
    bool main = false;
    QRect bounds;
};

// The phone's input over the desktop's input injection (XTest on X11). The injector clamps to
// the desktop and the X server turns a move with a button held into a drag, so moves go out as
// absolute positions and buttons as presses at the pointer. The cursor a move starts from is
// the injector's own reading, so a burst of moves adds up. Used on the host's thread only.
class InjectorInputBackend final : public RemoteInputBackend {
public:
    using Displays = std::function<std::vector<RemoteInputDisplay>()>;

    // `displays` may be empty (no clamp, no recenter target). `log` gets one line per run the
    // first time input cannot be injected, with the reason.
    InjectorInputBackend(platform::InputInjector& injector, Displays displays, LogSink log);

    bool trusted() override;
    std::optional<QPoint> cursor() override;
    std::vector<QRect> displayBounds() override;
    std::optional<QRect> displayBounds(std::optional<std::uint32_t> id) override;
    void movePointer(QPoint to, int dx, int dy, MoveKind kind, int buttonNumber) override;
    void pressButton(QPoint at, int button, bool down) override;
    void scroll(int dy, int dx) override;
    void pressKey(RemoteSpecialKey key) override;
    void typeText(const QString& text) override;

    // Why input cannot be injected, as the log says it.
    static std::string_view blockedLine(platform::InputInjectionSupport why);

private:
    platform::InputInjector& injector_;
    Displays displays_;
    LogSink log_;
    bool reasonLogged_ = false;
};

}  // namespace ovistra
