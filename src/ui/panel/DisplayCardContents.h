#pragma once

#include <QWidget>

#include "ui/panel/PanelCards.h"

namespace ovistra::panel {

class DisplayListView;
class PanelContext;
class SwitchRow;

// The Source card's content: the source display list, the blank-source row and the
// single-glasses row. The full panel's Source card and the sidebar's Source popover each hold one.
class SourceCardContent final : public QWidget {
    Q_OBJECT
public:
    explicit SourceCardContent(PanelContext& context, QWidget* parent = nullptr);

    DisplayListView* list() const { return list_; }
    SwitchRow* blankSourceRow() const { return blankRow_; }
    SwitchRow* singleGlassesRow() const { return singleRow_; }

private:
    void refresh();

    PanelContext& context_;
    DisplayListView* list_;
    SwitchRow* blankRow_;
    SwitchRow* singleRow_;
};

// The Output card's content: the output display list, then the format rows and the Remote Screen
// row when this build has them. The full panel's Output card and the Output popover each hold one.
class OutputCardContent final : public QWidget {
    Q_OBJECT
public:
    OutputCardContent(PanelContext& context, const PanelCards& cards, QWidget* parent = nullptr);

    DisplayListView* list() const { return list_; }

private:
    void refresh();

    PanelContext& context_;
    DisplayListView* list_;
};

}  // namespace ovistra::panel
