#include "platform/ChildEnvironment.h"

#include <QDesktopServices>
#include <QProcess>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace ovistra::platform {

namespace {

// Written once in main before any thread starts, read afterwards only.
bool gMesaCacheSetHere = false;
// The variables ignoreRelativeXdgFolders() took out, with the user's values.
std::vector<std::pair<std::string, std::string>> gRelativeXdgFolders;

}  // namespace

// Mesa writes its shader disk cache from threads of its own at the lowest priority, and a process
// has ended only when every thread has: while other programs kept all cores busy (eight busy
// loops on eight cores), those threads got so little time that quits ended up to 5.3 s after the
// application's last instruction, and joining them made the GL teardown slow as well. Without
// the cache the few shaders are compiled at each start, which took no measurable time here
// (launch to a running session 1.5 to 3.7 s with and without it, under load). A user's own
// MESA_SHADER_CACHE_DISABLE stays as it is.
void ChildEnvironment::disableMesaShaderCache() {
    if (std::getenv(kMesaShaderCache) != nullptr) {
        return;
    }
    gMesaCacheSetHere = ::setenv(kMesaShaderCache, "true", 0) == 0;
}

// Launched from a scratch folder with each XDG variable relative, the application left there:
// with XDG_RUNTIME_DIR=relrun, relrun/ (Qt takes it as its runtime folder and makes it, mode 0700)
// with dbus-1/services/ and pulse/ in it, from every launch, also one that only brought the
// instance forward; with XDG_CACHE_HOME=relcache, relcache/pocl/kcache/ (the OpenCL driver's kernel
// cache, made as the compute runtime loads). XDG_CONFIG_HOME, XDG_STATE_HOME and XDG_DATA_HOME
// relative made nothing there: Qt and our own paths (XdgPaths) pass a relative value over.
// Without the variable each takes its default folder (Qt's $TMPDIR/runtime-<user>, ~/.cache).
void ChildEnvironment::ignoreRelativeXdgFolders() {
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0' && value[0] != '/') {
            gRelativeXdgFolders.emplace_back(name, value);
            ::unsetenv(name);
        }
    }
}

QProcessEnvironment ChildEnvironment::get() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (gMesaCacheSetHere) {
        env.remove(QString::fromLatin1(kMesaShaderCache));
    }
    for (const auto& [name, value] : gRelativeXdgFolders) {
        env.insert(QString::fromStdString(name), QString::fromLocal8Bit(value));
    }
    return env;
}

bool ChildEnvironment::startDetached(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(get());
    return process.startDetached();
}

bool ChildEnvironment::openUrl(const QUrl& url) {
    if (startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)})) {
        return true;
    }
    return QDesktopServices::openUrl(url);
}

}  // namespace ovistra::platform
