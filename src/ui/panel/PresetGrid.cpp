/*
 * Lays out and paints the scene preset buttons and keeps them in step with the application state.
 * A click goes to PresetGrid::choose, which applies the preset, stores its name and asks for a
 * refresh; the refresh reads the store and AppState again and pushes a state and a name into each
 * button. A button keeps no rule about when it is lit: it paints what presetButtonLook makes of
 * the state it was given. Its height and its painting both rest on layoutName, so they must hand
 * it the same inner width.
 */
#include "ui/panel/PresetGrid.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QGridLayout>
#include <QPainter>
#include <QTextLayout>

#include "platform/SettingsStore.h"
#include "session/AppState.h"
#include "ui/kit/FacePainter.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/DeferredRefresh.h"
#include "ui/panel/PanelContext.h"

namespace ovistra::panel {

using ui::UiScale;

namespace {
// Lengths here are unscaled; they go through UiScale::px where they are used.
constexpr double kRadius = 10;
constexpr double kPadY = 10, kPadX = 8;
constexpr double kSymbolPoints = 16;
constexpr double kGap = 8;
constexpr int kMaxLines = 2;
constexpr double kMinNameScale = 0.6;

// Breaks the text at word boundaries only, so a single word wider than the width stays whole on a
// line that is too long. linesFit exists to catch that case.
QStringList wrapLines(const QString& text, const QFont& font, double width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width must be set before the line's start and length are read, as it decides where
        // the line ends.
        line.setLineWidth(width);
        // Trimming drops the space left at a break, which would otherwise count in the measured
        // width and shift the centred text.
        lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

bool linesFit(const QStringList& lines, const QFont& font, double width) {
    const QFontMetricsF fm(font);
    // Half a pixel of tolerance keeps fractional text widths from rejecting a line that in effect
    // fits.
    return std::all_of(lines.begin(), lines.end(),
                       [&](const QString& l) { return fm.horizontalAdvance(l) <= width + 0.5; });
}
}  // namespace

ScenePresetButton::ScenePresetButton(ScenePreset preset, QWidget* parent)
    : QAbstractButton(parent), preset_(preset), hover_(new ui::HoverState(this)) {
    setObjectName(QStringLiteral("preset.") + QString::fromUtf8(rawValue(preset).data()));
    setFocusPolicy(Qt::NoFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Layouts ask for heightForWidth only when the size policy carries this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ScenePresetButton::setState(const PresetButtonState& state, const QString& name) {
    state_ = state;
    setText(name);
    setEnabled(!state.blocked);
    // A new name or language can change the number of lines and so the height, which the parent
    // layout has to ask for again.
    updateGeometry();
    update();
}

bool ScenePresetButton::hovered() const {
    return hover_->hot();
}

QFont ScenePresetButton::nameFont() const {
    return ui::scaledStyleFont(this, ui::TextStyle::callout, QFont::DemiBold);
}

// Tries sizes from full down to 60 % in steps of 5 % and takes the first at which the name needs
// at most two lines and no line is too wide. With a base of 20 pixels the sizes run 20, 19, 18 and
// so on to 12.
ScenePresetButton::NameLayout ScenePresetButton::layoutName(double width) const {
    QFont font = nameFont();
    const int base = font.pixelSize();
    // The small margin lets the 0.6 step run even though repeated subtraction may land just below
    // it.
    for (double scale = 1.0; scale >= kMinNameScale - 1e-9; scale -= 0.05) {
        font.setPixelSize(std::max(1, static_cast<int>(std::round(base * scale))));
        const QStringList lines = wrapLines(text(), font, width);
        if (lines.size() <= kMaxLines && linesFit(lines, font, width)) return {font, lines};
    }
    // No step fitted: the name stays at the smallest size, and a line still too wide ends in an
    // ellipsis.
    font.setPixelSize(std::max(1, static_cast<int>(std::round(base * kMinNameScale))));
    QStringList lines = wrapLines(text(), font, width);
    while (lines.size() > kMaxLines) {
        lines[kMaxLines - 1] += QLatin1Char(' ') + lines.takeLast();
    }
    const QFontMetricsF fm(font);
    for (QString& l : lines) l = fm.elidedText(l, Qt::ElideRight, width);
    return {font, lines};
}

int ScenePresetButton::heightForWidth(int width) const {
    const double symbol = ui::SymbolIcon::glyphBox(UiScale::px(this, kSymbolPoints));
    // Must stay the same sum as in paintEvent; otherwise the name could wrap differently there and
    // overflow the height reported here.
    const double inner = width - 2 * UiScale::px(this, kPadX) - symbol - UiScale::px(this, kGap);
    // A very narrow button can leave a negative width, so at least 1 is passed on.
    const NameLayout name = layoutName(std::max(1.0, inner));
    const double textH = QFontMetricsF(name.font).height() * name.lines.size();
    return static_cast<int>(std::ceil(std::max(symbol, textH) + 2 * UiScale::px(this, kPadY)));
}

QSize ScenePresetButton::sizeHint() const {
    const int w = UiScale::ipx(this, 180);
    return {w, heightForWidth(w)};
}

QSize ScenePresetButton::minimumSizeHint() const {
    const int w = UiScale::ipx(this, 100);
    return {w, heightForWidth(w)};
}

void ScenePresetButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const PresetButtonLook look = presetButtonLook(state_, hover_->hot());
    // Set before anything is drawn, so a blocked button fades as a whole: ground, border, symbol
    // and name.
    p.setOpacity(look.opacity);
    const QRectF r = rect();
    const double radius = UiScale::px(this, kRadius);
    const QPainterPath shape = ui::FacePainter::roundedRect(r, radius);
    ui::FacePainter::fill(p, shape, look.fill);
    ui::FacePainter::fill(p, shape, ui::at(ui::HoverTint::fill(), look.hoverFillOpacity));
    ui::FacePainter::stroke(p, r, radius, look.stroke, UiScale::px(this, 1));

    // Symbol and name, centred together.
    const double symbol = ui::SymbolIcon::glyphBox(UiScale::px(this, kSymbolPoints));
    const double gap = UiScale::px(this, kGap);
    const double inner = r.width() - 2 * UiScale::px(this, kPadX) - symbol - gap;
    const NameLayout name = layoutName(std::max(1.0, inner));
    const QFontMetricsF fm(name.font);
    // The widest line actually laid out, not the room available, sets the group's width. With a
    // symbol of 20, a gap of 8 and text of 60, the group is 88 wide and starts 44 left of the
    // centre.
    double textW = 0;
    for (const QString& l : name.lines) textW = std::max(textW, fm.horizontalAdvance(l));
    const double totalW = symbol + gap + textW;
    const double left = r.center().x() - totalW / 2;
    ui::SymbolIcon::paint(p, QRectF(left, r.center().y() - symbol / 2, symbol, symbol),
                          presetSymbol(preset_), look.content);
    p.setFont(name.font);
    p.setPen(look.content);
    const double lineH = fm.height();
    // The block of lines is centred on the button: two lines of height 18 start 18 above the
    // middle.
    double y = r.center().y() - lineH * name.lines.size() / 2;
    for (const QString& l : name.lines) {
        p.drawText(QRectF(left + symbol + gap, y, textW, lineH), Qt::AlignCenter, l);
        y += lineH;
    }
}

PresetGrid::PresetGrid(PanelContext& context, platform::SettingsStore& store, QWidget* parent)
    : QWidget(parent),
      state_(context.state()),
      store_(store),
      refresh_(new DeferredRefresh(this, [this] { refresh(); })) {
    setObjectName(QStringLiteral("PresetGrid"));
    // Natural height: a stretching card puts its spare height below, not between the rows.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(this, grid, kGap);
    const auto presets = allCases<ScenePreset>();
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const ScenePreset preset = presets[i];
        auto* b = new ScenePresetButton(preset, this);
        grid->addWidget(b, static_cast<int>(i / 2), static_cast<int>(i % 2));
        connect(b, &QAbstractButton::clicked, this, [this, preset] { choose(preset); });
        context.attachGuide(b, presetGuideId(preset));
        // button() indexes this array by the enum's value, so allCases must list the presets in
        // value order from zero, and no more than the four the array holds.
        buttons_[i] = b;
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // Covers what a refresh reads from AppState: the status, the language for the names, and
    // settings that can move a preset off its values.
    for (auto signal :
         {&AppState::statusChanged, &AppState::languageChanged, &AppState::maxFPSChanged,
          &AppState::captureResPrefChanged, &AppState::movieSyncChanged,
          &AppState::depthQualityChanged, &AppState::depthStrengthPercentChanged,
          &AppState::edgeRefinementChanged, &AppState::advancedModeChanged}) {
        connect(&state_, signal, refresh_, &DeferredRefresh::request);
    }
    // Run directly, so the buttons have their names and states when the constructor returns.
    refresh();
}

ScenePresetButton* PresetGrid::button(ScenePreset preset) const {
    return buttons_[static_cast<std::size_t>(preset)];
}

void PresetGrid::choose(ScenePreset preset) {
    // Checked here too, not only through the disabled button: a click may already be queued.
    if (state_.status().isActive()) return;
    state_.applyPreset(preset);
    store_.set(kScenePresetKey, std::string(rawValue(preset)));
    // Writing the store raises none of the signals connected above, so if the knobs already had
    // the preset's values, this request is what moves the highlight.
    refresh_->request();
}

void PresetGrid::refresh() {
    // Read once for all the buttons, so they are compared with the same stored name.
    const QString stored = QString::fromStdString(store_.stringValue(kScenePresetKey).value_or(""));
    for (auto* b : buttons_) {
        b->setState(presetButtonState(b->preset(), stored, state_.matchesPreset(b->preset()),
                                      state_.status()),
                    state_.presetName(b->preset()));
    }
}

}  // namespace ovistra::panel
