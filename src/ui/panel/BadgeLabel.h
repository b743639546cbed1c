#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace ovistra::panel {

// A short word on a capsule (the display rows' badges): padding 6 left and right, 2 above and
// below, caption2 text.
class BadgeLabel final : public QWidget {
    Q_OBJECT
public:
    BadgeLabel(QString text, const QColor& textColor, const QColor& background,
               QFont::Weight weight, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont badgeFont() const;

    QString text_;
    QColor textColor_;
    QColor background_;
    QFont::Weight weight_;
};

}  // namespace ovistra::panel
