#pragma once

#include <functional>

#include <QWidget>

class QLabel;

namespace ovistra::ui {
class ThemedSwitch;
}

namespace ovistra::panel {

class SymbolGlyph;

// A switch row of the Source card: a divider, then the gold symbol, the text and the switch.
class SwitchRow final : public QWidget {
    Q_OBJECT
public:
    SwitchRow(const QString& symbol, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    ui::ThemedSwitch* toggle() const { return switch_; }

private:
    QLabel* text_;
    ui::ThemedSwitch* switch_;
};

}  // namespace ovistra::panel
