/*
 * Builds a settings row with a divider above a symbol, a wrapping text and a switch. The text
 * starts out empty, so the owner sets it after construction and again when the language changes;
 * the owner also drives the switch through toggle().
 */
#include "ui/panel/SwitchRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/kit/Theme.h"
#include "ui/kit/ThemedSwitch.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/PanelLabel.h"
#include "ui/panel/SymbolGlyph.h"

namespace ovistra::panel {

using ui::UiScale;

namespace {

// A line one unit high at scale 1 that takes its width from the column layout.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("divider"));
        UiScale::bindFixedHeight(this, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ui::Theme::cardBorder());
    }
};

}  // namespace

SwitchRow::SwitchRow(const QString& symbol, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    // Padding 2 on top; the divider and the row 6 apart.
    UiScale::bindMargins(this, column, QMarginsF(0, 2, 0, 0));
    UiScale::bindSpacing(this, column, 6);
    column->addWidget(new Divider(this));
    // Created without a parent; addLayout() at the end hands it to the column, which then owns it.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(this, row, 8);
    // The symbol has a fixed frame of 22, so with the spacing of 8 the text begins 30 units from
    // the left whatever the symbol's own width.
    row->addWidget(new SymbolGlyph(symbol, 13, ui::Theme::gold(), 22, this));
    text_ =
        plainLabel(QString(), ui::TextStyle::callout, QFont::Normal, ui::at(Qt::white, 0.9), this);
    text_->setObjectName(QStringLiteral("switchRowText"));
    text_->setWordWrap(true);
    row->addWidget(text_, 1);
    switch_ = new ui::ThemedSwitch(this);
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    column->addLayout(row);
}

// The text is a separate label, so the switch gets the same words as its accessible name; without
// them a screen reader could not say what it toggles.
void SwitchRow::setText(const QString& text) {
    text_->setText(text);
    switch_->setAccessibleName(text);
}

QString SwitchRow::text() const {
    return text_->text();
}

}  // namespace ovistra::panel
