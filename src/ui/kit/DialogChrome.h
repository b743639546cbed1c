#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace ovistra::ui {

// The title row of every dialog window.
class DialogChrome {
public:
    DialogChrome() = delete;

    // A row, vertically centred, 11 apart: the symbol `icon` on a 32-point accent tile with an
    // accent glow (objectName "DialogHeaderTile"), then `title` (already in the user's language)
    // in the system font 15 bold, white, wrapping, never cut (objectName "DialogHeaderTitle",
    // plain text).
    static QWidget* header(const QString& icon, const QColor& accent, const QString& title,
                           QWidget* parent = nullptr);
};

}  // namespace ovistra::ui
