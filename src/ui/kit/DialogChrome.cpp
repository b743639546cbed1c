#include "ui/kit/DialogChrome.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/kit/SymbolTile.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"

namespace ovistra::ui {

namespace {
constexpr double kSpacing = 11, kTitlePoints = 15;
}

QWidget* DialogChrome::header(const QString& icon, const QColor& accent, const QString& title,
                              QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("DialogHeader"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* tile = new SymbolTile(icon, SymbolTile::dialogStyle(accent), row);
    tile->setObjectName(QStringLiteral("DialogHeaderTile"));
    // The tile widget carries room for its glow around the tile (a child cannot paint outside
    // its parent); the visible gap between tile and title stays 11.
    UiScale::bindSpacing(row, layout, kSpacing - tile->marginPoints());

    auto* label = new QLabel(row);
    label->setObjectName(QStringLiteral("DialogHeaderTitle"));
    label->setTextFormat(Qt::PlainText);
    label->setText(title);
    label->setWordWrap(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    bindFont(label, kTitlePoints, QFont::Bold);

    layout->addWidget(tile, 0, Qt::AlignVCenter);
    layout->addWidget(label, 1, Qt::AlignVCenter);
    return row;
}

}  // namespace ovistra::ui
