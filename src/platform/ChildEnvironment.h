#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace ovistra::platform {

// What the application sets in its own environment for the libraries it loads, and the
// environment of every program it starts (the browser, the desktop's settings, the new version
// after an update): the one the user launched it with. Each child is started with it rather than
// the variable being removed again, since every session's GL context reads it anew and a change
// of the environment while other threads run is a race.
struct ChildEnvironment {
    ChildEnvironment() = delete;

    static constexpr const char* kMesaShaderCache = "MESA_SHADER_CACHE_DISABLE";

    // Sets MESA_SHADER_CACHE_DISABLE=true for this process unless the user set it. Called first
    // in main, before any thread and any GL driver.
    static void disableMesaShaderCache();

    // Takes XDG_RUNTIME_DIR and XDG_CACHE_HOME out of this process's environment when they name
    // a folder by a relative path, which the XDG rules count as not set: libraries that take them
    // as they are made that folder under whatever folder the launch was started from. Called in
    // main before any thread.
    static void ignoreRelativeXdgFolders();

    // This process's environment without what disableMesaShaderCache() set and with what
    // ignoreRelativeXdgFolders() took out.
    static QProcessEnvironment get();

    // Starts `program` with `arguments` detached, with that environment; false when it could not
    // be started.
    static bool startDetached(const QString& program, const QStringList& arguments);

    // Opens `url` in the user's program for it through xdg-open, with that environment; through
    // Qt's desktop services where xdg-open cannot be started.
    static bool openUrl(const QUrl& url);
};

}  // namespace ovistra::platform
