/*
 * Turns two dotted versions into lists of numbers, compares them position by position, and builds
 * an offer only when the manifest's Linux entry wins.
 */
#include "services/UpdateCheck.h"

#include <QList>
#include <algorithm>

namespace ovistra::UpdateCheck {

namespace {

QList<qint64> numbers(QStringView text) {
    QList<qint64> out;
    for (QStringView piece : text.split(u'.', Qt::SkipEmptyParts)) {
        bool ok = false;
        // Whole-piece decimal with an optional sign; "1-beta", " 2" or "v1" count as 0.
        const qint64 n = piece.toLongLong(&ok, 10);
        // The conversion itself tolerates surrounding spaces, hence the extra tests; a number too
        // large for qint64 clears `ok` and also counts as 0.
        const bool plain =
            ok && !piece.isEmpty() && !piece.front().isSpace() && !piece.back().isSpace();
        // Pushing 0 keeps later pieces in position: "1.x.3" gives 1, 0, 3.
        out.push_back(plain ? n : 0);
    }
    return out;
}

}  // namespace

bool isNewer(QStringView remote, QStringView local) {
    const QList<qint64> r = numbers(remote);
    const QList<qint64> l = numbers(local);
    const qsizetype n = std::max(r.size(), l.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 a = i < r.size() ? r[i] : 0;
        const qint64 b = i < l.size() ? l[i] : 0;
        // The first difference decides, so 1.10 beats 1.9.
        if (a != b) {
            return a > b;
        }
    }
    return false;
}

std::optional<Offer> offerFrom(const AppVersionsResponse& manifest, QStringView local) {
    // The presence test must precede the dereference.
    if (!manifest.linux_ || !isNewer(*manifest.linux_, local)) {
        return std::nullopt;
    }
    return Offer{*manifest.linux_, manifest.linuxUpdate};
}

}  // namespace ovistra::UpdateCheck
