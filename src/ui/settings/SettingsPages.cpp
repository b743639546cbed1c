// The pages of the settings view besides the first two tabs: the paired smartphones tab, the
// About page and the problem report page, with their actions.

#include <cmath>

#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QSysInfo>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "common/AppLog.h"
#include "common/AppVersion.h"
#include "platform/FileManager.h"
#include "remote/RemoteHostInfo.h"
#include "services/BackendClient.h"
#include "session/AppState.h"
#include "session/RemoteHost.h"
#include "ui/dialogs/UpdateWindow.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/SymbolTile.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemedCheckbox.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"
#include "ui/settings/PairedPhones.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/SettingsWidgets.h"

namespace ovistra::settings {

namespace {

using ui::at;
using ui::UiScale;

// The text of the "Remove" capsule; its ground and outline use kSystemRed at partial opacity
// instead.
const QColor kRemoveRed = QColor::fromRgbF(0.95f, 0.45f, 0.45f);
const QColor kSystemRed = QColor::fromRgbF(1.0f, 0.23f, 0.19f);
const QColor kErrorColour = QColor::fromRgbF(0.95f, 0.45f, 0.42f);

// A rounded box with a fill and an outline of its own.
class Box final : public QWidget {
public:
    // The radius is in unscaled units and is multiplied by the current scale at each paint, so the
    // box itself has nothing to bind when the scale changes.
    Box(QColor fill, QColor stroke, double radius, QWidget* parent)
        : QWidget(parent), fill_(fill), stroke_(stroke), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = UiScale::of(this);
        // The pen is one scaled unit wide and centred on the path. The rectangle is therefore
        // drawn half a pen inside the widget; on the very edge, the outer half of the outline
        // would be cut off.
        p.setPen(QPen(stroke_, s));
        p.setBrush(fill_);
        p.drawRoundedRect(QRectF(rect()).adjusted(s / 2, s / 2, -s / 2, -s / 2), radius_ * s,
                          radius_ * s);
    }

private:
    QColor fill_, stroke_;
    double radius_;
};

// The frame around an input field.
Box* inputFrame(QWidget* parent) {
    // The caller lays the input out inside the frame. The field itself is drawn transparent, so
    // this ground is what shows behind the typed text.
    return new Box(at(ui::Theme::bg(), 0.6), ui::Theme::cardBorder(), 8, parent);
}

// A bare tinted symbol with no tile behind it, kept square at `size` units through the scale
// binding.
class SymbolBox final : public QWidget {
public:
    SymbolBox(QString symbol, QColor tint, int size, QWidget* parent)
        : QWidget(parent), symbol_(std::move(symbol)), tint_(tint) {
        UiScale::bindFixedSize(this, QSizeF(size, size));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::SymbolIcon::paint(p, QRectF(rect()), symbol_, tint_);
    }

private:
    QString symbol_;
    QColor tint_;
};

// A symbol tile for the report page's cards. The symbol is 12 points in tiles above 24 units and
// 11 otherwise: the banner's 26 gives 12, the log row's 24 gives 11. The ground fades from the
// full tint at the top to 0.65 of it at the bottom, and the shadow is turned off by making it
// transparent.
ui::SymbolTile* cardTile(const QString& symbol, const QColor& tint, double size, QWidget* parent) {
    ui::SymbolTile::Style style;
    style.size = size;
    style.radius = 7;
    style.symbolPoints = size > 24 ? 12 : 11;
    style.top = tint;
    style.bottom = at(tint, 0.65);
    style.shadow = Qt::transparent;
    return new ui::SymbolTile(symbol, style, parent);
}

// The red "Remove" capsule of a phone row.
class RemoveButton final : public QAbstractButton {
public:
    RemoveButton(const QString& title, QWidget* parent)
        : QAbstractButton(parent), hover_(new ui::HoverState(this)) {
        setText(title);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        // The size is worked out again for each scale. The font is already scaled when it is
        // measured, so only the padding is multiplied: at scale 1.5 the title gets 24 pixels more
        // in width and 12 in height.
        UiScale::bind(this, [this, title](double s) {
            const QFontMetrics fm(
                ui::scaledStyleFont(this, ui::TextStyle::caption, QFont::DemiBold));
            setFixedSize(fm.horizontalAdvance(title) + static_cast<int>(std::lround(16 * s)),
                         fm.height() + static_cast<int>(std::lround(8 * s)));
        });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The hover progress blends the looks: from 0 to 1 the outline's opacity goes from 0.35 to
        // 0.75 and the ground's from 0.12 to 0.28. Halfway they are 0.55 and 0.20.
        const double hot = hover_->progress();
        const double s = UiScale::of(this);
        const QRectF r = QRectF(rect()).adjusted(s / 2, s / 2, -s / 2, -s / 2);
        // Half the height as the radius turns the ends into half circles at any scale.
        const double radius = r.height() / 2;
        p.setPen(QPen(at(kSystemRed, 0.35 + (0.75 - 0.35) * hot), s));
        p.setBrush(at(kSystemRed, 0.12 + 0.16 * hot));
        p.drawRoundedRect(r, radius, radius);
        p.setFont(ui::scaledStyleFont(this, ui::TextStyle::caption, QFont::DemiBold));
        p.setPen(kRemoveRed);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    ui::HoverState* hover_;
};

// The About page's header card: its own fill with a purple glow from the top edge.
class HeaderCard final : public QWidget {
public:
    explicit HeaderCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = UiScale::of(this);
        const QRectF r = QRectF(rect()).adjusted(s / 2, s / 2, -s / 2, -s / 2);
        // One path serves the fill, the glow and the outline, so the glow stays within the rounded
        // corners without a clip.
        QPainterPath shape;
        shape.addRoundedRect(r, 12 * s, 12 * s);
        p.fillPath(shape, ui::Theme::card());
        // The glow is centred on the middle of the top edge, so just the lower half of its circle
        // falls on the card; it fades to nothing 220 scaled units away.
        QRadialGradient glow(QPointF(r.center().x(), r.top()), 220 * s);
        glow.setColorAt(0, at(ui::Theme::purple(), 0.28));
        glow.setColorAt(1, Qt::transparent);
        p.fillPath(shape, glow);
        p.setPen(QPen(ui::Theme::cardBorder(), s));
        p.drawPath(shape);
    }
};

// The version capsule under the product name.
class VersionCapsule final : public QLabel {
public:
    VersionCapsule(const QString& text, QWidget* parent) : QLabel(parent) {
        // The text is shown literally; without this the label could take a text that looks like
        // markup as rich text.
        setTextFormat(Qt::PlainText);
        setText(text);
        ui::bindFont(this, 11.5, QFont::DemiBold);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        setPalette(pal);
        // The margins count towards the label's size hint, which leaves room for the capsule
        // around the text. They follow the scale; the font has a binding of its own.
        UiScale::bind(this, [this](double s) {
            const int across = static_cast<int>(std::lround(12 * s));
            const int down = static_cast<int>(std::lround(4 * s));
            setContentsMargins(across, down, across, down);
        });
        setAlignment(Qt::AlignCenter);
    }

protected:
    // Paints the capsule first and lets the label draw its text over it. The inner block ends this
    // painter before QLabel::paintEvent opens its own, as a widget can have just one active
    // painter at a time.
    void paintEvent(QPaintEvent* e) override {
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const double s = UiScale::of(this);
            const QRectF r = QRectF(rect()).adjusted(s / 2, s / 2, -s / 2, -s / 2);
            p.setPen(QPen(at(ui::Theme::purple(), 0.6), s));
            p.setBrush(at(ui::Theme::purple(), 0.18));
            p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        }
        QLabel::paintEvent(e);
    }
};

// The logo: fitted into 96 × 96, in a rounded rectangle of radius 22, over a purple shadow; all
// of it at `scale`.
QPixmap logoFace(const QPixmap& logo, qreal dpr, double scale) {
    // The pixmap is larger than the picture by 20 units on each side to hold the shadow: 136 at
    // scale 1, 204 at scale 1.5. buildAbout's margins count on this border.
    const int side = static_cast<int>(std::lround((96 + 2 * 20) * scale));
    // The pixmap is allocated in device pixels and then told its ratio, so all the drawing below
    // is in logical units. At scale 1 and ratio 2 it has 272 pixels a side.
    QPixmap out(QSize(side, side) * dpr);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double frame = 96 * scale;
    const double margin = 20 * scale;
    const double radius = 22 * scale;
    // The proportions are kept and the shorter side is centred in the frame: a 200 × 100 logo
    // becomes 96 × 48 and, at scale 1, starts 20 + 24 = 44 from the top. The corners are rounded
    // on this fitted box, not on the square frame.
    const QSizeF fitted = QSizeF(logo.size()).scaled(frame, frame, Qt::KeepAspectRatio);
    const QRectF box(
        QPointF(margin + (frame - fitted.width()) / 2, margin + (frame - fitted.height()) / 2),
        fitted);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    // A soft shadow: widening translucent rings below the picture.
    for (int i = 16; i > 0; i -= 2) {
        // Eight rings, drawn from the widest (8 units out) to the narrowest (1 unit). Each adds
        // 0.075 opacity, so the shadow is faint at its rim and builds up to about 0.46 where all
        // of them overlap. With the shift of 4 down, it reaches 12 units below the picture, inside
        // the border of 20.
        const double grow = i / 2.0 * scale;
        QPainterPath ring;
        ring.addRoundedRect(box.translated(0, 4 * scale).adjusted(-grow, -grow, grow, grow),
                            radius + grow, radius + grow);
        p.fillPath(ring, at(ui::Theme::purple(), 0.6 / 8));
    }
    // The clip is set after the rings; set earlier, it would cut off the shadow outside the
    // picture.
    p.setClipPath(shape);
    p.drawPixmap(box, logo, QRectF(logo.rect()));
    return out;
}

// The report page's send button: purple gradient, gold outline; dimmed while it cannot send.
class SendButton final : public QAbstractButton {
public:
    explicit SendButton(QWidget* parent)
        : QAbstractButton(parent), hover_(new ui::HoverState(this)) {
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        // Only the height is fixed here, from the scaled headline font plus 20 units; the width is
        // left to the layout.
        UiScale::bind(this, [this](double s) {
            setFixedHeight(
                QFontMetrics(ui::scaledStyleFont(this, ui::TextStyle::headline)).height() +
                static_cast<int>(std::lround(20 * s)));
        });
    }
    // Starts or stops the busy ring's timer. Repeated calls with the same value are harmless: a
    // running timer is not started twice, and a stopped one is not killed again. It does not
    // enable or disable the button, which the caller does separately.
    void setSending(bool sending) {
        sending_ = sending;
        if (sending && !timer_) timer_ = startTimer(80);
        if (!sending && timer_) {
            killTimer(timer_);
            timer_ = 0;
        }
        update();
    }

protected:
    void timerEvent(QTimerEvent*) override {
        // Twelve steps of 80 ms, so the ring's phase repeats about every 0.96 s.
        phase_ = (phase_ + 1) % 12;
        update();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Set before anything is drawn, so the ground, outline, icon and text are dimmed together.
        p.setOpacity(isEnabled() ? 1.0 : 0.45);
        // A disabled button never looks hovered (the hover state is gated by it).
        const double hot = hover_->progress();
        const double s = UiScale::of(this);
        const QRectF r = QRectF(rect()).adjusted(s / 2, s / 2, -s / 2, -s / 2);
        QLinearGradient g(r.topLeft(), r.bottomRight());
        // Hovering blends both ends of the gradient towards a 7% brighter version of themselves.
        g.setColorAt(0, ui::mix(ui::Theme::purple(), ui::Theme::purple().lighter(107), hot));
        g.setColorAt(1,
                     ui::mix(ui::Theme::purpleDeep(), ui::Theme::purpleDeep().lighter(107), hot));
        p.setPen(QPen(at(ui::Theme::gold(), 0.6 + (0.9 - 0.6) * hot), s));
        p.setBrush(g);
        p.drawRoundedRect(r, 10 * s, 10 * s);
        const QFont f = ui::scaledStyleFont(this, ui::TextStyle::headline);
        const double textW = QFontMetricsF(f).horizontalAdvance(text());
        // The icon (14), the gap (7) and the text are centred as one group, which is why the text
        // below starts 14 + 7 = 21 units after `x`.
        const double total = (14 + 7) * s + textW;
        const double x = (width() - total) / 2;
        const QRectF icon(x, (height() - 14 * s) / 2.0, 14 * s, 14 * s);
        // The ring takes the same square as the paper plane, so the switch between them does not
        // change the layout of the group.
        if (sending_) {
            paintBusyRing(p, icon, Qt::white, phase_, s);
        } else {
            ui::SymbolIcon::paint(p, icon, QStringLiteral("paperplane.fill"), Qt::white);
        }
        p.setFont(f);
        p.setPen(Qt::white);
        // The rectangle is 2 units wider than the measured text, so rounding cannot cut its last
        // letter.
        p.drawText(QRectF(x + 21 * s, 0, textW + 2 * s, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   text());
    }

private:
    ui::HoverState* hover_;
    bool sending_ = false;
    // The running timer's id; 0 means that there is none.
    int timer_ = 0;
    int phase_ = 0;
};

using ShowUpdate = std::function<void(AppState&, const QString&, std::optional<AppUpdatePayload>)>;

// The About page's check. Not cancelled when the page goes: a newer version still opens the
// update window; the status line is dropped with the page's values.
QCoro::Task<> runUpdateCheck(QPointer<SettingsView> view, std::weak_ptr<AboutPageState> page,
                             QPointer<AppState> state, BackendClient& client, ShowUpdate show) {
    // Stays empty when the request throws. A failed check is not a separate path:
    // updateCheckResult receives the empty manifest and decides what to report.
    std::optional<AppVersionsResponse> manifest;
    try {
        manifest = co_await client.appVersions();
    } catch (...) {
        manifest.reset();
    }
    // The application state may have gone during the wait, and both the language and the update
    // window need it, so nothing more can be done without it.
    if (!state) co_return;
    UpdateCheckResult result = updateCheckResult(
        manifest, QString::fromUtf8(kAppVersion.data(), static_cast<int>(kAppVersion.size())),
        state->language());
    // This comes before the page is checked, so an offer is shown even if the user has left the
    // settings meanwhile.
    if (result.offer) show(*state, result.offer->version, result.offer->update);
    // The page's values are held weakly across the wait; once they or the view are gone, the
    // result has nowhere to go.
    const auto values = page.lock();
    if (!values || !view) co_return;
    // The values are changed before the refresh, because the rebuilt page reads its button and
    // status line from them.
    values->checking = false;
    values->status = result.status;
    view->refresh();
}

// Sends one report, logs how it ended and then brings the page up to date. The texts and the log
// are taken by value, since the caller returns while the request is still running; the client is
// held by reference and has to outlive it.
QCoro::Task<> runReport(QPointer<SettingsView> view, std::weak_ptr<ReportPageState> page,
                        QPointer<AppState> state, BackendClient& client, QString email,
                        QString message, std::optional<QByteArray> log) {
    // Noted before the log is moved into the request, for the log line written after it.
    const bool attached = log.has_value();
    std::optional<BackendError> error;
    try {
        co_await client.submitSupportReport(std::move(email), std::move(message), std::move(log));
    } catch (const BackendError& e) {
        error = e;
    } catch (...) {
        // Any other exception is turned into a backend error with the code UNKNOWN, so that below
        // an empty `error` means success and nothing else.
        BackendError other;
        other.code = QStringLiteral("UNKNOWN");
        error = other;
    }
    // The outcome is logged before the page is looked up, so the line is written even when the
    // page has closed. An outcome other than sent or failed leaves no line.
    const ReportOutcome outcome = reportOutcome(error);
    if (outcome == ReportOutcome::sent) {
        AppLog::write(reportSentLine(attached));
    } else if (outcome == ReportOutcome::failed) {
        // `error` is dereferenced here, so reportOutcome must return `failed` only when it was
        // given an error.
        AppLog::write(reportFailedLine(*error));
    }
    const auto values = page.lock();
    if (!values || !view || !state) co_return;
    values->result = reportResult(outcome, state->language());
    // Only a sent report clears the message. After a failure the text stays and can be sent again;
    // the email address stays in both cases.
    if (outcome == ReportOutcome::sent) values->message.clear();
    values->sending = false;
    view->refresh();
}

}  // namespace

// A client supplied with the services takes precedence over the shared one. It is returned by
// reference and used by requests that go on after the call, so it must live as long as they do.
BackendClient& SettingsView::backend() const {
    return services_.backend ? *services_.backend : BackendClient::shared();
}

// Collects the names handed to the log attachment: the home folder, the computer, the user and the
// phones. Each of the first three comes from the services when given there and from the system
// otherwise.
ReportLog::Scrub SettingsView::logScrub() const {
    ReportLog::Scrub scrub;
    scrub.home = services_.home.isEmpty() ? QDir::homePath() : services_.home;
    scrub.computerNames =
        services_.computerNames.isEmpty()
            ? QStringList{RemoteHostInfo::computerName(), QSysInfo::machineHostName()}
            : services_.computerNames;
    // A lookup may give an empty name; such entries are dropped here, and for the phones below, so
    // that the lists hold real names only.
    scrub.computerNames.removeAll(QString());
    scrub.userName = services_.userName.isEmpty() ? ReportLog::loginName() : services_.userName;
    // There may be no remote host. With one, the connected device's description is added beside
    // the paired names, as it need not be equal to any of them.
    if (RemoteHost* host = state_.remote()) {
        for (const RemoteDevice& d : host->pairedDevices()) scrub.phoneNames << d.name;
        scrub.phoneNames << host->connectedDeviceDesc();
    }
    // Added with or without a host, because the description of the remote phase comes from the
    // application state itself.
    scrub.phoneNames << state_.remotePhase().description;
    scrub.phoneNames.removeAll(QString());
    return scrub;
}

// What the two background tasks call once they have changed their page's values; the pages are
// built anew from those values.
void SettingsView::refresh() {
    scheduleRebuild();
}

// ---- paired smartphones ----

QWidget* SettingsView::buildRemoteDevices() {
    const AppLanguage l = state_.language();
    auto* card = tabCard(QStringLiteral("remoteGroup"));
    // The cast is unchecked and relies on tabCard giving its card a vertical box layout.
    auto* col = static_cast<QVBoxLayout*>(card->layout());
    RemoteHost* host = state_.remote();
    // Without a host the list is simply empty, and the tab shows a count of 0 and the "no phones"
    // text.
    const std::vector<RemoteDevice> phones =
        sortedPhones(host ? host->pairedDevices() : std::vector<RemoteDevice>{});
    // Found over the whole list before the rows are made, so that each row can tell whether its
    // phone shares a name with another.
    const QSet<QString> duplicates = duplicateNames(phones);
    auto* count = plainLabel(QString::number(phones.size()), ui::styleFont(ui::TextStyle::caption),
                             ui::Theme::textDim(), nullptr);
    count->setObjectName(QStringLiteral("phoneCount"));
    col->addWidget(settingRow(QStringLiteral("iphone.gen3"), ui::Theme::gold(), phonesTitle(),
                              std::nullopt, count, card));
    for (const RemoteDevice& phone : phones) {
        col->addWidget(groupDivider(card));
        auto* remove = new RemoveButton(removeTitle(l), nullptr);
        // The names carry the phone's id rather than its name, which may occur twice.
        remove->setObjectName(QStringLiteral("remove:") + phone.id);
        // The click comes long after this loop and its list have gone, so the handler keeps its
        // own copy of the id.
        const QString id = phone.id;
        connect(remove, &QAbstractButton::clicked, this, [this, id] { removePhone(id); });
        QWidget* row = settingRow(QStringLiteral("checkmark.seal.fill"), ui::Theme::accentGreen(),
                                  phoneDisplayName(phone, duplicates),
                                  pairedSubtitle(phone.added, l), remove, card);
        row->setObjectName(QStringLiteral("phoneRow:") + phone.id);
        col->addWidget(row);
    }
    if (phones.empty()) {
        col->addWidget(groupDivider(card));
        auto* row = new QWidget(card);
        auto* h = new QHBoxLayout(row);
        UiScale::bindMargins(row, h, QMarginsF(14, 10, 14, 10));
        auto* text = plainLabel(noPhonesText(l), ui::styleFont(ui::TextStyle::caption),
                                ui::Theme::textDim(), row);
        text->setObjectName(QStringLiteral("noPhones"));
        text->setWordWrap(true);
        h->addWidget(text, 1);
        col->addWidget(row);
    }
    return card;
}

void SettingsView::removePhone(const QString& id) {
    // No confirmation: the row goes at once. The host has disconnected the phone, when it is
    // the connected one, before it returns.
    if (RemoteHost* host = state_.remote()) host->revoke(id);
    // Done without a host as well; the rebuilt tab reads the paired phones again, which updates
    // both the rows and the count.
    scheduleRebuild();
}

// ---- About ----

QWidget* SettingsView::buildAbout() {
    const AppLanguage l = state_.language();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("aboutPage"));
    UiScale::bindFixedWidth(page, 400);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(page, col, 12);

    auto* header = new HeaderCard(page);
    header->setObjectName(QStringLiteral("aboutHeader"));
    auto* h = new QVBoxLayout(header);
    // With a logo the top margin is 0 instead of 20, because the picture from logoFace already has
    // an empty border of 20 above it.
    UiScale::bindMargins(header, h, QMarginsF(12, 20 - (services_.logo ? 20 : 0), 12, 20));
    UiScale::bindSpacing(header, h, 6);
    if (services_.logo && !services_.logo->isNull()) {
        auto* logo = new QLabel(header);
        logo->setObjectName(QStringLiteral("aboutLogo"));
        // The picture is drawn again from the original for each scale, not stretched from the last
        // result. The handler holds its own copy of the pixmap, which shares the data.
        UiScale::bind(logo, [logo, picture = *services_.logo](double s) {
            logo->setPixmap(logoFace(picture, logo->devicePixelRatioF(), s));
            // The negative margin takes back 14 of the 20 units of shadow border below the
            // picture, so the product name sits closer to it.
            logo->setContentsMargins(0, 0, 0, -static_cast<int>(std::lround(14 * s)));
        });
        h->addWidget(logo, 0, Qt::AlignHCenter);
    }
    auto* name = plainLabel(productName(), ui::titleFont(26), Qt::white, header);
    name->setObjectName(QStringLiteral("aboutName"));
    h->addWidget(name, 0, Qt::AlignHCenter);
    auto* subtitle = plainLabel(productSubtitle(), ui::styleFont(ui::TextStyle::callout),
                                ui::Theme::gold(), header);
    subtitle->setObjectName(QStringLiteral("aboutSubtitle"));
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setWordWrap(true);
    h->addWidget(subtitle);
    UiScale::addSpacing(header, h, 4);
    auto* version = new VersionCapsule(versionCapsule(), header);
    version->setObjectName(QStringLiteral("aboutVersion"));
    h->addWidget(version, 0, Qt::AlignHCenter);
    col->addWidget(header);

    auto* rows = new Card(page);
    rows->setObjectName(QStringLiteral("aboutRows"));
    auto* r = new QVBoxLayout(rows);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(0);
    auto* check = new CapsuleButton(QStringLiteral("arrow.triangle.2.circlepath"), nullptr);
    check->setObjectName(QStringLiteral("checkUpdate"));
    // The title and the busy look both come from the page's values, so a page rebuilt during a
    // check still shows it running.
    check->setText(checkUpdateTitle(about_->checking, l));
    check->setBusy(about_->checking);
    connect(check, &QAbstractButton::clicked, this, &SettingsView::checkForUpdate);
    auto* versionRow = cardInfoRow(QStringLiteral("app.badge.fill"), ui::Theme::purple(),
                                   versionTitle(l), check, rows);
    r->addWidget(versionRow);
    // Present only after a check has left a text; checkForUpdate clears it again when the next one
    // starts.
    if (about_->status) {
        auto* status =
            plainLabel(*about_->status, ui::styleFont(ui::TextStyle::caption), Qt::white, rows);
        status->setObjectName(QStringLiteral("updateStatus"));
        status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        UiScale::bind(status, [status](double s) {
            const int across = static_cast<int>(std::lround(12 * s));
            // No margin at the top, so the line reads as part of the version row above it; the 9
            // units below keep it off the divider.
            status->setContentsMargins(across, 0, across, static_cast<int>(std::lround(9 * s)));
        });
        r->addWidget(status);
    }
    r->addWidget(cardRowDivider(rows));
    auto* developer =
        plainLabel(developerName(), ui::styleFont(ui::TextStyle::callout, QFont::DemiBold),
                   Qt::white, nullptr);
    developer->setObjectName(QStringLiteral("aboutDeveloper"));
    r->addWidget(cardInfoRow(QStringLiteral("person.fill"), ui::Theme::accentBlue(),
                             developerTitle(l), developer, rows));
    r->addWidget(cardRowDivider(rows));
    auto* copyright = new FittedLabel(copyrightNotice(), ui::styleFont(ui::TextStyle::caption),
                                      Qt::white, nullptr);
    copyright->setObjectName(QStringLiteral("aboutCopyright"));
    r->addWidget(cardInfoRow(QStringLiteral("c.circle.fill"), ui::Theme::accentGreen(),
                             copyrightTitle(l), copyright, rows));
    col->addWidget(rows);
    return page;
}

void SettingsView::checkForUpdate() {
    // One check at a time: a click during a running check does nothing.
    if (about_->checking) return;
    // Set before the task is started. The task runs at once up to its first wait and could even
    // finish there; setting the flag afterwards would then leave the page checking for good.
    about_->checking = true;
    about_->status.reset();
    ShowUpdate show = services_.showUpdate ? services_.showUpdate : ShowUpdate(&UpdateWindow::show);
    // Runs on by itself; the page's values and this view are reached through guards only.
    runUpdateCheck(this, about_, &state_, backend(), std::move(show));
    scheduleRebuild();
}

// ---- problem report ----

QWidget* SettingsView::buildReport() {
    // The page is made from `report_` each time, and its inputs write back to it on every change,
    // so typed text, the checkbox and the last result survive a rebuild.
    const AppLanguage l = state_.language();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("reportPage"));
    UiScale::bindFixedWidth(page, 420);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(page, col, 12);

    auto* banner =
        new Box(at(ui::Theme::accentGreen(), 0.08), at(ui::Theme::accentGreen(), 0.35), 12, page);
    auto* b = new QHBoxLayout(banner);
    UiScale::bindMargins(banner, b, QMarginsF(12, 12, 12, 12));
    UiScale::bindSpacing(banner, b, 10);
    b->addWidget(cardTile(QStringLiteral("lock.shield.fill"), ui::Theme::accentGreen(), 26, banner),
                 0, Qt::AlignTop);
    auto* intro =
        plainLabel(reportIntro(l), ui::styleFont(ui::TextStyle::caption), Qt::white, banner);
    intro->setObjectName(QStringLiteral("reportIntro"));
    intro->setWordWrap(true);
    b->addWidget(intro, 1, Qt::AlignTop);
    col->addWidget(banner);

    auto* fields = new Card(page);
    auto* f = new QVBoxLayout(fields);
    UiScale::bindMargins(fields, f, QMarginsF(14, 14, 14, 14));
    UiScale::bindSpacing(fields, f, 12);
    auto fieldLabel = [fields](const QString& text) {
        return plainLabel(text, ui::styleFont(ui::TextStyle::caption, QFont::DemiBold), Qt::white,
                          fields);
    };
    // Shared by both inputs. The transparent base lets the frame's rounded ground show through
    // instead of the style's field colour.
    QPalette inputPalette;
    inputPalette.setColor(QPalette::Base, Qt::transparent);
    inputPalette.setColor(QPalette::Window, Qt::transparent);
    inputPalette.setColor(QPalette::Text, Qt::white);
    inputPalette.setColor(QPalette::PlaceholderText, white(0.45));
    auto* emailBlock = new QVBoxLayout;
    UiScale::bindSpacing(fields, emailBlock, 5);
    emailBlock->addWidget(fieldLabel(emailLabel(l)));
    auto* emailFrame = inputFrame(fields);
    auto* e = new QHBoxLayout(emailFrame);
    UiScale::bindMargins(emailFrame, e, QMarginsF(10, 8, 10, 8));
    UiScale::bindSpacing(emailFrame, e, 8);
    e->addWidget(new SymbolBox(QStringLiteral("envelope"), white(0.7), 13, emailFrame));
    auto* email = new QLineEdit(report_->email, emailFrame);
    email->setObjectName(QStringLiteral("reportEmail"));
    email->setFrame(false);
    ui::bindFont(email, ui::TextStyle::callout);
    email->setPalette(inputPalette);
    email->setPlaceholderText(emailPlaceholder());
    // Typing updates the send button in place rather than rebuilding the page, which would replace
    // the field being typed in.
    connect(email, &QLineEdit::textChanged, this, [this](const QString& t) {
        report_->email = t;
        refreshSendButton();
    });
    e->addWidget(email, 1);
    emailBlock->addWidget(emailFrame);
    f->addLayout(emailBlock);

    auto* messageBlock = new QVBoxLayout;
    UiScale::bindSpacing(fields, messageBlock, 5);
    messageBlock->addWidget(fieldLabel(detailsLabel(l)));
    auto* messageFrame = inputFrame(fields);
    UiScale::bindFixedHeight(messageFrame, 130);
    auto* m = new QVBoxLayout(messageFrame);
    UiScale::bindMargins(messageFrame, m, QMarginsF(6, 6, 6, 6));
    auto* message = new QPlainTextEdit(messageFrame);
    message->setObjectName(QStringLiteral("reportMessage"));
    message->setFrameShape(QFrame::NoFrame);
    ui::bindFont(message, ui::TextStyle::callout);
    message->setPalette(inputPalette);
    // The text area draws on a viewport of its own, whose automatic background would otherwise
    // cover the frame.
    message->viewport()->setAutoFillBackground(false);
    message->setPlaceholderText(detailsPlaceholder(l));
    // Filled before the signal is connected, so restoring the text does not run the handler on a
    // page that is still being built.
    message->setPlainText(report_->message);
    // Tab moves on to the next control instead of entering a tab character, so the page can be
    // used from the keyboard.
    message->setTabChangesFocus(true);
    // This signal carries no text, unlike the email field's, so the handler reads it from the
    // editor.
    connect(message, &QPlainTextEdit::textChanged, this, [this, message] {
        report_->message = message->toPlainText();
        refreshSendButton();
    });
    m->addWidget(message);
    messageBlock->addWidget(messageFrame);
    f->addLayout(messageBlock);
    col->addWidget(fields);

    auto* options = new Card(page);
    auto* o = new QHBoxLayout(options);
    UiScale::bindMargins(options, o, QMarginsF(12, 10, 12, 10));
    UiScale::bindSpacing(options, o, 10);
    o->addWidget(cardTile(QStringLiteral("doc.text.fill"), ui::Theme::accentBlue(), 24, options));
    auto* attach = new ui::ThemedCheckbox(attachLogTitle(l), options);
    attach->setObjectName(QStringLiteral("attachLog"));
    attach->setChecked(report_->attachLog);
    // Only remembered here; the log is not read until the report is submitted. The send button
    // does not depend on it.
    connect(attach, &QAbstractButton::toggled, this, [this](bool on) { report_->attachLog = on; });
    o->addWidget(attach);
    UiScale::addSpacing(options, o, 8);
    o->addStretch(1);
    // The button is left out when there is no file manager to show the file with.
    if (services_.fileManager) {
        auto* show = new CapsuleButton(QStringLiteral("folder"), options);
        show->setObjectName(QStringLiteral("showLog"));
        show->setText(showLogTitle(l));
        connect(show, &QAbstractButton::clicked, this, &SettingsView::showLogFile);
        o->addWidget(show);
    }
    col->addWidget(options);

    if (report_->result) {
        // One colour gives the box its ground, outline and text: red for an error, green
        // otherwise.
        const QColor c = report_->result->isError ? kErrorColour : ui::Theme::accentGreen();
        auto* box = new Box(at(c, 0.08), at(c, 0.35), 10, page);
        box->setObjectName(QStringLiteral("reportResultBox"));
        auto* rb = new QHBoxLayout(box);
        UiScale::bindMargins(box, rb, QMarginsF(12, 9, 12, 9));
        auto* text =
            plainLabel(report_->result->text, ui::styleFont(ui::TextStyle::caption), c, box);
        text->setObjectName(QStringLiteral("reportResult"));
        text->setWordWrap(true);
        rb->addWidget(text, 1);
        col->addWidget(box);
    }

    auto* send = new SendButton(page);
    send->setObjectName(QStringLiteral("sendReport"));
    send->setText(sendTitle(report_->sending, l));
    send->setSending(report_->sending);
    // The same canSend rule is used here, after each edit and again in submitReport, so the
    // button's look and the actual check agree.
    send->setEnabled(canSend(report_->email, report_->message, report_->sending));
    connect(send, &QAbstractButton::clicked, this, &SettingsView::submitReport);
    col->addWidget(send);
    return page;
}

void SettingsView::refreshSendButton() {
    // Found by the object name given in buildReport, so the two must stay the same. Nothing
    // happens when no such button exists, as while the page is still being built.
    if (auto* send = findChild<QAbstractButton*>(QStringLiteral("sendReport"))) {
        send->setEnabled(canSend(report_->email, report_->message, report_->sending));
    }
}

void SettingsView::submitReport() {
    const std::shared_ptr<ReportPageState> values = report_;
    // Checked again at the moment of sending; as `sending` is part of the rule, a second click
    // cannot start a second report.
    if (!canSend(values->email, values->message, values->sending)) return;
    // Set before the task is started, which may run to its end at once and clear the flag itself.
    // The previous result goes at the same time, so it is not shown beside the new attempt.
    values->sending = true;
    values->result.reset();
    // Left empty when the box is not ticked, which is also how runReport knows that no log was
    // attached.
    std::optional<QByteArray> log;
    if (values->attachLog) {
        // The names are collected and the log is read now, so the attachment reflects this moment
        // rather than when the page was opened.
        log = services_.logAttachment ? services_.logAttachment(logScrub())
                                      : ReportLog::attachment(logScrub(), ReportLog::kTailBytes);
    }
    // Runs on by itself; the page's values and this view are reached through guards only.
    runReport(this, values, &state_, backend(), sentEmail(values->email),
              sentMessage(values->message), std::move(log));
    // Shows the busy ring and the disabled button, or the result itself if the task has already
    // finished.
    scheduleRebuild();
}

void SettingsView::showLogFile() {
    if (!services_.fileManager) return;
    // A log file supplied with the services takes precedence over the application's own.
    services_.fileManager->showItem(services_.logFile.empty() ? AppLog::fileURL()
                                                              : services_.logFile);
}

}  // namespace ovistra::settings
