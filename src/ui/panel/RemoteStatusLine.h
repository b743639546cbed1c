#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

namespace ovistra::panel {

// The Remote Screen status box: a glowing dot in the phase's colour and the phase's sentence,
// wrapping rather than cut.
class RemoteStatusLine final : public QWidget {
    Q_OBJECT
public:
    explicit RemoteStatusLine(QWidget* parent = nullptr);

    void setStatus(const QColor& color, const QString& text);
    const QColor& color() const { return color_; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    QWidget* dot_;
    QLabel* label_;
};

}  // namespace ovistra::panel
