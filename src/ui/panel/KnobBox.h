#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

class QVBoxLayout;

namespace ovistra::panel {

// The box around one group of 3D image controls: a faint wash of its accent, diagonal hatching
// fading out from the top-trailing corner, a glow from the top-leading one and a gradient
// outline. Give it content with addContent().
class KnobBox final : public QWidget {
    Q_OBJECT
public:
    explicit KnobBox(const QColor& accent, QWidget* parent = nullptr);

    void addContent(QWidget* content);
    const QColor& accent() const { return accent_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The hatching layer for a box of `size` at scale `s`.
    const QImage& hatching(QSizeF size, double s);

    QColor accent_;
    QVBoxLayout* layout_;
    QImage hatch_;
    double hatchScale_ = 0;
};

}  // namespace ovistra::panel
