/*
 * Gives the panel tests readable QString values in failure messages and a way to build a status
 * from its kind. The printer stays in the global namespace, where QString lives, because
 * GoogleTest finds it by argument lookup.
 */
#pragma once

#include <ostream>

#include <QString>

#include "session/AppStatus.h"

// Readable QString values in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace ovistra::panel {

// A status from its kind, for tables of cases.
inline AppStatus statusOf(AppStatus::Kind kind, QString message = {}) {
    using K = AppStatus::Kind;
    switch (kind) {
        case K::error:
            // Only an error carries the message; the other kinds ignore it.
            return AppStatus::error(std::move(message));
        case K::idle:
            return AppStatus::idle();
        case K::needsPermission:
            return AppStatus::needsPermission();
        case K::starting:
            return AppStatus::starting();
        case K::running:
            return AppStatus::running();
        case K::waitingOutput:
            return AppStatus::waitingOutput();
        case K::waitingSource:
            return AppStatus::waitingSource();
        case K::waitingRemote:
            return AppStatus::waitingRemote();
        case K::needsGlasses3D:
            return AppStatus::needsGlasses3D();
    }
    // Reached only for a value outside the cases above.
    return AppStatus::idle();
}

}  // namespace ovistra::panel
