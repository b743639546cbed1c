/*
 * Builds the content of the Remote Screen window for the current phase of the phone's link and
 * keeps the pairing code on it up to date. A phase or language change discards the whole body and
 * rebuilds it, while the code, its age and the state of the download QR code stay in the view and
 * carry over. The host issues codes and decides whether one is still live; a timer, a new code and
 * each rebuild all lead to updateCode(), which writes that verdict into the labels. Widgets that
 * may be absent on a screen are held as pointers that rebuild() clears first. Size changes are
 * passed on to the surrounding window, which is fitted again.
 */
#include "ui/dialogs/RemoteScreenView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/dialogs/QrCode.h"
#include "ui/dialogs/RemoteScreenWindow.h"
#include "ui/kit/CenterExactly.h"
#include "ui/kit/DialogButton.h"
#include "ui/kit/DialogChrome.h"
#include "ui/kit/GoldCapsuleButton.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/PanelBackground.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"

namespace ovistra {

namespace {

using ui::UiScale;

// These lengths are unscaled; they take effect through UiScale, which applies the interface scale.
constexpr double kMargin = 22;
constexpr double kSpacing = 12;
constexpr double kPairQrSide = 210;
constexpr double kProductQrSide = 96;
constexpr double kRightColumn = 240;
// Between the download button and its QR code; it folds with the code.
constexpr double kDownloadGap = 8;

// Outside text (the phone's description) and our own alike: never rich text.
QLabel* label(const QString& text, double points, QFont::Weight weight, const QColor& colour,
              QWidget* parent, bool wrap = true) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    // The address line and the countdown pass false, as they are centred by alignment and must
    // stay on one line.
    l->setWordWrap(wrap);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    ui::bindFont(l, points, weight);
    return l;
}

// A rounded box: Theme.bg at 0.5 outlined in the card border, or the orange warning look.
class RoundedBox final : public QWidget {
public:
    // The look is fixed at construction, while its colours are fetched from the theme on each
    // paint.
    enum class Look { plain, orange, card, white };
    RoundedBox(Look look, double radius, QMarginsF insets, QWidget* parent)
        : QWidget(parent), look_(look), radius_(radius) {
        layout_ = new QVBoxLayout(this);
        UiScale::bindMargins(this, layout_, insets);
        // A default gap; the box with the steps binds a wider one of 10 over it.
        UiScale::bindSpacing(this, layout_, 6);
    }
    // Callers add their content here, with the insets already applied.
    QVBoxLayout* column() const { return layout_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moves the outline's centre half a pixel inwards, so a 1-pixel pen covers whole pixels:
        // in a box 100 wide it runs from 0.5 to 99.5 and paints 0 to 1 and 99 to 100. On the bare
        // rectangle half of the line would fall outside the widget and be cut off.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = UiScale::px(this, radius_);
        QColor fill;
        QColor stroke;
        switch (look_) {
            case Look::plain:
                fill = ui::at(ui::Theme::bg(), 0.5);
                stroke = ui::Theme::cardBorder();
                break;
            case Look::orange:
                fill = ui::at(ui::Theme::systemOrange(), 0.08);
                stroke = ui::at(ui::Theme::systemOrange(), 0.35);
                break;
            case Look::card:
                fill = ui::Theme::card();
                stroke = ui::Theme::cardBorder();
                break;
            case Look::white:
                fill = Qt::white;
                stroke = Qt::transparent;
                break;
        }
        // A transparent stroke means no pen at all, which is how the white tile gets no outline.
        p.setPen(stroke.alpha() ? QPen(stroke, 1) : Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, radius, radius);
    }

private:
    Look look_;
    double radius_;
    QVBoxLayout* layout_;
};

// A filled circle, optionally with a number in it (the steps) or a glow (the link's dot).
class Disc final : public QWidget {
public:
    Disc(double diameter, QColor colour, QString number, bool glow, double topInset,
         QWidget* parent)
        : QWidget(parent),
          diameter_(diameter),
          colour_(colour),
          number_(std::move(number)),
          glow_(glow),
          top_(topInset) {
        // The glow needs room inside the widget, since painting is clipped to it. The link's dot
        // of 9 gets 4 on each side, so 17 by 17. The inset is added at the top: a bullet of 5 with
        // inset 5 is 5 wide and 10 high, its dot in the lower half.
        const double pad = glow ? 4 : 0;
        UiScale::bindFixedSize(this, QSizeF(diameter + 2 * pad, diameter + 2 * pad + topInset));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double pad = UiScale::px(this, glow_ ? 4 : 0);
        const double d = UiScale::px(this, diameter_);
        const QRectF disc(pad, pad + UiScale::px(this, top_), d, d);
        if (glow_) {
            // Four circles of falling size lie on top of each other, each at 0.8 * 0.12 = 0.096.
            // Next to the disc all four overlap and add up to about 0.33, while the outer edge has
            // a single layer, so the glow fades outwards.
            for (int i = 4; i >= 1; --i) {
                p.setPen(Qt::NoPen);
                p.setBrush(ui::at(colour_, 0.8 * 0.12));
                p.drawEllipse(disc.adjusted(-i, -i, i, i));
            }
        }
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawEllipse(disc);
        if (!number_.isEmpty()) {
            p.setPen(Qt::white);
            // Fetched at paint time, so the number follows the current scale together with the
            // disc.
            p.setFont(ui::scaledSystemFont(this, 11, QFont::Bold));
            p.drawText(disc, Qt::AlignCenter, number_);
        }
    }

private:
    double diameter_;
    QColor colour_;
    QString number_;
    bool glow_;
    double top_;
};

// A vertical line one pixel wide at every scale, as high as the row it stands in.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), ui::Theme::cardBorder());
    }
};

// A QR code on white, inset and rounded as the window shows it.
RoundedBox* qrTile(QrCodeView** out, const QString& text, double side, double inset, double radius,
                   QWidget* parent) {
    auto* tile = new RoundedBox(RoundedBox::Look::white, radius,
                                QMarginsF(inset, inset, inset, inset), parent);
    // Must stay a direct child of the tile: updateCode() hides the white tile through the code's
    // parentWidget().
    auto* qr = new QrCodeView(tile);
    qr->setText(text);
    UiScale::bindFixedSize(qr, QSizeF(side, side));
    tile->column()->addWidget(qr);
    if (out) {
        *out = qr;
    }
    return tile;
}

// The download QR code under its button: unfolds to its full height, fading in, as its progress
// goes from 0 to 1, and folds back the other way; takes no room while folded.
class FoldBox final : public QWidget {
public:
    // Takes over the content as its child. The first value is set before the signal is connected,
    // so a box that starts open appears open without unfolding.
    FoldBox(QWidget* content, bool open, QWidget* parent)
        : QWidget(parent),
          content_(content),
          progress_(new ui::EasedProgress(this, kDownloadQrAnimation)) {
        content_->setParent(this);
        progress_->jumpTo(open);
        connect(progress_, &ui::EasedProgress::changed, this, &FoldBox::step);
        // A change of scale alters the full size as well, so it goes through the same step as the
        // animation.
        UiScale::bind(this, [this](double) { step(); });
        step();
    }
    ui::EasedProgress* progress() const { return progress_; }
    QSize sizeHint() const override {
        const QSize full = fullSize();
        // At scale 1 the tile is 96 + 2 * 6 = 108 high and the gap adds 8, so 116 when open and 58
        // at progress 0.5. The width stays full throughout, so only the height moves.
        return {full.width(), static_cast<int>(std::lround(full.height() * progress_->value()))};
    }
    // Equal to the size hint, so a layout does not squeeze the box below the height of the current
    // step.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent*) override { placeContent(); }

private:
    QSize fullSize() const {
        const QSize c = content_->sizeHint();
        // The gap counts as part of the folding height; outside it, 8 units would remain under the
        // button while folded.
        return {c.width(), c.height() + UiScale::ipx(this, kDownloadGap)};
    }
    // Anchored at the top: the box's height cuts off its lower part.
    void placeContent() {
        // The content gets its full size even when the box is lower, because a squeezed QR code
        // would be redrawn smaller at each step instead of being uncovered.
        const QSize c = content_->sizeHint();
        content_->setGeometry((width() - c.width()) / 2, UiScale::ipx(this, kDownloadGap),
                              c.width(), c.height());
    }
    void step() {
        const double p = progress_->value();
        // A layout leaves out a hidden widget, which is what frees the room at 0.
        setVisible(p > 0);
        if (p > 0 && p < 1) {
            // Created at the first partial step and reused for the rest of the fade. The widget
            // owns its effect, so setting null below also deletes it.
            auto* fade = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
            if (fade == nullptr) {
                fade = new QGraphicsOpacityEffect(this);
                setGraphicsEffect(fade);
            }
            fade->setOpacity(p);
        } else if (graphicsEffect() != nullptr) {
            // Drawn through an offscreen picture only while it fades.
            setGraphicsEffect(nullptr);
        }
        // Tells the parent layout that the size hint has changed. The content is placed directly
        // too, as a resize event comes only when the box's size really changes.
        updateGeometry();
        placeContent();
    }

    QWidget* content_;
    ui::EasedProgress* progress_;
};

// A row that fills its width: wrapping labels in it get their height for that width (an
// aligned layout would give them their one-line hint instead).
QWidget* row(QWidget* parent, double spacing, QHBoxLayout** out) {
    auto* w = new QWidget(parent);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    // The caller receives the widget as the result and its layout through the out parameter, which
    // must not be null.
    UiScale::bindSpacing(w, l, spacing);
    *out = l;
    return w;
}

}  // namespace

RemoteScreenView::RemoteScreenView(AppState& state, QWidget* parent)
    : DialogView(parent), state_(&state), clock_(state.clock()), born_(clock_.now()) {
    setObjectName("remoteScreenView");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Labels made without a colour of their own inherit white, to be readable on the dark panel.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    connect(&state, &AppState::languageChanged, this, &RemoteScreenView::rebuild);
    connect(&state, &AppState::remotePhaseChanged, this, &RemoteScreenView::phaseChanged);
    timer_ = clock_.createTimer();
    timer_->setCallback([this] { tick(); });
    // The body exists from construction on, still without a code; appeared() fetches the first
    // one.
    rebuild();
}

RemoteScreenView::~RemoteScreenView() = default;

// Each appearance asks for a new code, so a window opened again does not offer one from last time.
// The timer then drives the countdown.
void RemoteScreenView::appeared() {
    refreshPairing();
    timer_->start(std::chrono::seconds(1), true);
}

void RemoteScreenView::disappeared() {
    timer_->stop();
    // Tells the host which code is being given up, by its generation. Zero stands for no code
    // received yet, in which case there is nothing to close.
    if (state_ && state_->remote() && generation_ != 0) {
        state_->remote()->pairingWindowClosed(generation_);
    }
}

// Runs on appearing and on "New QR". Without a host it leaves the previous values alone.
void RemoteScreenView::refreshPairing() {
    RemoteHost* host = state_ ? state_->remote() : nullptr;
    if (!host) {
        return;
    }
    const RemoteHost::PairingCode code = host->newPairingToken();
    // Link, PIN and generation belong to one code and have to be replaced together; a mix would
    // show a PIN beside another code's link.
    qrString_ = code.link;
    pin_ = code.pin;
    generation_ = code.generation;
    // Restarts the count at 120, since the age is measured from here.
    born_ = clock_.now();
    updateCode();
}

int RemoteScreenView::secondsLeft() const {
    return remoteCodeSecondsLeft(clock_.now() - born_);
}

void RemoteScreenView::tick() {
    updateCode();
}

// Only the host's live window counts: a used, replaced or closed code is as dead as an expired
// one, whatever the countdown says.
void RemoteScreenView::updateCode() {
    RemoteHost* host = state_ ? state_->remote() : nullptr;
    // Without a host, a generation or a link there is nothing to pair with. The last test catches
    // a code that was used or replaced: the host's live generation then differs from the one held
    // here.
    const bool live = host && generation_ != 0 && !qrString_.isEmpty() &&
                      host->livePairingGeneration() == generation_;
    codeValid_ = live && secondsLeft() > 0;
    const AppLanguage lang = state_ ? state_->language() : AppLanguage::en;
    // On the confirm and connected screens these three pointers are null, so the function can run
    // there and just refresh codeValid_.
    if (countdown_) {
        // A dead code passes 0 even with, say, 60 seconds left, and the line then reads as
        // expired.
        countdown_->setText(remoteCountdownText(lang, codeValid_ ? secondsLeft() : 0));
        QPalette pal = countdown_->palette();
        pal.setColor(QPalette::WindowText,
                     codeValid_ ? QColor(Qt::white) : ui::Theme::systemOrange());
        countdown_->setPalette(pal);
    }
    if (manual_) {
        // The addresses are requested from the host again at each update, while the PIN is
        // replaced by a dash once it cannot pair.
        manual_->setText(remoteManualLine(host ? host->localIPv4s() : QStringList(),
                                          codeValid_ ? pin_ : QString()));
    }
    if (pairQr_) {
        // Cheap on each tick, because QrCodeView returns early for an unchanged text and does not
        // encode it again.
        pairQr_->setText(qrString_);
        pairQr_->setDimmed(!codeValid_);
        // Hides the tile around the code as well, so no blank white square stands there before a
        // link has arrived.
        pairQr_->parentWidget()->setVisible(pairQr_->hasCode());
    }
}

// Changes the button's text in place instead of calling rebuild(), which would replace the fold
// box and leave nothing to animate. The flag outlives a rebuild, so a language change keeps the
// code open or folded.
void RemoteScreenView::toggleProductQR() {
    showProductQR_ = !showProductQR_;
    if (downloadToggle_) {
        const RemoteScreenTexts t =
            remoteScreenTexts(state_->language(), phoneAppName(), phoneAppDownloadURL());
        downloadToggle_->setText(showProductQR_ ? t.hideDownloadQR : t.showDownloadQR);
        downloadToggle_->updateGeometry();
    }
    // The button calls this inside withAnimation(), which makes an animation current and lets the
    // fold run to its target. A call from outside it jumps straight there.
    if (downloadFold_ && ui::currentAnimation()) {
        downloadFold_->setTarget(showProductQR_);
    } else if (downloadFold_) {
        downloadFold_->jumpTo(showProductQR_);
    } else {
        // With no fold present, just the button's text can change the size, so the window is
        // fitted directly.
        refitWindow();
    }
}

// From 0 for folded to 1 for open, with the values in between during the animation; 0 too on
// screens that have no fold.
double RemoteScreenView::productQRUnfolded() const {
    return downloadFold_ ? downloadFold_->value() : 0.0;
}

QWidget* RemoteScreenView::shownWindow() const {
    QWidget* w = window();
    // For a widget without a parent, window() returns the widget itself, so that case is excluded.
    // A hidden window is left alone as well.
    return w && w != this && w->isVisible() ? w : nullptr;
}

void RemoteScreenView::refitWindow() {
    if (QWidget* w = shownWindow()) {
        ui::centerExactly(w);
    }
}

void RemoteScreenView::phaseChanged() {
    // Read first, because rebuild() overwrites screen_. Going from waiting to confirm narrows the
    // content from 720 to 460 and refits the window, whereas waiting to off stays on the pairing
    // screen and does not.
    const RemoteScreen before = screen_;
    rebuild();
    // The content width follows the screen: the window is fitted and centred again.
    if (before != screen_) {
        refitWindow();
    }
}

void RemoteScreenView::rebuild() {
    if (!state_) {
        return;
    }
    if (body_) {
        body_->hide();
        // Deferred because a click inside the body can lead to a phase change and so to this
        // rebuild; deleting the clicked button at once would pull it away during its own signal.
        body_->deleteLater();
    }
    // These point into the old body, so they are cleared before anything can use them. The fill
    // functions set again just those that the new screen has.
    countdown_ = nullptr;
    manual_ = nullptr;
    pairQr_ = nullptr;
    downloadToggle_ = nullptr;
    downloadFold_ = nullptr;
    screen_ = remoteScreenFor(state_->remotePhase());
    glasses_.reset();
    // The size is asked for on the connected screen alone; on the others it stays empty. It is
    // read once for each rebuild.
    if (screen_ == RemoteScreen::connected && state_->remote()) {
        glasses_ = state_->remote()->glassesSize();
    }
    UiScale::bindFixedWidth(this, remoteContentWidth(screen_));

    body_ = new QWidget(this);
    body_->setObjectName("remoteScreenBody");
    auto* column = new QVBoxLayout(body_);
    UiScale::bindMargins(body_, column, QMarginsF(kMargin, kMargin, kMargin, kMargin));
    UiScale::bindSpacing(body_, column, kSpacing);
    const RemoteScreenTexts t =
        remoteScreenTexts(state_->language(), phoneAppName(), phoneAppDownloadURL());
    column->addWidget(ui::DialogChrome::header(QStringLiteral("iphone.gen3"), ui::Theme::purple(),
                                               t.title, body_));
    switch (screen_) {
        case RemoteScreen::pairing:
            fillPairing(column, t);
            break;
        case RemoteScreen::confirm:
            fillConfirm(column, t);
            break;
        case RemoteScreen::connected:
        case RemoteScreen::noGlasses:
            fillConnected(column, t);
            break;
    }
    layout()->addWidget(body_);
    body_->show();
    // Last, because the new labels start out empty and the code may have expired since the
    // previous body was built. The code itself is kept, so its countdown goes on where it was.
    updateCode();
}

// Lays out two columns with a divider between them. At scale 1 the content is 720 - 2 * 22 = 676
// wide; the right column takes 240, the divider 1 and the two gaps 28, which leaves 407 for the
// left one, the single column that stretches.
void RemoteScreenView::fillPairing(QVBoxLayout* column, const RemoteScreenTexts& t) {
    QWidget* body = body_;
    QHBoxLayout* top = nullptr;
    QWidget* topRow = row(body, 14, &top);

    // Left: the steps, then the pairing code.
    auto* left = new QWidget(topRow);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(left, leftColumn, 10);
    auto* steps = new RoundedBox(RoundedBox::Look::plain, 9, QMarginsF(10, 8, 10, 8), left);
    steps->setObjectName("remoteSteps");
    UiScale::bindSpacing(steps, steps->column(), 10);
    // The count must match the steps array in RemoteScreenTexts.
    for (int i = 0; i < 3; ++i) {
        QHBoxLayout* l = nullptr;
        QWidget* step = row(steps, 9, &l);
        // Aligned to the top, so the number stays beside the first line when the text wraps.
        l->addWidget(new Disc(20, ui::Theme::purple(), QString::number(i + 1), false, 0, step), 0,
                     Qt::AlignTop);
        l->addWidget(label(t.steps[i], 12, QFont::Normal, Qt::white, step), 1);
        steps->column()->addWidget(step);
    }
    leftColumn->addWidget(steps);

    auto* pair = new QWidget(left);
    pair->setObjectName("remotePairSection");
    auto* pairColumn = new QVBoxLayout(pair);
    pairColumn->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(pair, pairColumn, 8);
    // Sets pairQr_ and starts with the kept link, so a rebuild shows the same code again.
    pairColumn->addWidget(qrTile(&pairQr_, qrString_, kPairQrSide, 9, 12, pair), 0,
                          Qt::AlignHCenter);
    auto* manualBox = new RoundedBox(RoundedBox::Look::plain, 7, QMarginsF(9, 4, 9, 4), pair);
    manual_ = label(QString(), 12, QFont::DemiBold, Qt::white, manualBox, false);
    manual_->setObjectName("remoteManualLine");
    // Starts from the label's present font, so the size and weight given above are kept and just
    // the family changes. The style hint leads to another fixed-width font where this family is
    // not found.
    QFont mono = manual_->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    manual_->setFont(mono);
    manualBox->column()->addWidget(manual_);
    pairColumn->addWidget(manualBox, 0, Qt::AlignHCenter);
    QHBoxLayout* countdownLine = nullptr;
    QWidget* countdownRow = row(pair, 8, &countdownLine);
    countdown_ = label(QString(), 11, QFont::Normal, Qt::white, countdownRow, false);
    countdown_->setObjectName("remoteCountdown");
    countdownLine->addWidget(countdown_);
    auto* newQR = new ui::GoldCapsuleButton(t.newQR, countdownRow);
    newQR->setObjectName("remoteNewQR");
    connect(newQR, &QAbstractButton::clicked, this, &RemoteScreenView::refreshPairing);
    countdownLine->addWidget(newQR);
    pairColumn->addWidget(countdownRow, 0, Qt::AlignHCenter);
    leftColumn->addWidget(pair);
    // Takes up the spare height when the right column is the taller one, keeping the steps and the
    // code at the top.
    leftColumn->addStretch(1);
    top->addWidget(left, 1);

    top->addWidget(new Divider(topRow));

    // Right: the download QR code and the troubleshooting card.
    auto* right = new QWidget(topRow);
    UiScale::bindFixedWidth(right, kRightColumn);
    auto* rightColumn = new QVBoxLayout(right);
    UiScale::bindMargins(right, rightColumn, QMarginsF(0, 1, 0, 0));
    UiScale::bindSpacing(right, rightColumn, 12);
    auto* download = new QWidget(right);
    auto* downloadColumn = new QVBoxLayout(download);
    downloadColumn->setContentsMargins(0, 0, 0, 0);
    // The gap to the QR code folds with the code.
    downloadColumn->setSpacing(0);
    auto* toggle =
        new ui::GoldCapsuleButton(showProductQR_ ? t.hideDownloadQR : t.showDownloadQR, download);
    toggle->setObjectName("remoteDownloadToggle");
    connect(toggle, &QAbstractButton::clicked, this, [this] {
        // The code unfolds, or folds back, with its animation; the window follows it.
        ui::withAnimation(kDownloadQrAnimation, [this] { toggleProductQR(); });
    });
    downloadColumn->addWidget(toggle, 0, Qt::AlignHCenter);
    downloadToggle_ = toggle;
    QrCodeView* product = nullptr;
    RoundedBox* tile = qrTile(&product, phoneAppDownloadURL(), kProductQrSide, 6, 8, download);
    product->setObjectName("remoteDownloadQR");
    // A page address that cannot be encoded gives no code; downloadFold_ then stays null and the
    // toggle takes its path without a fold.
    if (product->hasCode()) {
        auto* fold = new FoldBox(tile, showProductQR_, download);
        fold->setObjectName("remoteDownloadFold");
        downloadFold_ = fold->progress();
        // The window follows the code at every step, its top edge kept. Centred again at the
        // end, it grew downwards and then jumped up by half its growth (7 px in Thai, where the
        // right column outgrows the left by 14 px).
        connect(downloadFold_, &ui::EasedProgress::changed, this, [this] {
            if (QWidget* w = shownWindow()) {
                ui::fitToContent(w);
            }
        });
        downloadColumn->addWidget(fold, 0, Qt::AlignHCenter);
    } else {
        // The tile is already a child of the download widget but in no layout, so if kept it would
        // show up at the parent's corner.
        delete tile;
    }
    rightColumn->addWidget(download);

    auto* card = new RoundedBox(RoundedBox::Look::plain, 9, QMarginsF(10, 8, 10, 8), right);
    card->setObjectName("remoteTroubleshooting");
    QHBoxLayout* head = nullptr;
    QWidget* headRow = row(card, 6, &head);
    auto* icon = new QLabel(headRow);
    // Rendered for the device pixel ratio at the time of building, and renewed with the next
    // rebuild.
    icon->setPixmap(ui::SymbolIcon::pixmap(QStringLiteral("wifi.exclamationmark"), 13,
                                           ui::Theme::gold(), devicePixelRatioF()));
    head->addWidget(icon, 0, Qt::AlignVCenter);
    head->addWidget(label(t.troubleTitle, 11, QFont::DemiBold, ui::Theme::gold(), headRow), 1);
    card->column()->addWidget(headRow);
    for (const QString& remedy : t.remedies) {
        QHBoxLayout* l = nullptr;
        QWidget* r = row(card, 7, &l);
        // The top inset of 5 lowers the small dot towards the middle of the text's first line.
        l->addWidget(new Disc(5, ui::at(ui::Theme::gold(), 0.8), {}, false, 5, r), 0, Qt::AlignTop);
        l->addWidget(label(remedy, 11.5, QFont::Normal, Qt::white, r), 1);
        card->column()->addWidget(r);
    }
    rightColumn->addWidget(card);
    rightColumn->addStretch(1);
    top->addWidget(right);
    column->addWidget(topRow);

    // A dropped link shows the pairing screen too; this box is what sets it apart from a link that
    // is off or waiting.
    if (state_->remotePhase().kind == RemoteHost::Phase::Kind::dropped) {
        auto* lost = new RoundedBox(RoundedBox::Look::orange, 9, QMarginsF(10, 8, 10, 8), body);
        lost->setObjectName("remoteConnectionLost");
        lost->column()->addWidget(label(t.connectionLost, 11.5, QFont::Normal,
                                        ui::at(ui::Theme::systemOrange(), 0.9), lost));
        column->addWidget(lost);
    }
    auto* close = new ui::DialogButton(t.close, false, false, body);
    close->setObjectName("remoteClose");
    connect(close, &QAbstractButton::clicked, this, [] { RemoteScreenWindow::close(); });
    column->addSpacing(UiScale::ipx(body, 2));
    column->addWidget(close);
}

// Asks whether the named phone may connect. The answer goes to the host and the view does not
// switch screens itself; that happens when the state reports a new phase.
void RemoteScreenView::fillConfirm(QVBoxLayout* column, const RemoteScreenTexts& t) {
    QWidget* body = body_;
    column->addWidget(label(t.confirmQuestion, 12, QFont::Normal, Qt::white, body));
    auto* card = new RoundedBox(RoundedBox::Look::card, 10, QMarginsF(12, 12, 12, 12), body);
    QHBoxLayout* l = nullptr;
    QWidget* phone = row(card, 10, &l);
    auto* icon = new QLabel(phone);
    icon->setPixmap(ui::SymbolIcon::pixmap(QStringLiteral("iphone.gen3"), 20, ui::Theme::gold(),
                                           devicePixelRatioF()));
    l->addWidget(icon);
    // The description is supplied by the phone's side, so it goes through label(), which prints
    // markup as plain characters.
    auto* desc = label(state_->remotePhase().description, 14, QFont::Bold, Qt::white, phone);
    desc->setObjectName("remotePhoneDescription");
    l->addWidget(desc, 1);
    card->column()->addWidget(phone);
    column->addWidget(card);
    column->addWidget(label(t.confirmWarning, 11, QFont::Normal, Qt::white, body));
    QHBoxLayout* buttons = nullptr;
    QWidget* buttonRow = row(body, 8, &buttons);
    auto* deny = new ui::DialogButton(t.deny, false, false, buttonRow);
    deny->setObjectName("remoteDeny");
    auto* allow = new ui::DialogButton(t.allow, true, false, buttonRow);
    allow->setObjectName("remoteAllow");
    // The handlers hold a guarded pointer, so a click after the state has been destroyed does
    // nothing.
    QPointer<AppState> state = state_;
    const auto answer = [state](bool yes) {
        if (state && state->remote()) {
            state->remote()->confirmPairing(yes);
        }
    };
    connect(deny, &QAbstractButton::clicked, this, [answer] { answer(false); });
    connect(allow, &QAbstractButton::clicked, this, [answer] { answer(true); });
    // Equal stretch makes both buttons the same width, whatever the length of their texts.
    buttons->addWidget(deny, 1);
    buttons->addWidget(allow, 1);
    column->addSpacing(UiScale::ipx(body, 2));
    column->addWidget(buttonRow);
}

// Serves both connected screens. They differ in the colour of the dot and in the box below it: the
// glasses' mode with a hint on 3D, or the orange request to connect them.
void RemoteScreenView::fillConnected(QVBoxLayout* column, const RemoteScreenTexts& t) {
    QWidget* body = body_;
    const bool hasGlasses = screen_ == RemoteScreen::connected;
    const QColor dot = hasGlasses ? ui::Theme::systemGreen() : ui::Theme::systemOrange();
    QHBoxLayout* l = nullptr;
    QWidget* phone = row(body, 8, &l);
    l->addWidget(new Disc(9, dot, {}, true, 0, phone));
    auto* desc = label(state_->remotePhase().description, 14, QFont::Bold, Qt::white, phone);
    desc->setObjectName("remotePhoneDescription");
    l->addWidget(desc, 1);
    column->addWidget(phone);
    // Both tests are needed, as the host may be gone or have no size to report although the phase
    // says connected. The glasses line would then have no numbers, so the request to connect is
    // shown instead.
    if (hasGlasses && glasses_) {
        auto* box = new RoundedBox(RoundedBox::Look::plain, 9, QMarginsF(10, 8, 10, 8), body);
        auto* line = label(remoteGlassesLine(state_->language(), glasses_->width, glasses_->height),
                           12, QFont::Normal, Qt::white, box);
        line->setObjectName("remoteGlassesLine");
        box->column()->addWidget(line);
        box->column()->addWidget(label(t.underGlassesLine, 11.5, QFont::Normal, Qt::white, box));
        column->addWidget(box);
    } else {
        auto* box = new RoundedBox(RoundedBox::Look::orange, 9, QMarginsF(10, 8, 10, 8), body);
        auto* hint =
            label(t.glassesNotSeen, 12, QFont::Normal, ui::at(ui::Theme::systemOrange(), 0.9), box);
        hint->setObjectName("remoteGlassesNotSeen");
        box->column()->addWidget(hint);
        column->addWidget(box);
    }
    auto* done = new ui::DialogButton(t.done, true, false, body);
    done->setObjectName("remoteDone");
    connect(done, &QAbstractButton::clicked, this, [] { RemoteScreenWindow::close(); });
    column->addSpacing(UiScale::ipx(body, 2));
    column->addWidget(done);
}

// Paints the panel behind the body, which leaves its own background unpainted.
void RemoteScreenView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    ui::PanelBackground::paint(p, rect(), ui::PanelBackground::wallpaper());
}

}  // namespace ovistra
