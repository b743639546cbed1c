#pragma once

#include <QWidget>

namespace ovistra::panel {

// A one-point rule across a card, in the card border's tint.
class CardDivider final : public QWidget {
    Q_OBJECT
public:
    explicit CardDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ovistra::panel
