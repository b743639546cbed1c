#pragma once

#include <QColor>
#include <QWidget>

namespace ovistra::panel {

// A symbol beside text, sized as a glyph of `points` (see SymbolIcon), in one colour.
class SymbolView final : public QWidget {
    Q_OBJECT
public:
    SymbolView(QString name, QColor tint, double points, QWidget* parent = nullptr);

    void setTint(const QColor& tint);
    const QString& name() const { return name_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    QColor tint_;
};

}  // namespace ovistra::panel
