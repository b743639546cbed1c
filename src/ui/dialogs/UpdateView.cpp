/*
 * Shows the update window's content and runs the update from it. A phase or language change goes
 * through rebuild(), which asks content() for the texts of the current phase and builds a new body
 * from them. runUpdate() hands the package to the runner stored in UpdateWindow; the runner's
 * reports come back as queued calls and end in setPhase(). The phase is kept in this view alone,
 * so a new view starts at idle again.
 */
#include "ui/dialogs/UpdateView.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include "common/AppVersion.h"
#include "ui/dialogs/UpdateWindow.h"
#include "ui/kit/CardHoverFace.h"
#include "ui/kit/DialogButton.h"
#include "ui/kit/DialogChrome.h"
#include "ui/kit/PanelBackground.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"

namespace ovistra {

namespace {

using ui::UiScale;

// Sizes before scaling. The column inside the margins is 380 - 2 × 22 = 336 wide.
constexpr double kWidth = 380;
constexpr double kMargin = 22;
constexpr double kSpacing = 14;
constexpr double kButtonGap = 10;
constexpr double kProgressGap = 6;
constexpr double kBarHeight = 6;

QLabel* plainLabel(const QString& text, double points, QFont::Weight weight, const QColor& colour,
                   QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    ui::bindFont(label, points, weight);
    return label;
}

// "See what's new…": a card-faced row, hoverable, the whole width.
class ChangelogButton final : public QAbstractButton {
public:
    ChangelogButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
        setObjectName("changelogButton");
        setText(text);
        setCursor(Qt::PointingHandCursor);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        face_ = new ui::CardHoverFace(10, this);
        outer->addWidget(face_);
        auto* row = new QHBoxLayout(face_);
        UiScale::bindMargins(face_, row, QMarginsF(0, 9, 0, 9));
        UiScale::bindSpacing(face_, row, 6);
        // With its twin at the end of the row, this stretch keeps the icon and text centred
        // together.
        row->addStretch(1);
        auto* icon = new QLabel(face_);
        UiScale::bind(icon, [icon](double) {
            // The icon is rendered for its scaled size and the screen's pixel ratio instead of
            // stretching one bitmap, which keeps its edges sharp.
            const double box = ui::SymbolIcon::glyphBox(UiScale::px(icon, 10.5));
            icon->setPixmap(
                ui::SymbolIcon::pixmap("doc.text", box, Qt::white, icon->devicePixelRatioF()));
        });
        row->addWidget(icon);
        auto* label = plainLabel(text, 12, QFont::Medium, Qt::white, face_);
        label->setObjectName("changelogText");
        // One line: the row is as wide as the window and the text is short in both languages.
        label->setWordWrap(false);
        // Inside a button a child inherits the button's ButtonText role unless told otherwise.
        label->setForegroundRole(QPalette::WindowText);
        row->addWidget(label);
        row->addStretch(1);
        // Clicks and hover are meant for the button, not for what lies on top of it.
        // findChildren() returns only the children made so far and not the face itself, so the
        // loop comes after the row is filled and the face gets the attribute separately.
        for (QWidget* child : face_->findChildren<QWidget*>()) {
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        face_->setAttribute(Qt::WA_TransparentForMouseEvents);
        setMouseTracking(true);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    // Empty because the card face and its children do the drawing. The override has to be there,
    // as paintEvent() is pure virtual in QAbstractButton.
    void paintEvent(QPaintEvent*) override {}
    void enterEvent(QEnterEvent* e) override {
        // A disabled row shows no hover, while leaving clears it in any case.
        face_->setHovered(isEnabled());
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        face_->setHovered(false);
        QAbstractButton::leaveEvent(e);
    }

private:
    ui::CardHoverFace* face_;
};

QProgressBar* progressBar(const std::optional<double>& fraction, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName("updateProgress");
    bar->setTextVisible(false);
    UiScale::bindFixedHeight(bar, kBarHeight);
    // The bar counts in thousandths: 0.25 becomes 250. The clamp matters because QProgressBar
    // ignores a value outside its range; 1.2 becomes 1000 and fills the bar.
    if (fraction) {
        bar->setRange(0, 1000);
        bar->setValue(static_cast<int>(std::clamp(*fraction, 0.0, 1.0) * 1000));
    } else {
        bar->setRange(0, 0);  // indeterminate: Qt runs its busy animation
    }
    const QColor gold = ui::Theme::gold();
    bar->setStyleSheet(
        QString(
            "QProgressBar { background: rgba(255,255,255,30); border: none; border-radius: 3px; }"
            "QProgressBar::chunk { background: %1; border-radius: 3px; }")
            .arg(gold.name()));
    return bar;
}

}  // namespace

UpdateView::UpdateView(AppState& state, QString newVersion, std::optional<AppUpdatePayload> update,
                       QWidget* parent)
    : DialogView(parent),
      state_(&state),
      newVersion_(std::move(newVersion)),
      update_(std::move(update)) {
    setObjectName("updateView");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    UiScale::bindFixedWidth(this, kWidth);
    connect(&state, &AppState::languageChanged, this, &UpdateView::rebuild);
    // Has to come last: it reads the version and package members and adds the body to the outer
    // layout made above.
    rebuild();
}

UpdateContent UpdateView::content() const {
    // Once the state is gone, the texts fall back to English.
    const AppLanguage lang = state_ ? state_->language() : AppLanguage::en;
    // Installing from here takes both a package and a runner; if either is missing, the primary
    // button opens the download page. The runner is looked up on each call, so one set later
    // counts from the next rebuild.
    const bool canInstall = update_.has_value() && static_cast<bool>(UpdateWindow::runner());
    return updateContent(lang, newVersion_,
                         QString::fromUtf8(kAppVersion.data(), kAppVersion.size()), canInstall,
                         phase_);
}

// Doesn't compare with the current phase, so each progress report builds a new body, even one that
// repeats the last fraction.
void UpdateView::setPhase(const UpdatePhase& phase) {
    phase_ = phase;
    rebuild();
}

void UpdateView::runUpdate() {
    const UpdateWindow::Runner& runner = UpdateWindow::runner();
    // The runner may have changed since the button was made, so both conditions are checked again.
    // Calling an empty std::function throws, and reading an empty optional is undefined.
    if (!update_ || !runner) {
        return;
    }
    // Set before the runner starts, so its first report can't be overwritten by this one. It also
    // takes the "Update Now" button away, which keeps a second click from starting another run.
    setPhase(UpdatePhase::downloading(0));
    QPointer<UpdateView> self(this);
    // The runner may report from another thread, or after the window has been closed. The call is
    // therefore queued to the application object's thread, and `self` is tested only there, just
    // before use. Being queued, a report also never rebuilds the view in the middle of the
    // runner's own call.
    const auto post = [self](UpdatePhase phase) {
        QMetaObject::invokeMethod(
            qApp,
            [self, phase] {
                if (self) {
                    self->setPhase(phase);
                }
            },
            Qt::QueuedConnection);
    };
    runner(
        *update_,
        [post](const Updater::Phase& p) {
            // Any report other than installing counts as downloading and passes its fraction on.
            // Failure comes through the second callback, without a reason to show.
            post(p.kind == Updater::Phase::Kind::installing ? UpdatePhase::installing()
                                                            : UpdatePhase::downloading(p.fraction));
        },
        [post] { post(UpdatePhase::failed()); });
}

void UpdateView::rebuild() {
    if (body_) {
        // A click on "Update Now" gets here through runUpdate() while its button is still
        // emitting, so the old body is left for the event loop to delete. Hiding it takes it out
        // of the layout's reckoning until then.
        body_->hide();
        body_->deleteLater();
    }
    const UpdateContent c = content();
    body_ = new QWidget(this);
    body_->setObjectName("updateBody");
    auto* column = new QVBoxLayout(body_);
    UiScale::bindMargins(body_, column, QMarginsF(kMargin, kMargin, kMargin, kMargin));
    UiScale::bindSpacing(body_, column, kSpacing);
    column->addWidget(
        ui::DialogChrome::header("arrow.triangle.2.circlepath", ui::Theme::gold(), c.title, body_));
    column->addWidget(plainLabel(c.message, 12, QFont::Normal, Qt::white, body_));

    // The parts below depend only on whether their field is set. updateContent() never sets
    // progress and buttons together, so a running update offers neither "Later" nor a second
    // start.
    if (c.progressText) {
        auto* row = new QWidget(body_);
        row->setObjectName("progressRow");
        auto* layout = new QVBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        UiScale::bindSpacing(row, layout, kProgressGap);
        layout->addWidget(plainLabel(*c.progressText, 11.5, QFont::Normal, Qt::white, row));
        layout->addWidget(progressBar(c.progressFraction, row));
        column->addWidget(row);
    }
    if (c.failureText) {
        auto* failure = plainLabel(*c.failureText, 11.5, QFont::Normal,
                                   QColor::fromRgbF(0.95f, 0.45f, 0.42f), body_);
        failure->setObjectName("failureText");
        column->addWidget(failure);
    }
    if (c.showButtons) {
        auto* row = new QWidget(body_);
        row->setObjectName("buttonRow");
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        UiScale::bindSpacing(row, layout, kButtonGap);
        auto* later = new ui::DialogButton(c.laterTitle, false, false, row);
        later->setObjectName("laterButton");
        connect(later, &QAbstractButton::clicked, this, [] { UpdateWindow::close(); });
        auto* primary = new ui::DialogButton(c.primaryTitle, true, false, row);
        primary->setObjectName(c.primaryRunsUpdate ? "updateNowButton" : "downloadPageButton");
        if (c.primaryRunsUpdate) {
            connect(primary, &QAbstractButton::clicked, this, &UpdateView::runUpdate);
        } else {
            connect(primary, &QAbstractButton::clicked, this, [] {
                // The page is opened first and the window then closes, as the rest happens in the
                // browser.
                UpdateWindow::openPage("/product");
                UpdateWindow::close();
            });
        }
        layout->addWidget(later, 1);
        layout->addWidget(primary, 1);
        column->addWidget(row);
    }
    if (c.changelogText) {
        auto* changelog = new ChangelogButton(*c.changelogText, body_);
        // Unlike the download page, the changelog leaves the window open, so the user can read it
        // and still choose.
        connect(changelog, &QAbstractButton::clicked, this,
                [] { UpdateWindow::openPage("/changelog"); });
        column->addWidget(changelog);
    }
    layout()->addWidget(body_);
    body_->show();
    // The body's height changes with the phase: idle has buttons and a changelog row, downloading
    // only a progress row. The window is fitted again each time. During construction without a
    // parent, window() is this view itself and there is nothing to fit.
    if (window() && window() != this) {
        window()->adjustSize();
    }
}

void UpdateView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    ui::PanelBackground::paint(p, rect(), ui::PanelBackground::wallpaper());
}

}  // namespace ovistra
