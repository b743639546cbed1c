#pragma once

#include <QColor>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace ovistra::panel {

// The one card of the control panel: a header (symbol tile, title, trailing view) on an accent
// wash, and a body. With `stretch` the body ends in a flexible space, so the card grows to the
// height its column offers.
class PanelCard final : public QWidget {
    Q_OBJECT
public:
    PanelCard(const QString& title, const QString& symbol, const QColor& accent, bool stretch,
              QWidget* content, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    void setStretch(bool stretch);
    bool stretch() const { return stretch_; }
    QWidget* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor accent_;
    bool stretch_;
    QWidget* header_;
    QLabel* title_;
    QWidget* content_;
    QVBoxLayout* body_;
};

}  // namespace ovistra::panel
