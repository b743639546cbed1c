#pragma once

#include <map>
#include <optional>

#include <QAbstractButton>
#include <QPixmap>
#include <QWidget>

#include "ui/panel/HeaderModel.h"

namespace ovistra::ui {
class HeaderButtonFace;
class HoverState;
}  // namespace ovistra::ui

namespace ovistra::panel {

class PanelContext;

// One segment of the EN / ไทย switch: black on gold when its language is chosen.
class LanguageSegmentButton final : public QAbstractButton {
    Q_OBJECT
public:
    LanguageSegmentButton(PanelContext& context, LanguageSegment segment,
                          QWidget* parent = nullptr);

    AppLanguage language() const { return segment_.language; }
    bool selected() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PanelContext& context_;
    LanguageSegment segment_;
    ui::HoverState* hover_;
};

// The top row of the full panel: logo and title, then the language switch, the guide switch
// (advanced mode), pin on top, collapse and settings. Controls whose view is not part of this
// build (the compact sidebar, the settings view, the guide column) are left out.
class HeaderBar final : public QWidget {
    Q_OBJECT
public:
    struct Available {
        bool guideColumn = false;
        bool compactSidebar = false;
        bool settingsView = false;
    };

    HeaderBar(PanelContext& context, std::optional<QPixmap> logo, Available available,
              QWidget* parent = nullptr);

    ui::HeaderButtonFace* button(HeaderControl control) const;
    QWidget* languageToggle() const { return language_; }
    // The controls shown, leading to trailing.
    std::vector<HeaderControl> shownControls() const;

signals:
    void collapseRequested();

private:
    void refresh();

    PanelContext& context_;
    Available available_;
    QWidget* language_;
    std::map<HeaderControl, ui::HeaderButtonFace*> buttons_;
};

}  // namespace ovistra::panel
