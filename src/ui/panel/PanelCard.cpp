#include "ui/panel/PanelCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/kit/FacePainter.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Theme.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/PanelText.h"

namespace ovistra::panel {

using ui::UiScale;

namespace {
constexpr double kRadius = 13;
constexpr double kTile = 22, kTileRadius = 6, kTileSymbol = 11;

class IconTile final : public QWidget {
public:
    IconTile(QString symbol, QColor accent, QWidget* parent)
        : QWidget(parent), symbol_(std::move(symbol)), accent_(std::move(accent)) {
        UiScale::bindFixedSize(this, {kTile, kTile});
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, ui::at(accent_, 0.95));
        g.setColorAt(1, ui::at(accent_, 0.55));
        p.fillPath(ui::FacePainter::roundedRect(r, UiScale::px(this, kTileRadius)), g);
        const double box = ui::SymbolIcon::glyphBox(UiScale::px(this, kTileSymbol));
        ui::SymbolIcon::paint(p,
                              QRectF(r.center().x() - box / 2, r.center().y() - box / 2, box, box),
                              symbol_, Qt::white);
    }

private:
    QString symbol_;
    QColor accent_;
};

// The header's wash: the accent fading to clear from leading to trailing.
class CardHeader final : public QWidget {
public:
    CardHeader(QColor accent, QWidget* parent) : QWidget(parent), accent_(std::move(accent)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The card's rounded corners cut the wash too.
        if (parentWidget() != nullptr) {
            p.setClipPath(ui::FacePainter::roundedRect(QRectF(parentWidget()->rect()),
                                                       UiScale::px(this, kRadius))
                              .translated(-QPointF(pos())));
        }
        QLinearGradient g(rect().topLeft(), rect().topRight());
        g.setColorAt(0, ui::at(accent_, 0.3));
        g.setColorAt(0.5, ui::at(accent_, 0.1));
        g.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(rect(), g);
    }

private:
    QColor accent_;
};
}  // namespace

PanelCard::PanelCard(const QString& title, const QString& symbol, const QColor& accent,
                     bool stretch, QWidget* content, QWidget* trailing, QWidget* parent)
    : QWidget(parent), accent_(accent), stretch_(stretch), content_(content) {
    setObjectName(QStringLiteral("PanelCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    header_ = new CardHeader(accent, this);
    auto* hl = new QHBoxLayout(header_);
    UiScale::bindMargins(header_, hl, {12, 8, 12, 8});
    UiScale::bindSpacing(header_, hl, 8);
    hl->addWidget(new IconTile(symbol, accent, header_));
    title_ = panelLabel(title, ui::TextStyle::subheadline, QFont::DemiBold,
                        ui::at(QColor(Qt::white), 0.95), header_);
    hl->addWidget(title_);
    hl->addStretch(1);
    if (trailing != nullptr) hl->addWidget(trailing);
    outer->addWidget(header_);

    auto* bodyWidget = new QWidget(this);
    body_ = new QVBoxLayout(bodyWidget);
    UiScale::bindMargins(bodyWidget, body_, {12, 12, 12, 12});
    UiScale::bindSpacing(bodyWidget, body_, 10);
    if (content_ != nullptr) body_->addWidget(content_);
    body_->addStretch(stretch_ ? 1 : 0);
    outer->addWidget(bodyWidget, 1);
    setSizePolicy(QSizePolicy::Preferred, stretch_ ? QSizePolicy::Expanding : QSizePolicy::Maximum);
}

void PanelCard::setTitle(const QString& title) {
    title_->setText(title);
}

QString PanelCard::title() const {
    return title_->text();
}

void PanelCard::setStretch(bool stretch) {
    if (stretch_ == stretch) return;
    stretch_ = stretch;
    body_->setStretch(body_->count() - 1, stretch_ ? 1 : 0);
    setSizePolicy(QSizePolicy::Preferred, stretch_ ? QSizePolicy::Expanding : QSizePolicy::Maximum);
    updateGeometry();
}

void PanelCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const double radius = UiScale::px(this, kRadius);
    const QPainterPath shape = ui::FacePainter::roundedRect(r, radius);
    ui::FacePainter::fill(p, shape, ui::at(ui::Theme::card(), 0.85));
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, ui::at(accent_, 0.38));
    g.setColorAt(1, ui::at(ui::Theme::cardBorder(), 0.7));
    const double w = UiScale::px(this, 1);
    p.setPen(QPen(QBrush(g), w));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ui::FacePainter::roundedRect(r.adjusted(w / 2, w / 2, -w / 2, -w / 2), radius));
}

}  // namespace ovistra::panel
