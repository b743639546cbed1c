#pragma once

#include <QAbstractButton>

#include "ui/panel/OutputControlsModel.h"

class QMenu;

namespace ovistra::ui {
class HoverState;
}

namespace ovistra::panel {

// The face of the display-resolution menu (current title and an up-down chevron) and the menu
// it opens: the automatic entry, then the offered modes, the current one ticked. Picking an
// entry reports it; the face holds no choice of its own.
class ResolutionMenuButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ResolutionMenuButton(QWidget* parent = nullptr);

    void setMenuModel(ResolutionMenu model);
    const ResolutionMenu& menuModel() const { return model_; }
    bool hovered() const;
    // The menu as it would open now (built afresh from the model).
    QMenu* buildMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // none: the automatic entry.
    void chosen(std::optional<std::int64_t> modeId);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openMenu();

    ResolutionMenu model_;
    ui::HoverState* hover_;
};

}  // namespace ovistra::panel
