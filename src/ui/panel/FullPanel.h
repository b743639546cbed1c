#pragma once

#include <optional>

#include <QPixmap>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include "ui/panel/HeaderBar.h"
#include "ui/panel/PanelCards.h"

class QVBoxLayout;
class QVariantAnimation;

namespace ovistra::panel {

class BannerStack;
class PanelBody;
class PanelContext;
class StatusBox;

// The full panel's column at its natural width (padding 16, spacing 12): the header bar, the
// banners, the status box, and the panel body or, while settings are shown, the settings view.
// A change of layout made inside an animation (the header's switches, the mode selector) also
// animates the panel's size, from the size it had to the new layout's.
class FullPanel final : public QWidget {
    Q_OBJECT
public:
    FullPanel(PanelContext& context, PanelCards cards, std::optional<QPixmap> logo,
              QWidget* parent = nullptr);

    HeaderBar* header() const { return header_; }
    BannerStack* banners() const { return banners_; }
    StatusBox* statusBox() const { return status_; }
    PanelBody* body() const { return body_; }
    QWidget* settingsView() const { return settings_; }

    // The unscaled size the window shows the panel at: the layout's, or while the size animates,
    // the way between the size it had and the layout's.
    QSizeF naturalSize() const;
    // The size the window's scale is chosen for: while the size animates the larger of where it
    // comes from and where it goes in each direction, so one scale serves the whole way.
    QSizeF scaleSize() const;
    // The unscaled width the panel is laid out at now.
    double naturalWidth() const;
    // The height at the current scale the panel is given: its layout's, and while the size
    // animates at least the animated height, so what goes out stays drawn until the window
    // edge passes it.
    int shownHeight() const;
    // The height at the current scale for the current width.
    int scaledHeight() const;
    // True while the size animates.
    bool resizing() const;
    // The size animation, while it runs, starts again from the size it came from.
    void restartResize();
    // The unscaled size the panel's layout takes at its own width: where an animated change of
    // the size is heading.
    QSizeF layoutSize() const;
    // How much of the panel's width the window shows now (pixels at the current scale). While
    // the size animates, the header bar takes that width, so its controls stay at the window's
    // edge instead of sitting at the new layout's, beyond it or short of it.
    void setShownWidth(int px);
    // The panel's pixel width its column is laid out at (the layout's, at the current scale).
    int layoutPixelWidth() const;

signals:
    // A step of the size animation: the natural size changed without a layout request.
    void naturalSizeChanged();
    // An animated change of the layout began, and the panel is laid out as it ends.
    void animatedChangeBegan();

private:
    friend class PanelColumnLayout;
    void placeHeader();
    void layoutChanging();
    void applyWidth();
    void applySettings();

    PanelContext& context_;
    PanelCards cards_;
    QVBoxLayout* column_;
    HeaderBar* header_;
    BannerStack* banners_;
    StatusBox* status_;
    PanelBody* body_;
    QPointer<QWidget> settings_;
    QVariantAnimation* resize_;
    QSizeF resizeFrom_;
    int shownWidth_ = 0;
    // The width the column is laid out at, taken from the state when the layout changes. A
    // control shown while the state's change is still being told (the header's buttons) lays
    // its ancestors out at once: at the state's new width, the panel body was squeezed into the
    // settings view's 797 pixels before its picture to fade out was taken, and a third of it
    // vanished at the first step.
    double laidWidth_ = 0;
};

}  // namespace ovistra::panel
