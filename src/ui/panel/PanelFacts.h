#pragma once

#include <QString>

namespace ovistra::panel {

// The session status as the panel reads it.
struct SessionStatus {
    enum class Kind {
        idle,
        needsPermission,
        starting,
        running,
        waitingOutput,
        waitingSource,
        waitingRemote,
        needsGlasses3D,
        error
    };
    Kind kind = Kind::idle;
    QString errorMessage;

    bool isActive() const {
        return kind == Kind::starting || kind == Kind::running || kind == Kind::waitingOutput ||
               kind == Kind::waitingSource || kind == Kind::waitingRemote;
    }
};

}  // namespace ovistra::panel

namespace ovistra::panel {

// One attached display, with the fields the display lists show.
struct PanelDisplay {
    quint32 id = 0;
    QString persistentKey;
    QString name;
    int pixelWidth = 0;
    int pixelHeight = 0;
    bool isMain = false;
    bool isBuiltin = false;
    bool isGlasses = false;
    bool isMirrored = false;
    bool isOwnVirtual = false;
};

}  // namespace ovistra::panel
