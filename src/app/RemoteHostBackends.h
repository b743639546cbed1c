#pragma once

#include "app/RemoteHostService.h"
#include "common/LogSink.h"

namespace ovistra {

// The desktop's backends of the Remote Screen host: the H.264 encoder (libx264, with the stream's
// parameter-set rewriting), the system sound and its local mute (PulseAudio), the phone's input
// (XTest, on connections of its own to the X server, used from the remote thread), and the
// announcement on the local network (Avahi). `waylandSession`: nothing is injected.
RemoteHostService::Backends makeRemoteHostBackends(bool waylandSession, const LogSink& log);

}  // namespace ovistra
