#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/panel/PanelCards.h"

namespace ovistra::panel {

class CardColumn;
class LeftCardColumn;
class MonitorStrip;
class PanelCard;
class PanelContext;
class StartButton;

// Below the banners and the status box: the row of card columns (the left column always; in
// advanced mode the Presets/Performance column and the 3D Image column, and the guide column
// when the guide is on), then the monitor strip in advanced mode, then the start button.
class PanelBody final : public QWidget {
    Q_OBJECT
public:
    PanelBody(PanelContext& context, const PanelCards& cards, QWidget* parent = nullptr);

    LeftCardColumn* leftColumn() const { return left_; }
    CardColumn* rightColumn() const { return right_; }
    CardColumn* imageColumn() const { return image_; }
    QWidget* guideColumn() const { return guide_; }
    QWidget* presetCard() const { return preset_; }
    PanelCard* imageCard() const { return imageCard_; }
    MonitorStrip* monitorStrip() const { return monitor_; }
    StartButton* startButton() const { return start_; }

private:
    void applyLayout();

    PanelContext& context_;
    LeftCardColumn* left_;
    CardColumn* right_;
    CardColumn* image_;
    PanelCard* imageCard_;
    QPointer<QWidget> guide_;
    QPointer<QWidget> preset_;
    MonitorStrip* monitor_;
    StartButton* start_;
};

}  // namespace ovistra::panel
