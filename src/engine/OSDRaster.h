#pragma once

#include <filesystem>
#include <optional>

#include <QString>

#include "engine/OSDStyle.h"
#include "engine/PixelBuffer.h"

class QImage;

namespace ovistra {

// Draws an on-screen message: a rounded dark pill with white text and, for a value, a gold level
// bar. Stateless; any thread.
struct OSDRaster {
    OSDRaster() = delete;

    // The largest pill the GPU takes; past it the message is not shown.
    static constexpr int kMaxWidth = 4095;
    static constexpr int kMaxHeight = 1023;

    // Font size in pixels for an eye `eyeHeight` pixels tall (1080 when below 1): 2.8 % of the
    // height, never below that of a 480-pixel eye so the text stays readable on small outputs.
    static double fontSize(int eyeHeight);

    // The pill as premultiplied BGRA (row 0 at its top), or null when it would be empty or larger
    // than kMaxWidth x kMaxHeight. `level` (clamped to 0 ... 1) draws the level bar.
    static PixelBufferRef make(const QString& text, OSDStyle style, std::optional<double> level,
                               int eyeHeight);

    // The pill as an image (premultiplied ARGB32), sharing nothing with `pill`.
    static QImage toImage(const PixelBuffer& pill);

    // Writes "osd-<sample>.png" for every sample message into `directory` (made when missing);
    // each pill sits at (40, 40) on a grey canvas 80 pixels larger. Every sample is logged as
    // written or FAILED; true when all were written. An empty path writes nothing (it would
    // mean the working directory).
    static bool dumpSamples(const std::filesystem::path& directory);
};

}  // namespace ovistra
