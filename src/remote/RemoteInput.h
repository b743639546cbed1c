#pragma once

#include <QByteArrayView>
#include <QPoint>
#include <QRect>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/LogSink.h"

namespace ovistra {

// The phone's input messages and the state the injector keeps between them. Decoding and state
// only: what posts the events (XTest on X11) is a RemoteInputBackend behind this.

// Operation codes (byte 0 of an input payload); any other byte is no operation.
enum class RemoteInputOp : std::uint8_t {
    move = 1,
    button = 2,
    scroll = 3,
    key = 4,
    text = 5,
    recenter = 6
};

// Special keys of the `key` operation (u16 LE at offset 1); raw values 0, 9…12 and above 14
// have no key. On Linux zoomIn and zoomOut are Ctrl with "=" and "-".
enum class RemoteSpecialKey : std::uint16_t {
    enter = 1,
    backspace = 2,
    tab = 3,
    escape = 4,
    left = 5,
    right = 6,
    up = 7,
    down = 8,
    zoomIn = 13,
    zoomOut = 14,
};

std::optional<RemoteSpecialKey> remoteSpecialKeyFromRaw(std::uint16_t raw);

// One decoded input message.
struct RemoteInputMove {
    int dx = 0;
    int dy = 0;
    bool operator==(const RemoteInputMove&) const = default;
};
struct RemoteInputButton {
    int button = 0;  // 0 left, 1 right, 2 middle; larger numbers are decoded but do nothing
    bool down = false;
    bool operator==(const RemoteInputButton&) const = default;
};
struct RemoteInputScroll {
    int dx = 0;
    int dy = 0;
    bool operator==(const RemoteInputScroll&) const = default;
};
struct RemoteInputKey {
    RemoteSpecialKey key = RemoteSpecialKey::enter;
    bool operator==(const RemoteInputKey&) const = default;
};
// Typed text, split where the phone sent "\n" (Return, also for "\r\n" and a lone "\r") or "\t"
// (Tab): runs of text and the special keys between them, in order. Other control characters
// are U+FFFD; at most 4,096 code points are kept. An empty text has no pieces.
struct RemoteInputText {
    std::vector<std::variant<QString, RemoteSpecialKey>> pieces;
    bool operator==(const RemoteInputText&) const = default;
};
struct RemoteInputRecenter {
    bool operator==(const RemoteInputRecenter&) const = default;
};

using RemoteInputEvent = std::variant<RemoteInputMove, RemoteInputButton, RemoteInputScroll,
                                      RemoteInputKey, RemoteInputText, RemoteInputRecenter>;

// The event of one input payload, or none (empty payload, unknown operation, a button or key
// payload shorter than 3 bytes, an unassigned key, text that is not valid UTF-8). Missing
// operands of move and scroll read as 0.
std::optional<RemoteInputEvent> decodeRemoteInput(QByteArrayView payload);

// Where the injected events go. Implemented over XTest by the platform side; every call comes
// from the host's thread, one at a time.
class RemoteInputBackend {
public:
    // The pointer kinds of a move, chosen by the buttons held (left first, then right, then
    // middle), and the button number the event carries.
    enum class MoveKind { moved, leftDrag, rightDrag, otherDrag };

    virtual ~RemoteInputBackend() = default;

    // Whether events may be injected now (asked without prompting, before every event).
    virtual bool trusted() = 0;
    // The pointer's location in global coordinates, or none when it cannot be read.
    virtual std::optional<QPoint> cursor() = 0;
    // The bounds of every active display, in global coordinates.
    virtual std::vector<QRect> displayBounds() = 0;
    // The bounds of one display (the main display when `id` is empty), or none.
    virtual std::optional<QRect> displayBounds(std::optional<std::uint32_t> id) = 0;

    virtual void movePointer(QPoint to, int dx, int dy, MoveKind kind, int buttonNumber) = 0;
    virtual void pressButton(QPoint at, int button, bool down) = 0;
    // Pixel units; wheel 1 vertical, wheel 2 horizontal.
    virtual void scroll(int dy, int dx) = 0;
    virtual void pressKey(RemoteSpecialKey key) = 0;
    virtual void typeText(const QString& text) = 0;
};

// The injector's state and the rules between the decoded event and the backend: the trust gate
// (logged once per change), the buttons held (which turn moves into drags), the clamp to the
// displays and the recenter target. Used on the host's thread; only the target is written from
// another thread (the session's start), as one atomic value.
class RemoteInputInjector {
public:
    static constexpr std::string_view trustedLine =
        "remote input: Accessibility granted — injection live";
    static constexpr std::string_view untrustedLine =
        "remote input: NOT trusted — every event dropped until granted";

    RemoteInputInjector(RemoteInputBackend& backend, LogSink log)
        : backend_(backend), log_(std::move(log)) {}

    // Decodes one payload and performs it; never fails, never answers the phone.
    void apply(QByteArrayView payload);
    void perform(const RemoteInputEvent& event);

    void setTargetDisplay(std::optional<std::uint32_t> id);
    std::optional<std::uint32_t> targetDisplay() const;
    // Bit i set: button i (0 left, 1 right, 2 middle) is held.
    unsigned buttonsDown() const { return buttonsDown_; }

    // The point clamped to the bounding rectangle of all displays (unchanged with none).
    static QPoint clamp(QPoint p, const std::vector<QRect>& displays);
    static std::pair<RemoteInputBackend::MoveKind, int> moveKindFor(unsigned buttonsDown);

private:
    bool gate();

    RemoteInputBackend& backend_;
    LogSink log_;
    // Bit 32 set: a target is chosen, low 32 bits its id.
    std::atomic<std::uint64_t> target_{0};
    unsigned buttonsDown_ = 0;
    std::optional<bool> lastTrusted_;
};

}  // namespace ovistra
