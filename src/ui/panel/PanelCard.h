#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace ovistra::panel {

// The one card frame of the panel: a header (accent icon tile, title, an optional trailing
// control) on a fading accent band, over a body column; `card` ground at 0.85, corner radius 13,
// an accent-to-border gradient outline. A stretching card grows to the height its column offers
// (its body ends in flexible space).
class PanelCard final : public QWidget {
    Q_OBJECT
public:
    PanelCard(const QString& title, const QString& symbol, const QColor& accent, bool stretch,
              QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    // Put into the header's trailing end (the card takes ownership); null removes it.
    void setTrailing(QWidget* trailing);
    // The body's column: leading, spacing 10, padding 12.
    QVBoxLayout* body() const { return body_; }
    void addContent(QWidget* content);

    bool stretch() const { return stretch_; }
    void setStretch(bool stretch);

signals:
    // The column holding the card gives it the spare height only while it stretches.
    void stretchChanged(bool stretch);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor accent_;
    bool stretch_;
    QWidget* header_;
    QHBoxLayout* headerRow_;
    QLabel* title_;
    QWidget* trailing_ = nullptr;
    QVBoxLayout* body_;
    QWidget* bodyEnd_;  // the flexible space of a stretching card
};

}  // namespace ovistra::panel
