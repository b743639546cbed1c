#pragma once

#include <QWidget>

class QLabel;

namespace ovistra::panel {

// The gold notice that the connected glasses can do Full-SBS once their wide 3D mode is on.
// Every time it comes on screen it writes its log line.
class FullSBSHint final : public QWidget {
    Q_OBJECT
public:
    explicit FullSBSHint(QWidget* parent = nullptr);

    void setText(const QString& text);
    // The text as drawn.
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QLabel* label_;
};

}  // namespace ovistra::panel
