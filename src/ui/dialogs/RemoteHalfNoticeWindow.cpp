/*
 * Shows the Half-SBS notice in one reused dialog window and holds back a start until the user
 * answers. The window and the pending continuation live in one static slot, shared by the static
 * functions and the view. show() fills the slot; "Continue" takes the continuation out, dismisses
 * the window and runs it, while a view that disappears first clears it.
 */
#include "ui/dialogs/RemoteHalfNoticeWindow.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "session/AppState.h"
#include "ui/dialogs/RemoteScreenContent.h"
#include "ui/kit/DialogButton.h"
#include "ui/kit/DialogChrome.h"
#include "ui/kit/PanelBackground.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemedCheckbox.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"

namespace ovistra {

namespace {

using ui::UiScale;

// The QPointer turns null if the window is deleted elsewhere, and show() then builds a new one.
struct NoticeSlots {
    QPointer<DialogWindow> window;
    std::function<void()> onOK;
};

NoticeSlots& noticeSlots() {
    static NoticeSlots s;
    return s;
}

// Registered to run while the application object is being destroyed, since a widget must not
// outlive it. Deleting a null pointer does nothing, so a window already gone does no harm.
void destroyNoticeWindow() {
    delete noticeSlots().window.data();
}

}  // namespace

void RemoteHalfNoticeWindow::show(AppState& state, std::function<void()> onOK) {
    NoticeSlots& s = noticeSlots();
    if (!s.window) {
        s.window = new DialogWindow;
        s.window->setObjectName("remoteHalfNoticeWindow");
        qAddPostRoutine(destroyNoticeWindow);
    }
    // The old content leaves the screen (and drops its continuation) before the new one is set.
    s.window->setContent(std::make_unique<RemoteHalfNoticeView>(state));
    // Stored after setContent(): the old view's disappeared() empties this slot and would take the
    // new continuation with it.
    s.onOK = std::move(onOK);
    s.window->present();
}

void RemoteHalfNoticeWindow::continueStart() {
    NoticeSlots& s = noticeSlots();
    // Taken out before dismiss(), because disappeared() clears the slot. The slot is empty by the
    // time the callback runs, so a second call runs nothing and the callback may open the notice
    // again.
    auto callback = std::exchange(s.onOK, nullptr);
    if (s.window) {
        s.window->dismiss();
    }
    if (callback) {
        callback();
    }
}

DialogWindow* RemoteHalfNoticeWindow::window() {
    return noticeSlots().window;
}

bool RemoteHalfNoticeWindow::hasContinuation() {
    return static_cast<bool>(noticeSlots().onOK);
}

RemoteHalfNoticeView::RemoteHalfNoticeView(AppState& state, QWidget* parent)
    : DialogView(parent), state_(&state) {
    setObjectName("remoteHalfNoticeView");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    UiScale::bindFixedWidth(this, 440);
    connect(&state, &AppState::languageChanged, this, &RemoteHalfNoticeView::rebuild);
    rebuild();
}

// Closed without "Continue": the held start is abandoned.
void RemoteHalfNoticeView::disappeared() {
    noticeSlots().onOK = nullptr;
}

void RemoteHalfNoticeView::rebuild() {
    if (!state_) {
        return;
    }
    if (body_) {
        // Hidden at once but deleted later, so the old body does not show beside the new one and
        // no widget is destroyed inside its own signal.
        body_->hide();
        body_->deleteLater();
    }
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    UiScale::bindMargins(body_, column, QMarginsF(22, 22, 22, 22));
    UiScale::bindSpacing(body_, column, 12);
    const RemoteHalfNoticeTexts t = remoteHalfNoticeTexts(state_->language());
    column->addWidget(ui::DialogChrome::header(QStringLiteral("eyeglasses"),
                                               ui::Theme::systemOrange(), t.title, body_));
    auto* message = new QLabel(body_);
    message->setObjectName("remoteHalfMessage");
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setText(t.message);
    QPalette pal = message->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    message->setPalette(pal);
    ui::bindFont(message, 12, QFont::Normal);
    column->addWidget(message);

    auto* box = new ui::ThemedCheckbox(t.checkbox, body_);
    box->setObjectName("dontShowAgain");
    // Set before the connection below, so filling in the stored value does not write it back to
    // the state.
    box->setChecked(state_->remoteHalfNoticeSuppressed());
    QPointer<AppState> state = state_;
    connect(box, &QAbstractButton::toggled, this, [state](bool on) {
        if (state) {
            state->setRemoteHalfNoticeSuppressed(on);
        }
    });
    column->addWidget(box, 0, Qt::AlignLeft);

    auto* button = new ui::DialogButton(t.button, true, false, body_);
    button->setObjectName("primaryButton");
    connect(button, &QAbstractButton::clicked, this,
            [] { RemoteHalfNoticeWindow::continueStart(); });
    column->addSpacing(UiScale::ipx(body_, 2));
    column->addWidget(button);
    layout()->addWidget(body_);
    body_->show();
}

void RemoteHalfNoticeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    ui::PanelBackground::paint(p, rect(), ui::PanelBackground::wallpaper());
}

}  // namespace ovistra
