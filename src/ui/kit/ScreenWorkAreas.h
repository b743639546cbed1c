#pragma once

#include <QObject>
#include <QRect>

#include "platform/WorkAreas.h"

class QScreen;

namespace ovistra::ui {

// The work area of each screen: what the window manager leaves on it beside the desktop's docks
// and panels. Qt's availableGeometry() is the whole screen as soon as there are two, so the
// panel's fit, the centring of every window, the popovers and the nudge into view ask here.
// One process-wide instance; the application hands it the desktop's source at start.
class ScreenWorkAreas final : public QObject {
    Q_OBJECT
public:
    static ScreenWorkAreas& shared();

    // Not owned; null (the owner clears it before it goes) falls back to Qt's available
    // geometry.
    void setSource(platform::WorkAreas* source);

    // The work area of `screen`, in Qt's coordinates; an empty rectangle for no screen.
    QRect of(const QScreen* screen) const;

signals:
    // A dock came, went or changed its room, or the source changed.
    void changed();

private:
    ScreenWorkAreas() = default;

    platform::WorkAreas* source_ = nullptr;
};

// `native` (desktop pixels) in the coordinates Qt gives a screen whose geometry is `logical` at
// that device-pixel ratio: Qt keeps a screen's top-left corner and divides its size.
QRect logicalWorkArea(const QRect& logical, double ratio, const platform::DisplayRect& native);
platform::DisplayRect nativeMonitor(const QRect& logical, double ratio);

}  // namespace ovistra::ui
