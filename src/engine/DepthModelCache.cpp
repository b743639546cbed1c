#include "engine/DepthModelCache.h"

#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>

#include <unistd.h>

#include "common/AppLog.h"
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

// Writes through a temporary file in the same folder and renames it over the destination, so
// a reader sees the old file or the new one, never half of one.
void replaceAtomically(const fs::path& dest, const std::function<void(const fs::path&)>& write) {
    const fs::path tmp =
        dest.parent_path() / (dest.filename().string() + ".tmp-" + std::to_string(::getpid()));
    try {
        write(tmp);
        fs::rename(tmp, dest);
    } catch (...) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        throw;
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
    fs::remove(stampFile, ec);
    replaceAtomically(dest, [&](const fs::path& tmp) {
        fs::copy_file(package, tmp, fs::copy_options::overwrite_existing);
    });
    replaceAtomically(stampFile, [&](const fs::path& tmp) {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << stamp;
        out.close();
        if (!out) {
            throw fs::filesystem_error("cannot write the model stamp", tmp,
                                       std::make_error_code(std::errc::io_error));
        }
    });
    return dest;
}

}  // namespace ovistra
