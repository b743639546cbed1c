#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QWidget>

#include "ui/kit/Binding.h"
#include "ui/panel/KnobModel.h"

class QLabel;

namespace ovistra::ui {
class ThemedSlider;
}

namespace ovistra::panel {

class AutoCapsule;
class ValueChip;

// The knob's value as text, centred in a fixed-width gold box.
class KnobValueBox final : public QWidget {
    Q_OBJECT
public:
    explicit KnobValueBox(QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// One slider knob: the title and value box, the quick-value chips when it has some, and the
// slider with its "Auto" capsule when it has one. The row holds no value: it reads and writes
// through its bindings, and refresh() shows what they hold.
class KnobSliderRow final : public QWidget {
    Q_OBJECT
public:
    struct Bindings {
        ui::Binding<double> value;
        std::optional<ui::Binding<bool>> autoOn;
        // The value the engine uses while Auto is on.
        std::function<double()> autoNow;
    };

    KnobSliderRow(Knob knob, Bindings bindings, QWidget* parent = nullptr);

    void refresh(AppLanguage lang);

    Knob knob() const { return knob_; }
    ui::ThemedSlider* slider() const { return slider_; }
    AutoCapsule* autoCapsule() const { return auto_; }
    const std::vector<ValueChip*>& chips() const { return chips_; }
    QString valueText() const;
    QString title() const;

private:
    Knob knob_;
    Bindings bindings_;
    QLabel* title_;
    KnobValueBox* valueBox_;
    ui::ThemedSlider* slider_;
    AutoCapsule* auto_ = nullptr;
    std::vector<ValueChip*> chips_;
};

}  // namespace ovistra::panel
