/*
 * Shows the Source or Output display list as clickable rows and turns clicks into changes of the
 * app state. The rows are throwaway: a change of the displays, the selected keys, the glasses
 * marks, single-glasses mode or the language makes rebuild() remove them all and build new ones
 * from the model functions. A click never restyles a row itself; it writes a key or a mark to the
 * state, and the rebuild connected to the matching signal shows the result. Between rebuilds a row
 * changes only with hover, in its highlight and its radio colour.
 */
#include "ui/panel/DisplayListView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "session/AppState.h"
#include "ui/kit/DashedLine.h"
#include "ui/kit/FacePainter.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/MarkGlassesButton.h"
#include "ui/kit/Theme.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/BadgeLabel.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/PanelLabel.h"
#include "ui/panel/SymbolGlyph.h"

namespace ovistra::panel {

using ui::UiScale;
namespace Theme = ui::Theme;

namespace {

// The highlight reaches 5 beyond the label left and right and 3 above and below; the row keeps
// that room inside itself so the highlight is never clipped.
constexpr double kHighlightX = 5;
constexpr double kHighlightY = 3;
constexpr double kHighlightRadius = 7;
// Radio (16) + gap (8) + display symbol (20) + gap (8): the size text stands under the name.
constexpr double kSizeIndent = 52;

std::optional<std::string> toStd(const std::optional<QString>& key) {
    if (!key) {
        return std::nullopt;
    }
    return key->toStdString();
}

// The state keeps marks as QString while the model compares std::string keys, so the set is
// converted once for a whole rebuild.
GlassesOverrides overridesOf(const AppState& state) {
    GlassesOverrides out;
    for (const QString& k : state.glassesOverrides()) {
        out.insert(k.toStdString());
    }
    return out;
}

// Selection wins over hover: the selected row's radio stays gold under the pointer.
QColor radioColor(bool selected, bool hot) {
    if (selected) {
        return Theme::gold();
    }
    return hot ? QColor(Qt::white) : Theme::textDim();
}

// At scale 1 the holder is 3 + 1 + 3 = 7 high. With the list column's spacing of 4 on both sides,
// neighbouring rows stand 15 apart.
QWidget* separator(QWidget* parent) {
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("displayRowSeparator"));
    auto* l = new QVBoxLayout(holder);
    UiScale::bindMargins(holder, l, QMarginsF(0, 3, 0, 3));
    auto* line = new ui::DashedLine(holder);
    QPen pen(ui::at(Theme::cardBorder(), 0.75), 1);
    // 2.5 on and 4 off, in units of the line width.
    pen.setDashPattern({2.5, 4});
    line->setPen(pen);
    UiScale::bindFixedHeight(line, 1);
    l->addWidget(line);
    return holder;
}

}  // namespace

// The look is copied and fixed for the life of the button. A different selection, name or badge
// needs a new button, which is what rebuild() makes.
DisplayRowButton::DisplayRowButton(const DisplayRowLook& look, QWidget* parent)
    : QAbstractButton(parent), look_(look), hover_(new ui::HoverState(this)) {
    setObjectName(QStringLiteral("displayRow"));
    setAccessibleName(look.name);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(this);
    // The content covers the whole button. With this attribute the mouse events meant for it and
    // the labels inside go to the button, which handles the clicks.
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    outer->addWidget(content_);
    auto* lines = new QVBoxLayout(content_);
    UiScale::bindMargins(content_, lines,
                         QMarginsF(kHighlightX, kHighlightY, kHighlightX, kHighlightY));
    UiScale::bindSpacing(content_, lines, 2);

    auto* first = new QHBoxLayout;
    first->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(content_, first, 8);
    radio_ = new SymbolGlyph(look.radioSymbol, 13, radioColor(look.selected, false), 16, content_);
    radio_->setObjectName(QStringLiteral("radio"));
    first->addWidget(radio_);
    first->addWidget(new SymbolGlyph(look.displaySymbol, 13, ui::at(Qt::white, 0.8), 20, content_));
    QLabel* name =
        plainLabel(look.name, ui::TextStyle::body, QFont::Normal, ui::at(Qt::white, 0.9), content_);
    name->setObjectName(QStringLiteral("displayName"));
    // One line: a long name is cut at the row's end rather than widening the card.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name->setMinimumWidth(0);
    first->addWidget(name, 1);
    for (const Badge& b : look.badges) {
        // Bold takes precedence should a badge ever set both flags.
        const QFont::Weight weight =
            b.bold ? QFont::Bold : (b.semibold ? QFont::DemiBold : QFont::Normal);
        first->addWidget(new BadgeLabel(b.text, b.textColor, b.background, weight, content_));
    }
    lines->addLayout(first);

    QLabel* size = plainLabel(look.sizeText, ui::TextStyle::caption, QFont::Normal,
                              Theme::textDim(), content_);
    size->setObjectName(QStringLiteral("displaySize"));
    QFont f = size->font();
    f.setStyleHint(QFont::Monospace);
    size->setFont(f);
    auto* second = new QHBoxLayout;
    second->setContentsMargins(0, 0, 0, 0);
    second->addSpacing(0);
    // The indent follows the scale, and the cast drops the fraction: at scale 0.9, 52 gives 46.8
    // and so 46 pixels.
    UiScale::bind(content_, [second](double s) {
        second->setContentsMargins(static_cast<int>(kSizeIndent * s), 0, 0, 0);
    });
    second->addWidget(size, 1);
    lines->addLayout(second);

    // Two reactions are needed: the radio is a child with a colour of its own, while the highlight
    // is painted by the button itself.
    connect(hover_, &ui::HoverState::hotChanged, this, [this] { refreshRadio(); });
    connect(hover_, &ui::HoverState::hotChanged, this, qOverload<>(&QWidget::update));
}

bool DisplayRowButton::hot() const {
    return hover_->hot();
}

// The vertical size policy is Fixed, so the height given here is the height the row gets.
QSize DisplayRowButton::sizeHint() const {
    return content_->sizeHint();
}

QSize DisplayRowButton::minimumSizeHint() const {
    return content_->minimumSizeHint();
}

void DisplayRowButton::refreshRadio() {
    radio_->setColor(radioColor(look_.selected, hot()));
}

void DisplayRowButton::paintEvent(QPaintEvent*) {
    // The selected row never shows the highlight.
    const double shown = look_.selected ? 0.0 : hover_->progress();
    // Nothing is painted without a highlight, so the card shows through behind the labels.
    if (shown <= 0.0) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(shown);
    const double s = UiScale::of(this);
    // The border is `s` wide and centred on its path, so the path is moved in by half of that. At
    // scale 2 the pen is 2 wide and the inset 1; without it the outer half of the line would be
    // cut off at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5 * s, 0.5 * s, -0.5 * s, -0.5 * s);
    const QPainterPath shape = ui::FacePainter::roundedRect(r, kHighlightRadius * s);
    ui::FacePainter::fill(p, shape, ui::HoverTint::fill());
    p.setPen(QPen(ui::HoverTint::border(), s));
    p.drawPath(shape);
}

DisplayListView::DisplayListView(PanelContext& context, Role role, QWidget* parent)
    : QWidget(parent), context_(context), role_(role) {
    setObjectName(role == Role::source ? QStringLiteral("sourceList")
                                       : QStringLiteral("outputList"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(this, column_, 4);
    AppState& state = context.state();
    // Both roles listen to the same signals. The output list depends on the source key too, since
    // outside single-glasses mode it leaves that display out, so choosing a source rebuilds it as
    // well.
    for (auto signal : {&AppState::displaysChanged, &AppState::sourceKeyChanged,
                        &AppState::outputKeyChanged, &AppState::glassesOverridesChanged,
                        &AppState::singleGlassesModeChanged, &AppState::languageChanged}) {
        connect(&state, signal, this, &DisplayListView::rebuild);
    }
    rebuild();
}

std::optional<std::string> DisplayListView::selection() const {
    const AppState& state = context_.state();
    return toStd(role_ == Role::source ? state.sourceKey() : state.outputKey());
}

// Only the key is stored here. The radios change when the key's signal brings the list to
// rebuild().
void DisplayListView::select(const std::string& key) {
    if (!rowClickChangesSelection(selection(), key)) {
        return;  // the selected display again: nothing to store or restart
    }
    AppState& state = context_.state();
    if (role_ == Role::source) {
        state.setSourceKey(QString::fromStdString(key));
    } else {
        state.setOutputKey(QString::fromStdString(key));
    }
}

// The buttons sit inside row widgets, not directly under the list, so the search has to be
// recursive. The pointers are good only until a rebuild replaces the rows; don't keep them.
QList<DisplayRowButton*> DisplayListView::rows() const {
    return findChildren<DisplayRowButton*>(QString(), Qt::FindChildrenRecursively);
}

QList<ui::MarkGlassesButton*> DisplayListView::markButtons() const {
    return findChildren<ui::MarkGlassesButton*>(QString(), Qt::FindChildrenRecursively);
}

void DisplayListView::rebuild() {
    // takeAt() hands the layout item to the caller, hence the delete, but that does not delete the
    // widget. The widget goes through deleteLater() because a click on a row or its mark button
    // can lead here while that button is still emitting its signal. Until the event loop deletes
    // it, hide() keeps the old row from showing among the new ones.
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const AppState& state = context_.state();
    const AppLanguage lang = context_.lang();
    const GlassesOverrides overrides = overridesOf(state);
    const bool source = role_ == Role::source;
    // The candidates are worked out from the state as it is now, so a selected display that is no
    // longer a candidate just has no row; the stored key is left untouched.
    const std::vector<DisplayInfo> shown =
        source ? sourceCandidates(state.displays(), overrides)
               : outputCandidates(state.displays(), toStd(state.sourceKey()),
                                  state.singleGlassesMode());
    // With no candidates the message takes the place of the rows, inset by the same 5 as the row
    // labels so that their left edges line up.
    if (shown.empty()) {
        QLabel* empty = plainLabel(source ? sourceEmptyText(lang) : outputEmptyText(lang),
                                   ui::TextStyle::body, QFont::Normal, Theme::textDim(), this);
        empty->setObjectName(QStringLiteral("emptyText"));
        empty->setWordWrap(true);
        auto* holder = new QWidget(this);
        auto* l = new QHBoxLayout(holder);
        UiScale::bindMargins(holder, l, QMarginsF(kHighlightX, 0, kHighlightX, 0));
        l->addWidget(empty);
        column_->addWidget(holder);
        return;
    }
    const std::optional<std::string> selected = selection();
    bool first = true;
    for (const DisplayInfo& d : shown) {
        if (!first) {
            column_->addWidget(separator(this));
        }
        first = false;
        // `!source` offers the mark button in the output list only. The count is that of all
        // displays, not of the rows shown: with a laptop as the source and one other display, the
        // output list has a single row, yet the count is 2 and its arrangement badge appears.
        const DisplayRowLook look =
            displayRowLook(d, selected, !source, overrides, state.displays().size(), lang);
        auto* row = new QWidget(this);
        auto* h = new QHBoxLayout(row);
        // The row's 2 above and below lie inside the highlight's 3.
        h->setContentsMargins(0, 0, 0, 0);
        UiScale::bindSpacing(row, h, 8);
        h->setAlignment(Qt::AlignTop);
        auto* button = new DisplayRowButton(look, row);
        // The click handler needs its own copy of the key, because `d` belongs to `shown`, which
        // is gone once rebuild() returns.
        const std::string key = d.persistentKey;
        connect(button, &QAbstractButton::clicked, this, [this, key] { select(key); });
        if (!source) {
            context_.attachGuide(button, QStringLiteral("output"));
        }
        // The button takes all the width the mark button leaves, so the rest of the row is
        // clickable up to the mark.
        h->addWidget(button, 1, Qt::AlignTop);
        if (look.showMarkButton) {
            auto* mark = new ui::MarkGlassesButton(look.markOn, row);
            mark->setObjectName(QStringLiteral("markGlasses"));
            AppState* st = &context_.state();
            // Captured by value like the row's key. The mark button is a sibling of the row
            // button, not a child, so marking a display does not also select it.
            const QString qkey = QString::fromStdString(key);
            connect(mark, &QAbstractButton::clicked, this,
                    [st, qkey] { st->toggleGlassesOverride(qkey); });
            context_.attachGuide(mark, QStringLiteral("markglasses"));
            // Level with the first line of the label.
            auto* markHolder = new QWidget(row);
            auto* ml = new QVBoxLayout(markHolder);
            // The top margin equals the one the label has inside its button, so changing
            // kHighlightY moves both together.
            UiScale::bindMargins(markHolder, ml, QMarginsF(0, kHighlightY, 0, 0));
            ml->addWidget(mark);
            h->addWidget(markHolder, 0, Qt::AlignTop);
        }
        column_->addWidget(row);
    }
}

}  // namespace ovistra::panel
