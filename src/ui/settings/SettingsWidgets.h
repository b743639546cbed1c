#pragma once

#include <optional>

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace ovistra::ui {
class HoverState;
}

namespace ovistra::settings {

// The building blocks the settings pages share.

QColor white(double alpha);
// A label that shows its text as plain text (outside text never becomes markup).
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);

// A card: a rounded rectangle filled with Theme.card (or `fill`) and outlined by a 1-point
// Theme.cardBorder line.
class Card final : public QWidget {
public:
    explicit Card(QWidget* parent, double radius = 12, std::optional<QColor> fill = std::nullopt);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double radius_;
    QColor fill_;
};

// The card of one tab of the General page, 420 wide, with a column of rows without spacing
// (its layout, a QVBoxLayout).
Card* tabCard(const QString& objectName);

// The setting row: icon tile, title and optional subtitle, the trailing control.
QWidget* settingRow(const QString& symbol, const QColor& tint, const QString& title,
                    const std::optional<QString>& subtitle, QWidget* trailing, QWidget* parent);
// The rule between setting rows, inset 44 from the leading edge.
QWidget* groupDivider(QWidget* parent);

// One line of text that shrinks down to 0.8 of its font size before it is cut with "…".
class FittedLabel final : public QLabel {
public:
    FittedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
    // The scale the text is drawn at for the label's width, and whether it is cut.
    double fitScale() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// An information row of a card: tile, title, then the value at the trailing end.
QWidget* cardInfoRow(const QString& symbol, const QColor& tint, const QString& title,
                     QWidget* value, QWidget* parent);
// The rule between information rows, inset 46 (where the titles begin).
QWidget* cardRowDivider(QWidget* parent);

// The small gold capsule button of the settings pages: a symbol and a caption label; while busy
// a turning ring replaces the symbol and the button is disabled.
class CapsuleButton final : public QAbstractButton {
public:
    CapsuleButton(QString symbol, QWidget* parent);
    void setBusy(bool busy);
    bool busy() const { return busy_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void timerEvent(QTimerEvent*) override;

private:
    QString symbol_;
    ui::HoverState* hover_;
    bool busy_ = false;
    int timer_ = 0;
    int phase_ = 0;
};

// The turning ring of a busy control, drawn in `box`; `phase` in steps of 30 degrees; its lines
// at `scale`.
void paintBusyRing(QPainter& p, const QRectF& box, const QColor& colour, int phase, double scale);

}  // namespace ovistra::settings
