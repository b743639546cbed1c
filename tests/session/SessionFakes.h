/*
 * Stands in for the dialogs, display steps, output window, phone connection and remote window that
 * a session drives, so tests can run it without real ones. Calls that matter for ordering add a
 * line to a shared event list, while quieter ones only change public fields that a test can read
 * or preset. Dialog answers are stored as callbacks until the test fires them, and the slow
 * display steps wait on an injected clock, so a test decides when each continues. The event list,
 * display services and clock are held by reference and must outlive the fakes.
 */
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fakes/FakeDisplayServices.h"
#include "platform/ClockAwait.h"
#include "session/OutputPresenter.h"
#include "session/RemoteHost.h"
#include "session/RemoteScreenWindows.h"
#include "session/SessionDisplaySteps.h"
#include "session/StartDialogs.h"

namespace ovistra::test {

// Every fake below appends what it was asked to one shared list, so a test sees the order in
// which the session called them.
using Events = std::vector<std::string>;

// Keeps the last opening of each dialog; the test answers through the stored callbacks.
class FakeStartDialogs final : public StartDialogs {
public:
    explicit FakeStartDialogs(Events& events) : events_(events) {}

    // Nothing is answered here: the session stays waiting until the test calls askAnswer. A second
    // opening replaces the stored callback without calling the first.
    void askGlasses(AppState&, const DisplayInfo& display,
                    std::function<void(bool)> onAnswer) override {
        events_.push_back("dialog: ask " + display.name);
        askAnswer = std::move(onAnswer);
    }
    void show3DCheck(AppState&, std::function<void(bool)> onChoice) override {
        events_.push_back("dialog: 3D check");
        choice = std::move(onChoice);
    }
    // canStart is stored and not evaluated, so pressKey asks it at the moment of the key press.
    // The last callback is dropped, so a test cannot trigger it through this fake.
    void showArmed(AppState&, const ArmedStart& variant, std::function<bool()> canStartFn,
                   std::function<void()> onStartFn, std::function<void()>) override {
        const char* kind = variant.kind == ArmedStart::Kind::noWide    ? "noWide"
                           : variant.kind == ArmedStart::Kind::glasses ? "glasses"
                                                                       : "half";
        // The display name is added only when there is one, so the half variant without a name
        // logs exactly "dialog: armed half" with no trailing space.
        events_.push_back(
            std::string("dialog: armed ") + kind +
            (variant.displayName.isEmpty() ? "" : " " + variant.displayName.toStdString()));
        canStart = std::move(canStartFn);
        onStart = std::move(onStartFn);
    }
    void showRemoteHalfNotice(AppState&, std::function<void()> onOK) override {
        events_.push_back("dialog: remote half notice");
        halfOK = std::move(onOK);
    }
    void close3DCheck(bool proceed) override {
        events_.push_back(std::string("dialog: close 3D check ") +
                          (proceed ? "proceed" : "cancel"));
        // The callback is taken out and the field cleared before the call, since a moved-from
        // std::function has no guaranteed state. The callback may then open a new check without
        // having it wiped afterwards, and closing twice answers once.
        if (auto c = std::move(choice)) {
            choice = nullptr;
            c(proceed);
        }
    }
    void showLaunchReminder(AppState&) override { events_.push_back("dialog: launch reminder"); }

    // A key press on the armed dialog: starts when allowed; false for the beep.
    bool pressKey() {
        // Both callbacks are released before start runs, so a second key press returns false and
        // does not start again, and a dialog opened from inside start keeps its own callbacks.
        if (canStart && canStart()) {
            auto start = std::move(onStart);
            canStart = nullptr;
            start();
            return true;
        }
        return false;
    }

    std::function<void(bool)> askAnswer;
    std::function<void(bool)> choice;
    std::function<bool()> canStart;
    std::function<void()> onStart;
    std::function<void()> halfOK;

private:
    Events& events_;
};

// The display steps on the fake display list: the working screen is a display of its own.
class FakeDisplaySteps final : public SessionDisplaySteps {
public:
    FakeDisplaySteps(Events& events, fakes::FakeDisplayServices& displays, platform::Clock& clock)
        : events_(events), displays_(displays), clock_(clock) {}

    // The event and savedMode are set before the wait, so a test that stops the clock halfway, say
    // at 600 of the 1200 ms, already sees both. The display is taken by value because the
    // coroutine outlives the caller's argument.
    QCoro::Task<> configureOutputMode(DisplayInfo output) override {
        events_.push_back("configureOutputMode " + output.name);
        savedMode = true;
        co_await platform::delay(clock_, std::chrono::milliseconds(1200));
    }
    QCoro::Task<> enforceMain(std::uint32_t displayId) override {
        events_.push_back("enforceMain " + std::to_string(displayId));
        co_await platform::delay(clock_, std::chrono::milliseconds(1200));
    }
    QCoro::Task<> restoreDisplayMode() override {
        events_.push_back(savedMode ? "restoreDisplayMode (saved)" : "restoreDisplayMode (none)");
        // The flag is read and cleared before the wait, so a second restore that arrives meanwhile
        // finds nothing saved. With nothing saved, as after forgetSavedMode, the step finishes
        // without waiting on the clock.
        const bool had = savedMode;
        savedMode = false;
        if (had) {
            co_await platform::delay(clock_, std::chrono::milliseconds(1200));
        }
    }
    void forgetSavedMode() override {
        events_.push_back("forgetSavedMode");
        savedMode = false;
    }
    std::optional<platform::DisplayMode> currentMode(std::uint32_t id) override {
        return displays_.currentMode(id);
    }
    std::optional<platform::DisplayRect> bounds(std::uint32_t id) override {
        if (auto* d = displays_.find(id)) {
            return d->description.bounds;
        }
        return std::nullopt;
    }
    Size workingScreenSize(std::int64_t w, std::int64_t h) override {
        // Integer form of width / height >= 3.2. 3840x1080 gives 38400 >= 34560 and is halved to
        // 1920x1080; 1920x1080 gives 19200 and takes the fixed size below. The height check keeps
        // 0x0 from passing as wide and returning an empty size.
        if (h > 0 && w * 10 >= h * 32) {
            return {w / 2, h};
        }
        return {1920, 1080};
    }
    QCoro::Task<std::optional<std::uint32_t>> ensureWorkingScreen(Size size) override {
        events_.push_back("ensureWorkingScreen " + std::to_string(size.width) + "x" +
                          std::to_string(size.height));
        // Failure is tested before reuse, so setting the flag makes the call fail even when a
        // screen already exists. The request is logged either way.
        if (failWorkingScreen) {
            co_return std::nullopt;
        }
        // An existing screen is returned as it is, and the new size is ignored until
        // removeWorkingScreen has run.
        if (!screen) {
            auto& d = displays_.add("Ovistra Screen", size.width, size.height);
            d.description.vendor = 55792;
            d.description.model = 1;
            d.description.bounds.x = 10000;
            // The id is stored before onCreated runs, so a callback that asks for workingScreen()
            // already gets the new display.
            screen = d.description.id;
            if (onCreated) {
                onCreated(d.description);
            }
        }
        co_return screen;
    }
    std::optional<std::uint32_t> workingScreen() const override { return screen; }
    bool removeWorkingScreen() override {
        // Removing twice is harmless: the second call logs nothing and returns false.
        if (!screen) {
            return false;
        }
        events_.push_back("removeWorkingScreen");
        displays_.remove(*screen);
        screen.reset();
        return true;
    }
    void engageFence(const platform::DisplayRect& r) override {
        events_.push_back("fence on " + std::to_string(r.width) + "x" + std::to_string(r.height));
        fenced = true;
    }
    void disengageFence() override { fenced = false; }
    void setHerdTarget(const platform::DisplayRect&, std::set<std::int64_t>) override {
        events_.push_back("herd target");
        herding = true;
    }
    void clearHerdTarget() override { herding = false; }
    // Only a call that may prompt is logged; the answer comes from the trusted field in both
    // cases.
    bool herdTrusted(bool prompt) override {
        if (prompt) {
            events_.push_back("herd trust prompt");
        }
        return trusted;
    }
    void sweep(std::string_view reason) override {
        events_.push_back("sweep " + std::string(reason));
    }
    std::string workingScreenError() const override {
        return failWorkingScreen ? "the X server refused the monitor" : std::string();
    }

    std::function<void(const platform::DisplayDescription&)> onCreated;
    bool savedMode = false;
    bool failWorkingScreen = false;
    bool trusted = true;
    bool fenced = false;
    bool herding = false;
    std::optional<std::uint32_t> screen;

private:
    Events& events_;
    fakes::FakeDisplayServices& displays_;
    platform::Clock& clock_;
};

// Plays the output window as a shown flag plus the pixel size of the display it was opened on,
// with no surface behind it.
class FakeOutputPresenter final : public OutputPresenter {
public:
    explicit FakeOutputPresenter(Events& events) : events_(events) {}

    bool show(const DisplayInfo& output, StereoRenderer&) override {
        events_.push_back("output window on " + output.name);
        shown = true;
        size =
            DrawableSize{static_cast<int>(output.pixelWidth), static_cast<int>(output.pixelHeight)};
        return true;
    }
    void close() override {
        // Logged only on a real change from shown to closed, so a repeated close adds no second
        // event.
        if (shown) {
            events_.push_back("output window closed");
        }
        shown = false;
    }
    std::optional<DrawableSize> drawableSize() const override {
        // The size field keeps its last value after close, so the shown flag decides whether it is
        // reported.
        return shown ? size : std::nullopt;
    }
    std::int64_t windowNumber() const override { return shown ? 42 : 0; }
    double refreshHz() const override { return 60; }
    bool isShown() const override { return shown; }
    std::shared_ptr<platform::GlSurface> layer() const override { return nullptr; }

    bool shown = false;
    std::optional<DrawableSize> size;

private:
    Events& events_;
};

// Acts as the phone side: it records streaming and pairing calls, and a test presets glasses,
// devices and codeUsed to choose what the session finds.
class FakeRemoteHost final : public RemoteHost {
public:
    explicit FakeRemoteHost(Events& events) : events_(events) {}

    std::optional<GlassesSize> glassesSize() override { return glasses; }
    QString connectedDeviceDesc() override { return QStringLiteral("Test Phone"); }
    void setInputTarget(std::optional<std::uint32_t> id) override { inputTarget = id; }
    void beginStreaming(int w, int h, int fps, std::int64_t bitrate) override {
        events_.push_back("stream " + std::to_string(w) + "x" + std::to_string(h) + " @" +
                          std::to_string(fps) + " " + std::to_string(bitrate));
        streaming = true;
    }
    void endStreaming(std::optional<QString> reason) override {
        // Ending a stream that never began leaves no event, so each "stream end" line matches an
        // earlier start.
        if (streaming) {
            events_.push_back("stream end" +
                              (reason ? " " + reason->toStdString() : std::string()));
        }
        streaming = false;
    }
    std::shared_ptr<RenderLoop::RemoteTarget> renderTarget() override { return nullptr; }
    void startListening() override { listening = true; }
    void stopListening() override { listening = false; }
    void shutdown(std::chrono::milliseconds) override { listening = false; }
    PairingCode newPairingToken() override {
        ++generation;
        codeUsed = false;
        // The PIN is the generation padded to six digits, so the first token gives 000001 and the
        // second 000002, which keeps codes predictable and distinct.
        pin = QStringLiteral("%1").arg(generation, 6, 10, QLatin1Char('0'));
        return {QStringLiteral("ovistra://pair/1?h=test&t=%1").arg(generation), pin, generation};
    }
    QString currentPIN() override { return pin; }
    void pairingWindowClosed(std::uint64_t g) override {
        // A late close from an older window is ignored: once generation 2 is open, closing 1
        // leaves PIN 000002 in place.
        if (g == generation) {
            pin.clear();
        }
    }
    std::optional<std::uint64_t> livePairingGeneration() override {
        // A code is live only while its window is open and no phone has used it. Before the first
        // token the PIN is empty, so generation 0 is never reported.
        return pin.isEmpty() || codeUsed ? std::nullopt : std::optional(generation);
    }
    void confirmPairing(bool allow) override {
        events_.push_back(allow ? "pairing allowed" : "pairing denied");
    }
    void revoke(const QString& id) override {
        std::erase_if(devices, [&](const RemoteDevice& d) { return d.id == id; });
    }
    std::vector<RemoteDevice> pairedDevices() override { return devices; }
    std::uint16_t port() override { return listening ? 47821 : 0; }
    QStringList localIPv4s() override { return {QStringLiteral("192.168.1.20")}; }

    std::optional<GlassesSize> glasses;
    bool listening = false;
    std::uint64_t generation = 0;
    QString pin;
    bool codeUsed = false;  // a phone paired with the open window's code
    std::vector<RemoteDevice> devices;
    std::optional<std::uint32_t> inputTarget;
    bool streaming = false;

private:
    Events& events_;
};

// Records the Remote Screen window's openings and closings.
class FakeRemoteWindows final : public RemoteScreenWindows {
public:
    explicit FakeRemoteWindows(Events& events) : events_(events) {}
    void show(AppState&) override {
        // Counts every request, including one made while the window is already open, whereas close
        // logs only when it was open.
        ++shown;
        open = true;
        events_.push_back("remote window show");
    }
    void close() override {
        if (open) {
            events_.push_back("remote window close");
        }
        open = false;
    }
    int shown = 0;
    bool open = false;

private:
    Events& events_;
};

}  // namespace ovistra::test
