#pragma once

#include <optional>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QSizeF>

class QWidget;

namespace ovistra::ui {

// The screen a dialog opens on: the first screen (in the system's order) whose frame holds the
// pointer, else the window's screen, else the primary screen, else the first; none without
// screens.
std::optional<int> chooseDialogScreen(const std::vector<QRect>& screenFrames, QPoint pointer,
                                      std::optional<int> windowScreen,
                                      std::optional<int> primaryScreen);

// The frame origin that centres a frame of `frameSize` in `available`, kept inside it; a frame
// larger than `available` keeps its left and top edges at the area's left and top. The area is
// a monitor's room, which a dock on the inner edge of two monitors can leave narrower than a
// dialog (openbox's work area cut a 2560-column monitor to 320 columns): centred there, the
// dialog sat across both monitors and over the dock.
QPoint centeredOrigin(const QRect& available, QSize frameSize);

// The scale a window whose content is `natural` at full size is drawn at in a room of `room`
// (its decorations taken off): full size where it fits, else as much smaller as it must be, but
// not below 0.4 (as the panel).
double roomScaleOf(QSizeF room, QSizeF natural);

// Fits `window` to its content and centres it on the screen under the pointer, now and once
// more on the next event-loop turn (content that lays itself out late is centred with its final
// size; a window gone by then is left alone). Every dialog window calls it when it opens.
//
// Fit: when the window's layout asks for a size larger than 10 × 10 that differs from the
// window's by more than 1 in either direction, the window takes it; a window larger than the
// screen's available area is drawn at the scale that fits it there (roomScaleOf, through
// UiScale) and one that fits again at full size. Centre: on the screen's available area (panels
// and docks excluded), by its frame (decorations included), kept inside that area
// (centeredOrigin); a window the window manager frames after these passes is fitted and centred
// once more when its frame is known.
void centerExactly(QWidget* window);

// The fit of centerExactly() alone, on the window's own screen: the window takes its layout's
// size and keeps its top-left corner (content that grows inside an open window pushes its
// bottom edge, not its top).
void fitToContent(QWidget* window);

}  // namespace ovistra::ui
