#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "common/DurableFile.h"
#include "common/LogSink.h"

namespace ovistra::platform {

// The local mute's route of the system sound: the null sink the other programs' playback streams
// were moved to, and the sink each of them played on before.
struct SoundRoute {
    static constexpr std::uint32_t kNoModule = 0xffffffffu;

    std::uint32_t module = kNoModule;
    std::string sink;
    std::map<std::uint32_t, std::string> moved;  // stream index → the sink it came from

    bool operator==(const SoundRoute&) const = default;
};

// The record of a sound route until it is undone ({"soundRoute": {"module", "sink", "streams":
// [{"index", "sink"}]}}), so that a run that crashes or is killed leaves the next launch what it
// needs to put the sound back. The route belongs to the user's sound server, not to an X display:
// one record for the user, whichever display a launch is on. Records that an older version kept
// per X display ({"byDisplay": {":0": {"soundRoute": …}}}) are read as the user's too, and the
// next write leaves only the user's.
//
// The record is the app's own word and still outside input: a route that does not name the
// app's own null sink (`muteSink`) would have the launch take some other sink away, so it is
// damaged, logged and cleared. Calls must not overlap: the owner serialises them (the sound
// backend under its mainloop's lock).
class SoundRouteRecord {
public:
    // `muteSink`: the only sink a route may name. `log` gets a line for a damaged record.
    SoundRouteRecord(std::filesystem::path file, std::string muteSink, LogSink log);

    // The route left recorded (the routes of several older per-display records joined into
    // one), none when nothing usable is recorded. A damaged record, or damaged routes in it, are
    // logged ("launch: " lines) and cleared here.
    std::optional<SoundRoute> read();
    // A failure says why and leaves the file as it was: the caller must then not route.
    FileWriteResult set(const SoundRoute& route);
    FileWriteResult clear();

private:
    void say(const std::string& line) const;

    std::filesystem::path file_;
    std::string muteSink_;
    LogSink log_;
};

}  // namespace ovistra::platform
