#include "engine/DepthModelCache.h"

#include <sys/types.h>

#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

#include "common/AppLog.h"
#include "common/BoundedFile.h"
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

std::string readStamp(const fs::path& p) {
    BoundedRead read = readFileBounded(p, FileCap::modelStamp);
    return read.ok() ? std::move(read.bytes) : std::string();
}

// Empty when `model` reads as an ONNX model, else why not.
std::string unreadable(const fs::path& model) {
    try {
        platform::OnnxModelInfo::readFile(model);
        return {};
    } catch (const std::exception& e) {
        return *e.what() ? e.what() : "unreadable";
    }
}

// A model is no secret, and the copy must not take the old copy's bits: a copy once made
// unreadable (chmod 000) stayed so through every replace, and depth with it.
constexpr mode_t kCopyMode = 0644;

// Why a copy could not be kept, as the log line says it; empty when it was.
std::string written(const FileWriteResult& result, const fs::path& file) {
    return result ? std::string() : "writing " + file.filename().string() + ": " + result.error;
}

// The cache is a convenience: a data folder that is full or read-only costs the copy, never the
// depth. Said once per package and process, not at every reload of it.
fs::path usedWhereItIs(const fs::path& package, const std::string& why) {
    static std::mutex lock;
    static std::set<fs::path> said;
    bool first = false;
    {
        std::lock_guard guard(lock);
        first = said.insert(package).second;
    }
    if (first) {
        AppLog::write("model cache: cannot keep a copy of " + package.filename().string() + " (" +
                      why + ") \u2014 loading it from " + package.string());
    }
    return package;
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
    return compileIfNeeded(package, cacheDirectory());
}

fs::path DepthModelCache::compileIfNeeded(const fs::path& package, const fs::path& directory) {
    std::error_code ec;
    if (!fs::is_regular_file(package, ec)) {
        if (const std::string what = whyNotARegularFile(package); !what.empty()) {
            AppLog::write("model cache: " + package.string() + " " + what);
            throw DepthError(DepthError::Kind::damagedModel, package.string() + " " + what);
        }
        AppLog::write("model cache: " + package.string() + " not found");
        throw DepthError(DepthError::Kind::modelNotFound, package.string());
    }
    const fs::path& dir = directory;
    const fs::path dest = dir / package.filename();
    const fs::path stampFile = dir / (package.filename().string() + ".stamp");
    const std::string stamp = stampOf(package);

    const bool present = fs::exists(dest, ec);
    if (present && readStamp(stampFile) == stamp && unreadable(dest).empty()) {
        return dest;
    }

    try {
        platform::OnnxModelInfo::readFile(package);
    } catch (const std::exception& e) {
        AppLog::write("model cache: " + package.filename().string() +
                      " is not a readable ONNX model: " + e.what());
        throw DepthError(DepthError::Kind::damagedModel, e.what());
    }
    if (fs::create_directories(dir, ec); ec) {
        std::error_code there;
        if (!fs::is_directory(dir, there)) {
            return usedWhereItIs(package, "making " + dir.string() + ": " + ec.message());
        }
    }
    if (present) {
        AppLog::write("model cache: replacing the stale or unreadable copy of " +
                      package.filename().string());
    }
    // The stamp goes first and comes back last: a copy without a matching stamp is never used.
    // A step that fails leaves the old copy without its stamp, so it is not used either. A copy
    // that does not read back is no copy to keep: the package was read a moment ago.
    std::string why = written(removeFileDurably(stampFile), stampFile);
    if (why.empty()) {
        why = written(replaceFileDurablyWithCopy(dest, package, kCopyMode), dest);
    }
    if (why.empty()) {
        if (const std::string no = unreadable(dest); !no.empty()) {
            why = "the fresh copy " + dest.string() + " does not read: " + no;
        }
    }
    if (why.empty()) {
        why = written(replaceFileDurably(stampFile, stamp), stampFile);
    }
    return why.empty() ? dest : usedWhereItIs(package, why);
}

}  // namespace ovistra
