#pragma once

#include <QWidget>

#include "ui/panel/StatusPresentation.h"

class QLabel;

namespace ovistra::panel {

class PanelContext;

// What the session is doing: a glowing dot in the status colour and the status sentence, on a
// faint wash of that colour with a fading outline.
class StatusBox final : public QWidget {
    Q_OBJECT
public:
    explicit StatusBox(PanelContext& context, QWidget* parent = nullptr);

    QString text() const;
    QColor color() const { return color_; }
    // Evaluates the status again (the screen-access check included).
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PanelContext& context_;
    QWidget* dot_;
    QLabel* text_;
    QColor color_;
};

}  // namespace ovistra::panel
