#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/SettingsEnums.h"

namespace ovistra {

// The packaged depth-model files and their cache. "Compiling" a model here means: check that
// the file is a readable ONNX model, then copy it durably (replaceFileDurably) into
// $XDG_DATA_HOME/Vantor/ with a stamp of the source's size and modification time. A cached copy
// whose stamp no longer matches its source, or that cannot be read, is replaced, never used.
struct DepthModelCache {
    DepthModelCache() = delete;

    // "DepthCoreF16.onnx", "DepthCoreF16Balanced169.onnx" or "DepthCoreF16Fast.onnx".
    static std::string packageName(DepthQuality quality);

    // The packaged file under the resource folder's models/, when it exists; nothing else is
    // searched (never the working directory).
    static std::optional<std::filesystem::path> locatePackage(const std::string& name);

    static std::filesystem::path cacheDirectory();

    // Returns the cached copy of `package`, making it when needed (mode 0644, whatever the old
    // copy's); when the copy cannot be made (a full or read-only data folder) or does not read
    // back, `package` itself, with one log line per package. Throws DepthError (modelNotFound for
    // a missing file, damagedModel for one that is not a readable ONNX model or no regular file
    // at all, which it names); logs why.
    static std::filesystem::path compileIfNeeded(const std::filesystem::path& package);
    // The same with the cache in `directory` instead of cacheDirectory(): a process reads the
    // XDG folders from its environment, which no thread may change once others run.
    static std::filesystem::path compileIfNeeded(const std::filesystem::path& package,
                                                 const std::filesystem::path& directory);
};

}  // namespace ovistra
