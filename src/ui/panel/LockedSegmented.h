#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "ui/panel/PickerOption.h"

namespace ovistra::ui {
class HoverState;
}

namespace ovistra::panel {

// The panel's one segmented picker: a row of equally wide segments, each enabled on its own. A
// disabled picker still shows its choice. The picker holds no value: it shows what it is given
// and reports the segment the user picks.
class LockedSegmented final : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString label;
        bool enabled = true;
    };

    explicit LockedSegmented(QWidget* parent = nullptr);

    void setSegments(std::vector<Segment> segments, std::optional<int> selected);
    int count() const { return static_cast<int>(segments_.size()); }
    std::optional<int> selected() const { return selected_; }
    const Segment& segment(int index) const {
        return segments_.at(static_cast<std::size_t>(index));
    }
    // The hit area of one segment (tests press it, the pointer hovers it).
    QAbstractButton* segmentButton(int index) const;
    bool segmentHovered(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // An enabled segment was pressed (also the one already chosen).
    void picked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildButtons();
    QFont labelFont() const;

    std::vector<Segment> segments_;
    std::optional<int> selected_;
    std::vector<QAbstractButton*> buttons_;
    std::vector<ui::HoverState*> hovers_;
};

// Binds a picker to a value: `options` are made anew on every refresh and every press, so a
// press on an option that became disabled meanwhile changes nothing. Returns the refresh.
template <class T>
std::function<void()> bindPicker(LockedSegmented* picker,
                                 std::function<std::vector<PickerOption<T>>()> options,
                                 std::function<T()> get, std::function<void(T)> set) {
    QObject::connect(picker, &LockedSegmented::picked, picker, [options, set](int index) {
        const auto now = options();
        if (index < 0 || index >= static_cast<int>(now.size())) return;
        if (!now[static_cast<std::size_t>(index)].enabled) return;
        set(now[static_cast<std::size_t>(index)].value);
    });
    return [picker, options, get] {
        const auto now = options();
        std::vector<LockedSegmented::Segment> segments;
        segments.reserve(now.size());
        for (const auto& o : now) segments.push_back({o.label, o.enabled});
        picker->setSegments(std::move(segments), selectedSegment(now, get()));
    };
}

}  // namespace ovistra::panel
