#include "ui/panel/FullSBSHint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShowEvent>

#include "common/AppLog.h"
#include "ui/kit/FacePainter.h"
#include "ui/kit/Theme.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/OutputControlsModel.h"
#include "ui/panel/PanelText.h"
#include "ui/panel/SymbolView.h"

namespace ovistra::panel {

using ui::UiScale;

namespace {
constexpr double kRadius = 7;

// "Full-SBS" and "Half-SBS" are names: a break after their hyphen leaves "Full-" alone at the
// end of a line (seen in Thai, which breaks between any two words). U+2011 draws the same hyphen
// and never breaks.
QString keepFormatNamesWhole(QString text) {
    return text.replace(QStringLiteral("-SBS"), QStringLiteral("\u2011SBS"));
}
}  // namespace

FullSBSHint::FullSBSHint(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fullSBSHint"));
    auto* row = new QHBoxLayout(this);
    UiScale::bindMargins(this, row, {10, 7, 10, 7});
    UiScale::bindSpacing(this, row, 8);
    auto* symbol = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"),
                                  ui::Theme::gold(), 11, this);
    auto* symbolColumn = new QVBoxLayout;
    symbolColumn->setContentsMargins(0, UiScale::ipx(this, 2), 0, 0);
    symbolColumn->addWidget(symbol);
    symbolColumn->addStretch(1);
    row->addLayout(symbolColumn);
    label_ = panelLabel({}, ui::TextStyle::callout, QFont::Medium, ui::Theme::gold(), this);
    label_->setWordWrap(true);
    row->addWidget(label_, 1, Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

void FullSBSHint::setText(const QString& text) {
    label_->setText(keepFormatNamesWhole(text));
}

QString FullSBSHint::text() const {
    return label_->text();
}

void FullSBSHint::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window being mapped again; the hint itself did not
    // appear then.
    if (!event->spontaneous()) AppLog::write(kFullSBSHintLogLine);
}

void FullSBSHint::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = UiScale::px(this, kRadius);
    ui::FacePainter::fill(p, ui::FacePainter::roundedRect(rect(), radius),
                          ui::at(ui::Theme::gold(), 0.12));
    ui::FacePainter::stroke(p, rect(), radius, ui::at(ui::Theme::gold(), 0.55),
                            UiScale::px(this, 1));
}

}  // namespace ovistra::panel
