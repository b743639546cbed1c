#pragma once

#include "ui/kit/FaceButton.h"

namespace ovistra::ui {

// A 32 × 26 header button: a symbol or short text (12 semibold) on a card ground; gold while
// `on` (brightened while hovered, never the purple hover fill), purple-tinted while hovered.
class HeaderButtonFace final : public FaceButton {
    Q_OBJECT
public:
    explicit HeaderButtonFace(FaceContent content, QWidget* parent = nullptr);

    void setOn(bool on);
    bool isOn() const { return on_; }

protected:
    FaceLook look(double hovered) const override { return headerButtonLook(on_, hovered); }

private:
    bool on_ = false;
};

}  // namespace ovistra::ui
