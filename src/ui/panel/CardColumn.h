#pragma once

#include <QWidget>

class QVBoxLayout;

namespace ovistra::panel {

// One column of cards, a fixed number of points wide, spacing 10. A card that stretches
// (PanelCard::stretch()) takes the height the row gives the column beyond its natural height;
// with none stretching, the cards keep their natural heights at the top.
class CardColumn : public QWidget {
    Q_OBJECT
public:
    CardColumn(double widthPoints, QWidget* parent = nullptr);

    // Adds `card` at `index` (-1: at the end); a card already in another column moves here.
    void insertCard(QWidget* card, int index = -1);
    void removeCard(QWidget* card);
    bool holds(const QWidget* card) const;
    int count() const;

private:
    void refreshStretch();

    QVBoxLayout* column_;
};

}  // namespace ovistra::panel
