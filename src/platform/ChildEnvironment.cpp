#include "platform/ChildEnvironment.h"

#include <QDesktopServices>
#include <QProcess>

#include <cstdlib>

namespace ovistra::platform {

namespace {

// Written once in main before any thread starts, read afterwards only.
bool gMesaCacheSetHere = false;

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

QProcessEnvironment ChildEnvironment::get() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (gMesaCacheSetHere) {
        env.remove(QString::fromLatin1(kMesaShaderCache));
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
