#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include "ui/panel/PanelCards.h"
#include "ui/panel/SidebarModel.h"

class QBoxLayout;

namespace ovistra::ui {
class SidebarTip;
}

namespace ovistra::panel {

class PanelContext;
class SidebarPopover;

// The compact icon sidebar: one strip of 38-point tiles, a row with a hint line under it or a
// 56-point column, from which the user moves the window, expands it back to the full panel,
// turns the strip, reads the status, opens the six control popovers, starts and stops, reads the
// render rate, switches the language, opens the settings and pins the window. Drag bands along
// its long sides expand it too. Its size follows its content; the panel view fits the window to
// it.
class CompactSidebar final : public QWidget {
    Q_OBJECT
public:
    using WorkAreaOf = std::function<std::optional<QRectF>(const QWidget*)>;

    CompactSidebar(PanelContext& context, const PanelCards& cards, WorkAreaOf workAreaOf,
                   QWidget* parent = nullptr);
    ~CompactSidebar() override;

    // The tile widgets in strip order (dividers included), for tests.
    const std::vector<QWidget*>& tiles() const { return tileWidgets_; }
    QWidget* tile(SidebarTileKind kind) const;
    QWidget* icon(SidebarPanel panel) const;
    // The popover open now, else null.
    SidebarPopover* popover() const { return popover_; }
    QWidget* hintLine() const { return hint_; }
    // The expand bands along the strip's long sides.
    std::vector<QWidget*> expandBands() const;

signals:
    void expandRequested();
    void settingsRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void arrange();
    void refresh();
    void syncPopover();
    void iconClicked(SidebarPanel panel);
    void rotate();
    void placeBands();
    std::vector<SidebarTile> currentTiles() const;

    PanelContext& context_;
    PanelCards cards_;
    WorkAreaOf workAreaOf_;
    QBoxLayout* outer_ = nullptr;
    QWidget* row_ = nullptr;
    QWidget* hint_ = nullptr;
    std::vector<QWidget*> tileWidgets_;
    std::vector<ui::SidebarTip*> tips_;
    std::map<SidebarPanel, QWidget*> icons_;
    QWidget* bands_[2] = {nullptr, nullptr};
    ui::SidebarTip* bandTips_[2] = {nullptr, nullptr};
    QPointer<SidebarPopover> popover_;
};

}  // namespace ovistra::panel
