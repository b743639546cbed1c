#pragma once

#include <QJsonValue>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/LogSink.h"
#include "platform/DisplayGamma.h"
#include "platform/DisplayServices.h"
#include "platform/WindowSystem.h"

namespace ovistra {

namespace platform {
class DisplayChangeJournal;
}

// Undoes, at launch, the display changes that a run which crashed or was killed left recorded
// in the state file: blackened gamma ramps, changed display modes, the working screen and the
// main display it replaced. Each kind is cleared once its undo has been tried, also when it failed
// (the failure is logged): the session this launch starts records its own changes of the same
// kinds afresh. The records stay only while the display list cannot be read. Only the journal's
// own display is undone: what was recorded on another X server is left as it is, with a line. A
// recorded gamma ramp that is black, falls or is not of its scan-out's length is damaged and never
// put back. A scan-out black at the launch is lit with a plain ramp where its record cannot light
// it; one lit at the launch keeps what it shows. Main thread only.
class DisplaysLeftBehind {
public:
    // Returns the number of changes undone. `gamma` may be null (no gamma backend); `windows`
    // (other programs' windows; may be null) lets the windows left on the removed working screen
    // move back onto the main display.
    static int undo(platform::DisplayChangeJournal& journal, platform::DisplayServices& displays,
                    platform::DisplayGamma* gamma, const LogSink& log,
                    platform::WindowSystem* windows = nullptr);

    // The state-file form of recorded gamma ramps, and back; a malformed record reads as none.
    static QJsonValue gammaJson(const std::vector<platform::GammaRamps>& ramps);
    static std::optional<std::vector<platform::GammaRamps>> gammaFromJson(const QJsonValue& value);
};

}  // namespace ovistra
