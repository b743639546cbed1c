#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/DurableFile.h"

namespace ovistra::platform {

// The gamma ramps of one scan-out (a CRTC under RandR), one value per level and channel.
struct GammaRamps {
    std::uint32_t crtc = 0;
    std::vector<std::uint16_t> red, green, blue;

    bool operator==(const GammaRamps&) const = default;
};

// The gamma ramps of a display's scan-out: blackening darkens the physical screen while its
// framebuffer (and so every capture of it) stays as it is.
class DisplayGamma {
public:
    virtual ~DisplayGamma() = default;

    // Maps every level of the display to black, keeping the ramps it had for restore(). A
    // scan-out that also shows `keepLit` (the display the 3D picture goes to) is left alone, and
    // `error` names it even when the rest went dark. False with a reason when the window system
    // refuses or nothing could be darkened.
    virtual bool blacken(std::uint32_t displayID, std::optional<std::uint32_t> keepLit,
                         std::string* error) = 0;

    // Puts back what blacken() replaced, on exactly the scan-outs it changed. Nothing to do
    // (never blackened, or already restored) is success.
    virtual bool restore(std::uint32_t displayID, std::string* error) = 0;

    // Sets ramps recorded by another run (the originals a crashed run had blackened) back on
    // their scan-outs. False with a reason when some could not be set.
    virtual bool setRamps(const std::vector<GammaRamps>& ramps, std::string* error) = 0;

    // The ramps a scan-out shows now; none when it has none or they cannot be read.
    virtual std::optional<GammaRamps> ramps(std::uint32_t crtc) = 0;

    // Called with the original ramps of every scan-out blackened now (empty once all are
    // restored), so that they can be recorded until they are put back: before a scan-out goes
    // black, and after each restore. It answers with the reason when the record could not be
    // written; blacken() then leaves the scan-out as it is (a display blacked without a record
    // would stay black for good after a crash) and says why.
    using Recorder = std::function<FileWriteResult(const std::vector<GammaRamps>&)>;
    virtual void setRecorder(Recorder recorder) = 0;
};

}  // namespace ovistra::platform
