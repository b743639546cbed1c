#pragma once

#include "ui/panel/CardColumn.h"
#include "ui/panel/PanelCards.h"

namespace ovistra::panel {

class AutoStartToggle;
class DisplayListView;
class ModeSelector;
class OutputCardContent;
class PanelCard;
class PanelContext;
class SourceCardContent;
class SwitchRow;

// The left column: the Basic/Advanced selector, the Source card (display list, blank-source
// row, single-glasses row), the Output card (display list, the format rows and the Remote
// Screen row, the auto-start switch in its header) and, in basic mode, the Presets card.
class LeftCardColumn final : public CardColumn {
    Q_OBJECT
public:
    LeftCardColumn(PanelContext& context, const PanelCards& cards, QWidget* parent = nullptr);

    // Takes the Presets card below the Output card.
    void hostPresetCard(QWidget* card);

    ModeSelector* modeSelector() const { return mode_; }
    PanelCard* sourceCard() const { return sourceCard_; }
    PanelCard* outputCard() const { return outputCard_; }
    DisplayListView* sourceList() const;
    DisplayListView* outputList() const;
    SwitchRow* blankSourceRow() const;
    SwitchRow* singleGlassesRow() const;
    AutoStartToggle* autoStartToggle() const { return autoStart_; }

private:
    void refresh();

    PanelContext& context_;
    ModeSelector* mode_;
    PanelCard* sourceCard_;
    PanelCard* outputCard_;
    SourceCardContent* sourceContent_;
    OutputCardContent* outputContent_;
    AutoStartToggle* autoStart_;
};

}  // namespace ovistra::panel
