#include "engine/DepthModelCache.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "common/AppLog.h"
#include "common/DurableFile.h"
#include "common/XdgPaths.h"
#include "platform/DepthError.h"
#include "platform/OnnxModelInfo.h"
#include "platform/ResourcePaths.h"

namespace ovistra {

namespace fs = std::filesystem;

namespace {

// "size=<bytes> mtime=<nanoseconds>": what identifies one version of a source file.
std::string stampOf(const fs::path& source) {
    const auto size = fs::file_size(source);
    const auto mtime = fs::last_write_time(source).time_since_epoch();
    std::ostringstream out;
    out << "size=" << size
        << " mtime=" << std::chrono::duration_cast<std::chrono::nanoseconds>(mtime).count() << "\n";
    return out.str();
}

std::string readSmallFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return in ? out.str() : std::string();
}

bool readable(const fs::path& model) {
    try {
        platform::OnnxModelInfo::readFile(model);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A cache file that cannot be written fails the load with the reason; the old file, if any,
// stays as it was (and, without its stamp, is never used).
void require(const FileWriteResult& written, const fs::path& file) {
    if (!written) {
        AppLog::write("model cache: writing " + file.filename().string() +
                      " FAILED: " + written.error);
        throw fs::filesystem_error("cannot write the model cache", file,
                                   std::error_code(written.errnum, std::generic_category()));
    }
}

}  // namespace

std::string DepthModelCache::packageName(DepthQuality quality) {
    switch (quality) {
        case DepthQuality::high:
            return "DepthCoreF16.onnx";
        case DepthQuality::balanced:
            return "DepthCoreF16Balanced169.onnx";
        case DepthQuality::fast:
            return "DepthCoreF16Fast.onnx";
    }
    return "DepthCoreF16.onnx";
}

std::optional<fs::path> DepthModelCache::locatePackage(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        return std::nullopt;
    }
    return platform::findResource("models/" + name);
}

fs::path DepthModelCache::cacheDirectory() {
    return dataHome() / "Vantor";
}

fs::path DepthModelCache::compileIfNeeded(const fs::path& package) {
    std::error_code ec;
    if (!fs::is_regular_file(package, ec)) {
        AppLog::write("model cache: " + package.string() + " not found");
        throw DepthError(DepthError::Kind::modelNotFound, package.string());
    }
    const fs::path dir = cacheDirectory();
    fs::create_directories(dir);
    fs::path dest = dir / package.filename();
    const fs::path stampFile = dir / (package.filename().string() + ".stamp");
    const std::string stamp = stampOf(package);

    const bool present = fs::exists(dest, ec);
    if (present && readSmallFile(stampFile) == stamp && readable(dest)) {
        return dest;
    }

    try {
        platform::OnnxModelInfo::readFile(package);
    } catch (const std::exception& e) {
        AppLog::write("model cache: " + package.filename().string() +
                      " is not a readable ONNX model: " + e.what());
        throw DepthError(DepthError::Kind::damagedModel, e.what());
    }
    if (present) {
        AppLog::write("model cache: replacing the stale or unreadable copy of " +
                      package.filename().string());
    }
    // The stamp goes first and comes back last: a copy without a matching stamp is never used.
    require(removeFileDurably(stampFile), stampFile);
    require(replaceFileDurablyWithCopy(dest, package), dest);
    require(replaceFileDurably(stampFile, stamp), stampFile);
    return dest;
}

}  // namespace ovistra
