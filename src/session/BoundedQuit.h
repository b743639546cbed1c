#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "platform/Clock.h"

namespace ovistra {

class AppState;

// Quitting (the menu, the main window's close button, SIGINT/SIGTERM/SIGHUP): stop the session
// and wait for the operation chain to finish its teardown, so the output mode, the gamma tables
// and the working screen are restored, but never longer than the bound; then exit. Asked twice,
// it goes on with the first request.
class BoundedQuit final : public QObject {
    Q_OBJECT

public:
    // A teardown waits up to 2 s for the render thread, plus a mode restore with its 1.2 s
    // settle; past 3 s something hangs and the user wants the application gone.
    static constexpr auto kBound = std::chrono::seconds(3);
    // What a teardown gets however late its quit is read: a mode restore's request and a gamma
    // restore take a few milliseconds each; the record undoes what is left at the next launch.
    static constexpr auto kFloor = std::chrono::milliseconds(250);

    // `exit` runs once, with true when the teardown finished within the bound.
    BoundedQuit(platform::Clock& clock, AppState& state,
                std::function<void(bool finishedInTime)> exit, QObject* parent = nullptr);
    ~BoundedQuit() override;

    // `alreadySpent`: how long ago the quit was asked for (a signal that came while the launch
    // still ran is read at the event loop's first turn); the teardown gets what is left of the
    // bound, at least kFloor.
    void request(platform::Clock::duration alreadySpent = {});
    bool requested() const { return requested_; }

private:
    void finish(bool inTime);

    platform::Clock& clock_;
    QPointer<AppState> state_;
    std::function<void(bool)> exit_;
    std::unique_ptr<platform::Timer> bound_;
    bool requested_ = false;
    bool finished_ = false;
};

}  // namespace ovistra
