#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/panel/PanelCards.h"
#include "ui/panel/SidebarModel.h"

namespace ovistra::panel {

class PanelContext;

// The popup window of one compact-sidebar icon: a header in the panel's accent (icon tile, title
// and, for the monitor and the output, their switch) over the same controls as the panel's card.
// A click outside, Escape or the application losing the focus closes it; a click on its own icon
// closes it without reopening it (the press is not handed on to the icon), while a press on any
// other widget is handed on, so another icon opens its popover at once.
// It is a tool window, not a Qt::Popup: a popup grabs the keyboard on X11, and the global hotkeys
// (the emergency stop among them) must keep working while the strip sits open beside the 3D
// picture.
class SidebarPopover final : public QWidget {
    Q_OBJECT
public:
    SidebarPopover(PanelContext& context, const PanelCards& cards, SidebarPanel panel,
                   QWidget* icon);

    SidebarPanel panel() const { return panel_; }
    QWidget* body() const { return body_; }
    // The switch in the header (monitor: the live figures; output: auto-start), else null.
    QWidget* headerSwitch() const { return headerSwitch_; }

    // Shows the popover beside its icon on `edge`.
    void open(PopoverEdge edge);

signals:
    // Closed by a click outside, Escape or its owner; emitted once.
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True for this window and every widget it opened (menus and lists of its controls live in
    // windows of their own, parented to the control).
    bool owns(const QWidget* widget) const;
    // Closes unless the focus stayed with this window or one it opened.
    void closeUnlessFocused();

    QWidget* buildHeader(const SidebarPanelInfo& info);
    QWidget* buildContent(const PanelCards& cards);

    PanelContext& context_;
    SidebarPanel panel_;
    QPointer<QWidget> icon_;
    QWidget* header_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* headerSwitch_ = nullptr;
    QColor accent_;
};

}  // namespace ovistra::panel
