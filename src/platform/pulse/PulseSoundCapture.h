#pragma once

#include <filesystem>
#include <memory>

#include "common/LogSink.h"
#include "platform/SoundCapture.h"

namespace ovistra::platform::pulse {

// The system sound through libpulse (PulseAudio, or PipeWire's pulse server): capture of the
// default output's monitor as float samples. The local mute loads a null sink, moves the other
// programs' playback streams (not this process's) to it, also those that start while it is
// engaged, and captures its monitor; muting the output itself would silence its monitor too.
// The route is recorded in `routeState` until it is undone, so a run that crashes or is killed
// leaves the next launch what it needs to put the sound back.
// `server` null: the user's server ($PULSE_SERVER or the default).
std::unique_ptr<SoundCapture> createPulseSoundCapture(const char* server,
                                                      std::filesystem::path routeState,
                                                      LogSink log);

// At launch: puts back the sound a previous run left routed to its null sink, with a "launch: "
// line, whichever X display that run was on (the route is the user's, on the user's sound
// server). A server that cannot be reached keeps the record for the next launch; a record that
// names any sink but the null sink is damaged and touches nothing. Returns the number of streams
// moved back.
int undoSoundRouteLeftBehind(const char* server, const std::filesystem::path& routeState,
                             const LogSink& log);

// "sound-route.json" in the application's XDG state folder, beside the display changes.
std::filesystem::path defaultRouteStatePath();

// The name of the null sink of the local mute.
inline constexpr const char* kMuteSinkName = "ovistra_remote_mute";

}  // namespace ovistra::platform::pulse
