/*
 * Stacks cards above a spacer that stays the layout's last item, which insertCard() and count()
 * rely on. Inserting a card, removing one or a PanelCard's stretchChanged signal leads to
 * refreshStretch(), which gives factor 1 to the cards that stretch and 0 to other widgets.
 */
#include "ui/panel/CardColumn.h"

#include <QVBoxLayout>

#include "ui/kit/UiScale.h"
#include "ui/panel/PanelCard.h"

namespace ovistra::panel {

CardColumn::CardColumn(double widthPoints, QWidget* parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    ui::UiScale::bindSpacing(this, column_, 10);
    ui::UiScale::bindFixedWidth(this, widthPoints);
    // The spare height goes to stretching cards; with none it stays below the cards.
    column_->addStretch(0);
}

void CardColumn::insertCard(QWidget* card, int index) {
    if (auto* old = qobject_cast<CardColumn*>(card->parentWidget());
        old != nullptr && old != this) {
        // The old column lets go first; otherwise its stretchChanged connection would stay and it
        // would go on recomputing for a card it no longer holds.
        old->removeCard(card);
    }
    // With three cards the layout counts 4 items and `end` is 3, so both -1 and 9 insert at 3,
    // above the spacer.
    const int end = column_->count() - 1;  // before the spacer
    const int at = index < 0 || index > end ? end : index;
    column_->insertWidget(at, card);
    card->setParent(this);
    card->show();
    if (auto* panelCard = qobject_cast<PanelCard*>(card)) {
        connect(panelCard, &PanelCard::stretchChanged, this, &CardColumn::refreshStretch,
                Qt::UniqueConnection);
    }
    refreshStretch();
}

void CardColumn::removeCard(QWidget* card) {
    column_->removeWidget(card);
    if (auto* panelCard = qobject_cast<PanelCard*>(card)) {
        disconnect(panelCard, &PanelCard::stretchChanged, this, &CardColumn::refreshStretch);
    }
    refreshStretch();
}

bool CardColumn::holds(const QWidget* card) const {
    return column_->indexOf(const_cast<QWidget*>(card)) >= 0;
}

int CardColumn::count() const {
    return column_->count() - 1;
}

void CardColumn::refreshStretch() {
    for (int i = 0; i < column_->count(); ++i) {
        QWidget* w = column_->itemAt(i)->widget();
        // The spacer has no widget and keeps its factor of 0.
        if (w == nullptr) {
            continue;
        }
        const auto* card = qobject_cast<PanelCard*>(w);
        column_->setStretchFactor(w, card != nullptr && card->stretch() ? 1 : 0);
    }
    updateGeometry();
}

}  // namespace ovistra::panel
