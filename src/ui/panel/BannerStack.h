#pragma once

#include <QAbstractButton>
#include <QWidget>

#include "ui/panel/StatusPresentation.h"

class QVBoxLayout;

namespace ovistra::ui {
class HoverState;
}

namespace ovistra::panel {

class PanelContext;

// A banner's button: bold black text on white, lifted and slightly grown while hovered.
class BannerButton final : public QAbstractButton {
    Q_OBJECT
public:
    BannerButton(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ui::HoverState* hover_;
};

// One warning banner: the warning tile and the text, with its button beside it (advanced mode)
// or below it (basic mode), on the banner's colours.
class BannerView final : public QWidget {
    Q_OBJECT
public:
    BannerView(const Banner& banner, bool advancedMode, QWidget* parent = nullptr);

    const Banner& banner() const { return banner_; }
    BannerButton* button() const { return button_; }
    bool buttonBesideText() const { return beside_; }

signals:
    void actionRequested(BannerAction action);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Banner banner_;
    BannerButton* button_ = nullptr;
    bool beside_ = false;
};

// The warnings between the header and the status box, top to bottom, 12 apart; hidden while
// there are none (and while the settings view is shown).
class BannerStack final : public QWidget {
    Q_OBJECT
public:
    explicit BannerStack(PanelContext& context, QWidget* parent = nullptr);

    QList<BannerView*> banners() const;
    // Evaluates the banners again (the screen-access check included).
    void refresh();

private:
    void perform(BannerAction action);

    PanelContext& context_;
    QVBoxLayout* column_;
    // The banners shown, top to bottom; those replaced wait for their deletion apart from them.
    QList<BannerView*> shown_;
    bool cableShown_ = false;
};

}  // namespace ovistra::panel
