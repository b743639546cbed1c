/*
 * Pairs the kind of session status with an error text, and groups the kinds that count as an
 * active session.
 */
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

    // The two waiting-free exceptions, needsPermission and needsGlasses3D, count as inactive, like
    // idle and error.
    bool isActive() const {
        return kind == Kind::starting || kind == Kind::running || kind == Kind::waitingOutput ||
               kind == Kind::waitingSource || kind == Kind::waitingRemote;
    }
};

}  // namespace ovistra::panel
