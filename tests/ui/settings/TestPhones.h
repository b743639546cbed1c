#pragma once

#include "remote/RemoteDeviceStore.h"

namespace ovistra::test {

// A paired phone with the given id, name and pairing time (ISO 8601, UTC).
inline RemoteDevice phone(const char* id, const char* name, const char* addedUtc) {
    RemoteDevice d;
    d.id = QString::fromUtf8(id);
    d.name = QString::fromUtf8(name);
    d.added = QDateTime::fromString(QString::fromUtf8(addedUtc), Qt::ISODate);
    d.lastSeen = d.added;
    d.key = QStringLiteral("a2V5");
    return d;
}

}  // namespace ovistra::test
