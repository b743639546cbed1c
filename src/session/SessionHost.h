#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "displays/DisplayInfo.h"
#include "session/AppStatus.h"
#include "session/Preferences.h"
#include "session/RemoteHost.h"

namespace ovistra {

class DisplayManager;

// What the session controller reads from the state it runs under, and what it reports back.
// The state owns the published values (status, model status, the session texts), the displays
// and the Remote Screen host; the controller never holds them.
class SessionHost {
public:
    // ---- Reads ----
    virtual const PreferenceValues& preferences() const = 0;
    virtual const AppStatus& status() const = 0;
    // Null until the display manager exists.
    virtual DisplayManager* displayManager() const = 0;
    // The display of a persisted key in the current list.
    virtual std::optional<DisplayInfo> displayForKey(const std::optional<QString>& key) const = 0;
    virtual bool hasWideMode(std::uint32_t displayId) const = 0;
    virtual bool glassesOnlyDesk() const = 0;
    virtual bool remoteScreenMode() const = 0;
    // None when this build made no Remote Screen host.
    virtual RemoteHost* remote() const = 0;
    virtual const RemoteHost::Phase& remotePhase() const = 0;
    virtual bool modelReady() const = 0;

    // ---- Reports ----
    virtual void setStatus(AppStatus status) = 0;
    virtual void setCaptureSizeText(QString text) = 0;
    virtual void setSessionFormatText(QString text) = 0;
    virtual void setModelStatus(QString text) = 0;
    virtual void setModelReady(bool ready) = 0;
    // One depth frame was finished (GUI thread).
    virtual void countDepthFrame() = 0;
    // The knobs reach the engine objects (the controller's applyParams).
    virtual void pushParams() = 0;
    // The live figures start from zero (the controller's resetCounters among them).
    virtual void resetFPS() = 0;
    // A Remote Screen stream starts its diagnostics afresh.
    virtual void resetRemoteDiag() = 0;

protected:
    ~SessionHost() = default;
};

}  // namespace ovistra
