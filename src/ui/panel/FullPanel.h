#pragma once

#include <optional>

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "ui/panel/HeaderBar.h"
#include "ui/panel/PanelCards.h"

class QVBoxLayout;

namespace ovistra::panel {

class BannerStack;
class PanelBody;
class PanelContext;
class StatusBox;

// The full panel's column at its natural width (padding 16, spacing 12): the header bar, the
// banners, the status box, and the panel body or, while settings are shown, the settings view.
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

    // The unscaled width for the current layout.
    double naturalWidth() const;
    // The height at the current scale for the current width.
    int scaledHeight() const;

private:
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
};

}  // namespace ovistra::panel
