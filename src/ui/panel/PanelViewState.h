#pragma once

#include <optional>

#include <QObject>
#include <QSizeF>
#include <QString>

#include "ui/panel/SidebarModel.h"

namespace ovistra::panel {

// The control panel's own view state, shared by all of its widgets. None of it is stored between
// runs: every launch shows the full panel at its natural scale.
class PanelViewState final : public QObject {
    Q_OBJECT

public:
    explicit PanelViewState(QObject* parent = nullptr) : QObject(parent) {}

    bool compactMode() const { return compactMode_; }
    void setCompactMode(bool v) { assign(compactMode_, v, &PanelViewState::compactModeChanged); }

    bool sidebarHorizontal() const { return sidebarHorizontal_; }
    void setSidebarHorizontal(bool v) {
        assign(sidebarHorizontal_, v, &PanelViewState::sidebarHorizontalChanged);
    }

    // The popover open beside its sidebar icon; one for all icons, so at most one is open.
    std::optional<SidebarPanel> activePanel() const { return activePanel_; }
    void setActivePanel(std::optional<SidebarPanel> v) {
        assign(activePanel_, v, &PanelViewState::activePanelChanged);
    }
    // The side popovers open on; recomputed at each icon click, so an open one keeps its side.
    PopoverEdge popoverEdge() const { return popoverEdge_; }
    void setPopoverEdge(PopoverEdge v) { popoverEdge_ = v; }
    // The tip of the sidebar tile under the pointer (horizontal strip's hint line).
    const std::optional<QString>& hoveredHelp() const { return hoveredHelp_; }
    void setHoveredHelp(std::optional<QString> v) {
        assign(hoveredHelp_, std::move(v), &PanelViewState::hoveredHelpChanged);
    }

    // The topic the guide column explains; written by hovering a control while the guide is
    // active, never cleared by leaving it.
    const std::optional<QString>& guideTopic() const { return guideTopic_; }
    void setGuideTopic(std::optional<QString> v) {
        assign(guideTopic_, std::move(v), &PanelViewState::guideTopicChanged);
    }

    // The mode segment under the pointer: true Advanced, false Basic.
    std::optional<bool> hoveredMode() const { return hoveredMode_; }
    void setHoveredMode(std::optional<bool> v) {
        assign(hoveredMode_, v, &PanelViewState::hoveredModeChanged);
    }

    // The scale the full panel is shown at, and the one the user chose by resizing the window.
    double fitScale() const { return fitScale_; }
    void setFitScale(double v) { assign(fitScale_, v, &PanelViewState::fitScaleChanged); }
    double userZoom() const { return userZoom_; }
    void setUserZoom(double v) { userZoom_ = v; }
    bool fitDecided() const { return fitDecided_; }
    void setFitDecided(bool v) { fitDecided_ = v; }
    // The unscaled size of the full panel; empty until first measured.
    QSizeF panelNaturalSize() const { return panelNaturalSize_; }
    void setPanelNaturalSize(QSizeF v) { panelNaturalSize_ = v; }

signals:
    void compactModeChanged();
    void sidebarHorizontalChanged();
    void guideTopicChanged();
    void activePanelChanged();
    void hoveredHelpChanged();
    void hoveredModeChanged();
    void fitScaleChanged();

private:
    template <typename T>
    void assign(T& field, T value, void (PanelViewState::*changed)()) {
        if (field == value) {
            return;
        }
        field = std::move(value);
        emit(this->*changed)();
    }

    bool compactMode_ = false;
    bool sidebarHorizontal_ = true;
    std::optional<SidebarPanel> activePanel_;
    PopoverEdge popoverEdge_ = PopoverEdge::trailing;
    std::optional<QString> hoveredHelp_;
    std::optional<QString> guideTopic_;
    std::optional<bool> hoveredMode_;
    double fitScale_ = 1.0;
    double userZoom_ = 1.0;
    bool fitDecided_ = false;
    QSizeF panelNaturalSize_;
};

}  // namespace ovistra::panel
