#pragma once

#include <filesystem>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QWidget>

namespace ovistra::ui {

// The control panel window's background: the wallpaper picture scaled to fill (cropped), or
// without one a dark purple gradient with a purple glow from the top-left corner, a gold glow
// from the bottom-right one and a faint dot grid. Unscaled: it lies behind the scaled panel.
// Takes no pointer input.
class PanelBackground final : public QWidget {
    Q_OBJECT
public:
    explicit PanelBackground(QWidget* parent = nullptr);

    // The wallpaper, looked up once per process in the resources
    // ("assets/images/app-wallpaper.jpg"); null when missing or unreadable.
    static const QImage& wallpaper();
    // The picture at `path`, null when missing or undecodable.
    static QImage loadWallpaper(const std::filesystem::path& path);

    // The top-left corners of the grid's dots (each a 1.5 × 1.5 ellipse) on a canvas of `size`:
    // rows every 22 from y = 5, even rows from x = 5, odd rows from x = 16, dots every 22.
    static std::vector<QPointF> dotOrigins(QSizeF size);

    // Draws the background into `r` with or without a wallpaper (null: the gradient).
    static void paint(QPainter& p, const QRectF& r, const QImage& wallpaper);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ovistra::ui
