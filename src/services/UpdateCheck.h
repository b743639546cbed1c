#pragma once

#include <QString>
#include <QStringView>
#include <optional>

#include "services/BackendTypes.h"

namespace ovistra {

// Whether the backend offers this client a newer version.
namespace UpdateCheck {

// True when `remote` is a higher version than `local`: dotted numbers compared piece by piece
// (empty pieces dropped, a piece that is not a whole decimal number counts as 0, a missing
// piece counts as 0).
bool isNewer(QStringView remote, QStringView local);

struct Offer {
    QString version;
    // Absent: the manifest names no package, or this build cannot install one by itself (no
    // installed application folder, no update key); the window then offers the download page.
    std::optional<AppUpdatePayload> update;
};

// What a manifest offers a client of version `local`: nothing when it has no Linux entry or
// that entry is not newer.
std::optional<Offer> offerFrom(const AppVersionsResponse& manifest, QStringView local);

}  // namespace UpdateCheck

}  // namespace ovistra
