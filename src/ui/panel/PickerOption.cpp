/*
 * Picks a segment's colours by testing disabled first, then selected, then hovered, so a locked
 * picker ignores the pointer and a chosen segment keeps its gold under it.
 */
#include "ui/panel/PickerOption.h"

#include "ui/kit/Theme.h"

namespace ovistra::panel {

SegmentLook segmentLook(bool enabled, bool selected, bool hovered) {
    const QColor clear(0, 0, 0, 0);
    const QColor white(Qt::white);
    if (!enabled) {
        if (selected) return {ui::at(QColor(Qt::black), 0.7), ui::Theme::goldDim()};
        return {ui::at(ui::Theme::textDim(), 0.45), clear};
    }
    if (selected) return {QColor(Qt::black), ui::Theme::gold()};
    if (hovered) return {white, ui::HoverTint::fill()};
    return {ui::at(white, 0.9), clear};
}

}  // namespace ovistra::panel
