/*
 * Lays out one knob: title and value box, chips if it has them, then the slider with an Auto
 * capsule before it where the knob supports one. Slider edits, double clicks and chip clicks all
 * write through bindings_.value, and the capsule flips bindings_.autoOn. The handlers do not
 * update the title, value box, chips or capsule; refresh() does that from the bindings, so the
 * owner must call it once after construction and again after each change.
 */
#include "ui/panel/KnobSliderRow.h"

#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/kit/FacePainter.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemedSlider.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/Dimming.h"
#include "ui/panel/KnobChips.h"
#include "ui/panel/PanelText.h"

namespace ovistra::panel {

using ui::UiScale;

namespace {
constexpr double kValueBoxWidth = 78, kValueBoxPadY = 2, kValueBoxRadius = 6;
constexpr double kThumb = 15;
}  // namespace

KnobValueBox::KnobValueBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("valueBox"));
    // A fixed width keeps the row still while the text goes from "0.30" to "Auto · 0.42"; anything
    // wider is elided when painted.
    UiScale::bindFixedWidth(this, kValueBoxWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KnobValueBox::setText(const QString& text) {
    text_ = text;
    // A repaint is enough, with no new layout, because the box's size does not depend on its text.
    update();
}

QSize KnobValueBox::sizeHint() const {
    const QFontMetricsF fm(ui::scaledStyleFont(this, ui::TextStyle::callout, QFont::DemiBold));
    return {UiScale::ipx(this, kValueBoxWidth),
            static_cast<int>(std::ceil(fm.height() + 2 * UiScale::px(this, kValueBoxPadY)))};
}

void KnobValueBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = UiScale::px(this, kValueBoxRadius);
    ui::FacePainter::fill(p, ui::FacePainter::roundedRect(rect(), radius),
                          ui::at(ui::Theme::bgDeep(), 0.6));
    ui::FacePainter::stroke(p, rect(), radius, ui::at(QColor(Qt::black), 0.38),
                            UiScale::px(this, 1));
    const QFont font = ui::scaledStyleFont(this, ui::TextStyle::callout, QFont::DemiBold);
    p.setFont(font);
    p.setPen(ui::Theme::gold());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine,
               QFontMetricsF(font).elidedText(text_, Qt::ElideRight, width()));
}

KnobSliderRow::KnobSliderRow(Knob knob, Bindings bindings, QWidget* parent)
    : QWidget(parent), knob_(knob), bindings_(std::move(bindings)) {
    // The language does not matter here, since the title is left empty until refresh(). The
    // `bindings` parameter has already been moved from, so the code below must use bindings_.
    const KnobSpec spec = knobSpec(knob, AppLanguage::en);
    setObjectName(QStringLiteral("knob.") + spec.guideId);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(this, column, 7);

    auto* titleRow = new QHBoxLayout;
    UiScale::bindSpacing(this, titleRow, 6);
    title_ = panelLabel({}, ui::TextStyle::callout, QFont::Normal, ui::at(QColor(Qt::white), 0.85),
                        this);
    valueBox_ = new KnobValueBox(this);
    titleRow->addWidget(title_);
    titleRow->addStretch(1);
    titleRow->addWidget(valueBox_);
    column->addLayout(titleRow);

    if (!spec.chips.empty()) {
        auto* chipRow = new QHBoxLayout;
        UiScale::bindSpacing(this, chipRow, 5);
        for (const KnobChip& c : spec.chips) {
            auto* chip = new ValueChip(c.name, c.value, this);
            // `c` refers into the local spec, which is gone once the constructor returns, so the
            // handler takes a copy of the number.
            connect(chip, &QAbstractButton::clicked, this,
                    [this, value = c.value] { bindings_.value.set(value); });
            // Equal stretch shares the row's width among the chips.
            chipRow->addWidget(chip, 1);
            chips_.push_back(chip);
        }
        column->addLayout(chipRow);
    }

    auto* sliderRow = new QHBoxLayout;
    UiScale::bindSpacing(this, sliderRow, 8);
    // Both conditions count: the spec says the knob offers Auto, and the binding is what the click
    // handler dereferences. For other knobs no capsule exists, which is why refresh() tests auto_
    // first.
    if (spec.hasAuto && bindings_.autoOn) {
        auto_ = new AutoCapsule(this);
        connect(auto_, &QAbstractButton::clicked, this,
                [this] { bindings_.autoOn->set(!bindings_.autoOn->get()); });
        sliderRow->addWidget(auto_);
    }
    slider_ = new ui::ThemedSlider(spec.lower, spec.upper, spec.step, kThumb, this);
    connect(slider_, &ui::ThemedSlider::valueEdited, this,
            [this](double v) { bindings_.value.set(v); });
    connect(slider_, &ui::ThemedSlider::doubleClicked, this,
            [this, reset = spec.resetValue] { bindings_.value.set(reset); });
    sliderRow->addWidget(slider_, 1);
    column->addLayout(sliderRow);
}

void KnobSliderRow::refresh(AppLanguage lang) {
    // Fetched again each time for the title in the current language; the range, step and chips
    // were fixed at construction.
    const KnobSpec spec = knobSpec(knob_, lang);
    const double value = bindings_.value.get();
    // A knob without the binding counts as Auto off, and the short circuit keeps get() from being
    // reached through an empty optional.
    const bool autoOn = bindings_.autoOn && bindings_.autoOn->get();
    // The 0.0 fallback does not reach the screen, because knobValueText() uses autoNow only when
    // Auto is on.
    const double autoNow = bindings_.autoNow ? bindings_.autoNow() : 0.0;
    title_->setText(spec.title);
    valueBox_->setText(knobValueText(knob_, value, autoOn, autoNow, lang));
    // Chips compare with the knob's own value, so at a depth of 1.2 none is lit.
    for (ValueChip* chip : chips_) chip->setSelected(chipSelected(value, chip->value()));
    if (auto_ != nullptr) auto_->setOn(autoOn);
    // Under Auto the slider still gets the knob's own value, not autoNow, so it marks the user's
    // setting while the value box shows the engine's.
    slider_->setValue(value);
    // Under Auto the engine owns the value: the slider can be neither dragged nor reset.
    const bool interactive = knobSliderInteractive(spec, autoOn);
    // With this attribute set, mouse events pass to the widget beneath the slider. The slider is
    // not disabled, so its dimmed look has to come from the opacity set next.
    slider_->setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
    setDrawnOpacity(slider_, knobSliderOpacity(spec, autoOn));
}

// Gives the text from the last refresh(), which can lag behind the binding until the next one.
QString KnobSliderRow::valueText() const {
    return valueBox_->text();
}

QString KnobSliderRow::title() const {
    return title_->text();
}

}  // namespace ovistra::panel
