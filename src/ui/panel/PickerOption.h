#pragma once

#include <optional>
#include <vector>

#include <QColor>
#include <QString>

namespace ovistra::panel {

// One option of the panel's segmented picker: what it shows, the value it picks and whether it
// can be picked now. Options are made anew on every refresh, so labels follow the language and
// flags follow the status.
template <class T>
struct PickerOption {
    QString label;
    T value;
    bool enabled = true;
};

// The segment that shows the current value; none when no option carries it (a stored frame
// rate of 45 selects nothing).
template <class T>
std::optional<int> selectedSegment(const std::vector<PickerOption<T>>& options, const T& current) {
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].value == current) return static_cast<int>(i);
    }
    return std::nullopt;
}

// A segment's text and ground. A disabled picker still shows its choice: the chosen segment in
// the dim gold, the others faded.
struct SegmentLook {
    QColor text;
    QColor fill;  // transparent: no fill
};
SegmentLook segmentLook(bool enabled, bool selected, bool hovered);

// Only an enabled segment that is not the chosen one lights up under the pointer.
inline bool segmentHoverLit(bool hovered, bool enabled, bool selected) {
    return hovered && enabled && !selected;
}

}  // namespace ovistra::panel
