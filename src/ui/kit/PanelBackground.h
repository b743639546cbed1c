#pragma once

#include <filesystem>
#include <vector>

#include <QImage>
#include <QPixmap>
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

    // The background of a window of `size` at `dpr`, drawn at most once per size, pixel ratio
    // and wallpaper and kept: a hover, a blinking caret or a step of an animation repaints a
    // strip of the window dozens of times a second, and drawing the gradients and the ~3,000
    // dots again for each cost more than all the controls on top of them.
    class Kept {
    public:
        const QPixmap& at(QSize size, qreal dpr, const QImage& wallpaper);
        const QPixmap& pixmap() const { return pixmap_; }

    private:
        QPixmap pixmap_;
        QSize size_;
        qreal dpr_ = 0;
        qint64 wallpaperKey_ = 0;
    };

    // What the widget paints from (a null pixmap until its first paint).
    const QPixmap& keptPicture() const { return kept_.pixmap(); }

    // The picture the widget shows at `size`, made now and kept for when it is that size.
    const QPixmap& pictureAt(QSize size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kept kept_;
};

}  // namespace ovistra::ui
