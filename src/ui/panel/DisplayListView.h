#pragma once

#include <QAbstractButton>
#include <QWidget>

#include "displays/DisplayInfo.h"
#include "ui/panel/DisplayListModel.h"

class QVBoxLayout;

namespace ovistra::ui {
class HoverState;
class MarkGlassesButton;
}  // namespace ovistra::ui

namespace ovistra::panel {

class PanelContext;
class SymbolGlyph;

// The clickable label of one display row: radio mark, display symbol, name and badges over the
// size text, with the hover highlight behind. Clicking anywhere on it selects the display.
class DisplayRowButton final : public QAbstractButton {
    Q_OBJECT
public:
    DisplayRowButton(const DisplayRowLook& look, QWidget* parent = nullptr);

    const DisplayRowLook& look() const { return look_; }
    bool hot() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshRadio();

    DisplayRowLook look_;
    ui::HoverState* hover_;
    SymbolGlyph* radio_;
    QWidget* content_;
};

// The radio list of displays of the Source or the Output card: the candidates of its role from
// `AppState::displays()`, a dashed separator between rows, the empty text when there are none;
// clicking a row selects it, the Output list's eyeglasses button marks a display as glasses.
class DisplayListView final : public QWidget {
    Q_OBJECT
public:
    enum class Role { source, output };

    DisplayListView(PanelContext& context, Role role, QWidget* parent = nullptr);

    Role role() const { return role_; }
    // The rows as shown, in order.
    QList<DisplayRowButton*> rows() const;
    QList<ui::MarkGlassesButton*> markButtons() const;

private:
    void rebuild();
    std::optional<std::string> selection() const;
    void select(const std::string& key);

    PanelContext& context_;
    Role role_;
    QVBoxLayout* column_;
};

}  // namespace ovistra::panel
