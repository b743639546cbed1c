/*
 * Builds the Remote Screen row and keeps it in step with AppState. User actions go out as calls on
 * AppState; its change signals come back through one DeferredRefresh to refresh(), which sets
 * texts, visibility, switch and opacity from the current state. The widgets are therefore built
 * without texts that depend on language or phase, and the constructor ends with a first refresh.
 * The bitrate line sits outside group_, so the dimming of single-glasses mode does not reach it.
 */
#include "ui/panel/RemoteScreenRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "session/AppState.h"
#include "ui/kit/FacePainter.h"
#include "ui/kit/GoldCapsuleButton.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemedSwitch.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/CardDivider.h"
#include "ui/panel/DeferredRefresh.h"
#include "ui/panel/Dimming.h"
#include "ui/panel/LockedSegmented.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/PanelText.h"
#include "ui/panel/RemoteRowModel.h"
#include "ui/panel/RemoteStatusLine.h"
#include "ui/panel/SymbolView.h"

namespace ovistra::panel {

using ui::UiScale;

namespace {
// The small tag beside the title while the mode is off.
class TagLabel final : public QLabel {
public:
    explicit TagLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        ui::bindFont(this, ui::TextStyle::caption2, QFont::Normal);
        setLabelColour(this, ui::Theme::textDim());
        UiScale::bind(this, [this](double f) {
            // The casts cut fractions off: at a factor of 1.25 the margins are 8 and 3, not 8.75
            // and 3.75.
            setContentsMargins(static_cast<int>(7 * f), static_cast<int>(3 * f),
                               static_cast<int>(7 * f), static_cast<int>(3 * f));
        });
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The inner block ends this painter before QLabel::paintEvent opens its own, as only
            // one painter may be active on a widget at a time. The ground has to come first, or it
            // would cover the text.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const double radius = UiScale::px(this, 6);
            ui::FacePainter::fill(p, ui::FacePainter::roundedRect(rect(), radius),
                                  ui::at(ui::Theme::bg(), 0.5));
            ui::FacePainter::stroke(p, rect(), radius, ui::Theme::cardBorder(),
                                    UiScale::px(this, 1));
        }
        QLabel::paintEvent(event);
    }
};
}  // namespace

RemoteScreenRow::RemoteScreenRow(PanelContext& context, QWidget* parent)
    : QWidget(parent),
      state_(context.state()),
      refresh_(new DeferredRefresh(this, [this] { refresh(); })) {
    setObjectName(QStringLiteral("remoteScreenRow"));
    // Natural height: a stretching card puts its spare height below, not between the rows.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(this, column, 8);
    column->addWidget(new CardDivider(this));

    // Holds the title, status and control lines, so that refresh() can dim them together with a
    // single opacity.
    group_ = new QWidget(this);
    auto* gl = new QVBoxLayout(group_);
    gl->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(group_, gl, 8);

    auto* titleLine = new QHBoxLayout;
    UiScale::bindSpacing(group_, titleLine, 8);
    auto* phone = new SymbolView(QStringLiteral("iphone.gen3"), ui::Theme::gold(), 13, group_);
    // A frame of fixed width centres the symbol, so the title's start does not depend on the width
    // of the glyph.
    auto* phoneFrame = new QWidget(group_);
    UiScale::bindFixedWidth(phoneFrame, 22);
    auto* pfl = new QHBoxLayout(phoneFrame);
    pfl->setContentsMargins(0, 0, 0, 0);
    pfl->addWidget(phone, 0, Qt::AlignCenter);
    titleLine->addWidget(phoneFrame);
    titleLine->addWidget(panelLabel(kRemoteScreenTitle, ui::TextStyle::callout, QFont::Normal,
                                    ui::at(QColor(Qt::white), 0.9), group_));
    tag_ = new TagLabel(group_);
    tag_->setObjectName(QStringLiteral("remoteTag"));
    titleLine->addWidget(tag_);
    titleLine->addStretch(1);
    gl->addLayout(titleLine);

    status_ = new RemoteStatusLine(group_);
    gl->addWidget(status_);

    auto* controlLine = new QHBoxLayout;
    UiScale::bindSpacing(group_, controlLine, 8);
    // Both capsule buttons start without text; refresh() fills it in by language and phase.
    manage_ = new ui::GoldCapsuleButton({}, group_);
    manage_->setObjectName(QStringLiteral("manageDevices"));
    phaseButton_ = new ui::GoldCapsuleButton({}, group_);
    phaseButton_->setObjectName(QStringLiteral("remotePhaseButton"));
    switch_ = new ui::ThemedSwitch(group_);
    switch_->setObjectName(QStringLiteral("remoteScreenSwitch"));
    controlLine->addWidget(manage_);
    controlLine->addWidget(phaseButton_);
    controlLine->addStretch(1);
    controlLine->addWidget(switch_);
    gl->addLayout(controlLine);
    column->addWidget(group_);

    bitrateLine_ = new QWidget(this);
    auto* bl = new QHBoxLayout(bitrateLine_);
    bl->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(bitrateLine_, bl, 10);
    bl->addWidget(panelLabel(kBitrateLabel, ui::TextStyle::callout, QFont::Normal,
                             ui::at(QColor(Qt::white), 0.85), bitrateLine_));
    bitrate_ = new LockedSegmented(bitrateLine_);
    bl->addWidget(bitrate_, 1);
    column->addWidget(bitrateLine_);

    context.attachGuide(this, QString::fromLatin1(kRemoteScreenGuideId));

    connect(manage_, &QAbstractButton::clicked, this, [this] {
        // The tab request is recorded before the settings open, so it is already in place when the
        // page comes up.
        state_.setRequestedRemoteTab(true);
        state_.openSettings(AppState::SettingsPage::general);
    });
    // The click only raises the row's own signal; the connection below answers it, and other
    // listeners can use the same signal.
    connect(phaseButton_, &QAbstractButton::clicked, this,
            &RemoteScreenRow::showRemoteWindowRequested);
    // The session opens the window, as it does when the mode goes on or a phone asks to pair.
    connect(this, &RemoteScreenRow::showRemoteWindowRequested, this,
            [this] { state_.showRemoteWindow(); });
    // QAbstractButton emits clicked for a user's click but not for setChecked, so the update in
    // refresh() does not come back here as a new request.
    connect(switch_, &QAbstractButton::clicked, this, [this](bool on) {
        if (remoteSwitchEnabled(state_.singleGlassesMode())) state_.setRemoteScreenMode(on);
        // Asked for even when the mode was not set: the click has already flipped the switch, and
        // the refresh puts it back to the real state.
        refresh_->request();
    });
    // Choosing the rate already chosen changes nothing: AppState acts on a change only.
    bitrateRefresh_ = bindPicker<std::int64_t>(
        bitrate_, [] { return bitrateOptions(); }, [this] { return state_.remoteBitrate(); },
        [this](std::int64_t v) { state_.setRemoteBitrate(v); });

    for (auto signal : {&AppState::languageChanged, &AppState::remoteScreenModeChanged,
                        &AppState::remotePhaseChanged, &AppState::remoteBitrateChanged,
                        &AppState::singleGlassesModeChanged}) {
        connect(&state_, signal, refresh_, &DeferredRefresh::request);
    }
    refresh();
}

void RemoteScreenRow::refresh() {
    const AppLanguage lang = state_.language();
    const bool mode = state_.remoteScreenMode();
    const bool single = state_.singleGlassesMode();

    tag_->setText(remoteTagText(lang));
    // The tag and the status line take turns: with the mode off the tag explains the feature, with
    // it on the status line reports the link.
    tag_->setVisible(!mode);
    const RemoteRowStatus status = remoteRowStatus(state_.remotePhase(), lang);
    status_->setStatus(status.color, status.text);
    status_->setVisible(mode);

    manage_->setText(manageDevicesTitle(lang));
    // The text's width changes with the language, so the layout must ask for the button's size
    // again.
    manage_->updateGeometry();
    const auto phaseTitle = remoteRowButtonTitle(state_.remotePhase(), lang);
    phaseButton_->setText(phaseTitle.value_or(QString()));
    phaseButton_->updateGeometry();
    // Needs both the mode and a title. With the mode on, a dropped link shows "Retry" and a
    // connected one hides the button; with the mode off it is hidden whatever the phase.
    phaseButton_->setVisible(mode && phaseTitle.has_value());

    switch_->setChecked(mode);
    // Only the switch is disabled in single-glasses mode; it still shows the current mode, and the
    // capsule buttons beside it are dimmed but keep working.
    switch_->setEnabled(remoteSwitchEnabled(single));
    setDrawnOpacity(group_, remoteRowGroupOpacity(single));

    // Follows the mode alone, so the rate can still be chosen in single-glasses mode while the
    // mode is on.
    bitrateLine_->setVisible(mode);
    // Runs even while the line is hidden, so the picker already shows the current rate when it
    // appears.
    bitrateRefresh_();
}

}  // namespace ovistra::panel
