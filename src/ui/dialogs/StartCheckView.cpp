/*
 * Turns a DialogContent into widgets and a button press back into a window operation. A subclass
 * supplies content(); rebuild() puts a fresh body into the outer layout, and fillBody() stacks
 * header, picture, texts, checkbox and button rows in it. A button carries nothing but its
 * DialogAction, which perform() maps to a static call on one of the two dialog windows. The view
 * starts empty, so a subclass has to call rebuild() once before anything shows.
 */
#include "ui/dialogs/StartCheckView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "common/AppLog.h"
#include "ui/dialogs/Glasses3DCheckWindow.h"
#include "ui/dialogs/GlassesAskWindow.h"
#include "ui/dialogs/PopupIllustration.h"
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

// Sizes before scaling; they go through UiScale and are not meant for a layout as they stand. With
// the margin on both sides the texts get 440 - 2 × 22 = 396 of the width.
constexpr double kWidth = 440;
constexpr double kMargin = 22;
constexpr double kSpacing = 12;
constexpr double kButtonGap = 8;
constexpr double kButtonRowLift = 2;
constexpr double kBulletSize = 5;
constexpr double kBulletTop = 5;
constexpr double kBulletGap = 7;

QColor accentColour(DialogAccent accent) {
    switch (accent) {
        case DialogAccent::teal:
            return ui::Theme::accentTeal();
        case DialogAccent::purple:
            return ui::Theme::purple();
        case DialogAccent::orange:
            return ui::Theme::systemOrange();
    }
    // Covers a value outside the enum. As the switch has no default, a compiler that checks enum
    // switches can report an accent added without a colour.
    return ui::Theme::accentTeal();
}

struct TextLook {
    double points;
    QFont::Weight weight;
    QColor colour;
};

TextLook lookOf(DialogTextStyle style) {
    switch (style) {
        case DialogTextStyle::main:
            return {12, QFont::Normal, Qt::white};
        case DialogTextStyle::lead:
            return {12, QFont::DemiBold, Qt::white};
        case DialogTextStyle::note:
            return {11.5, QFont::Normal, Qt::white};
        case DialogTextStyle::hint:
            return {11, QFont::Normal, Qt::white};
        case DialogTextStyle::alert:
            return {11.5, QFont::DemiBold, ui::Theme::gold()};
    }
    return {12, QFont::Normal, Qt::white};
}

// A wrapping label that never interprets its text (display names come from outside).
QLabel* plainLabel(const QString& text, const TextLook& look, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, look.colour);
    label->setPalette(pal);
    ui::bindFont(label, look.points, look.weight);
    return label;
}

class RemedyBullet final : public QWidget {
public:
    explicit RemedyBullet(QWidget* parent) : QWidget(parent) {
        setObjectName("cableRemedyBullet");
        // Before scaling the widget is 5 wide and 5 + 5 = 10 high. The upper half stays empty, so
        // in a top-aligned row the dot sits a little below the label's upper edge.
        UiScale::bindFixedSize(this, QSizeF(kBulletSize, kBulletSize + kBulletTop));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::at(ui::Theme::systemOrange(), 0.8));
        // Converted at paint time and not stored, so the dot follows the scale in force when it is
        // drawn.
        const double d = UiScale::px(this, kBulletSize);
        p.drawEllipse(QRectF(0, UiScale::px(this, kBulletTop), d, d));
    }
};

// One remedy row: a small orange bullet beside a text whose lead-in is bold.
QWidget* remedyRow(const DialogBodyItem& item, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName("cableRemedy");
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(row, layout, kBulletGap);
    layout->setAlignment(Qt::AlignTop);

    auto* bullet = new RemedyBullet(row);
    layout->addWidget(bullet, 0, Qt::AlignTop);

    // One run of text: our own words only, escaped all the same.
    auto* label = new QLabel(row);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    // Both parts are escaped before they are joined, so the bold tags are the only markup: a "<"
    // in either text shows as "<".
    label->setText("<b>" + item.title.toHtmlEscaped() + "</b> " + item.text.toHtmlEscaped());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    ui::bindFont(label, 11.5, QFont::Normal);
    // Given without tags or escapes, so a screen reader gets the plain words.
    label->setAccessibleName(item.title + " " + item.text);
    layout->addWidget(label, 1);
    return row;
}

}  // namespace

// Sets up the frame only. content() is pure virtual in this class and the subclass part doesn't
// exist yet, so the body can't be laid out from here.
StartCheckView::StartCheckView(AppState& state, QWidget* parent)
    : DialogView(parent), state_(&state) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    UiScale::bindFixedWidth(this, kWidth);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Text, Qt::white);
    setPalette(pal);
}

void StartCheckView::rebuild() {
    if (body_) {
        // Until the event loop deletes it, the old body is still a child and an item of the outer
        // layout. A hidden widget takes no room there, so the old and the new body never show one
        // below the other.
        body_->hide();
        body_->deleteLater();
    }
    body_ = new QWidget(this);
    body_->setObjectName("startCheckBody");
    auto* column = new QVBoxLayout(body_);
    UiScale::bindMargins(body_, column, QMarginsF(kMargin, kMargin, kMargin, kMargin));
    UiScale::bindSpacing(body_, column, kSpacing);
    fillBody(column, content());
    layout()->addWidget(body_);
    // A child made after its parent was shown stays hidden until told otherwise.
    body_->show();
}

void StartCheckView::fillBody(QVBoxLayout* column, const DialogContent& c) {
    QWidget* body = body_;
    column->addWidget(ui::DialogChrome::header(c.symbol, accentColour(c.accent), c.title, body));
    if (!c.illustration.isEmpty()) {
        auto* picture = new PopupIllustration(c.illustration, body);
        // The widget has to exist before it can be asked for its image. Without one it is deleted
        // before it joins the column, so no empty item with its spacing is left behind.
        if (picture->hasImage()) {
            column->addWidget(picture, 0, Qt::AlignHCenter);
        } else {
            delete picture;
        }
    }
    for (const DialogBodyItem& item : c.body) {
        if (item.kind == DialogBodyItem::Kind::remedy) {
            column->addWidget(remedyRow(item, body));
        } else {
            column->addWidget(plainLabel(item.text, lookOf(item.style), body));
        }
    }
    if (!c.checkboxLabel.isEmpty() && state_) {
        auto* box = new ui::ThemedCheckbox(c.checkboxLabel, body);
        box->setObjectName("dontShowAgain");
        // Set before the connections are made, so showing the stored value doesn't write it back
        // to the state.
        box->setChecked(state_->launchReminderSuppressed());
        QPointer<AppState> state = state_;
        connect(box, &QAbstractButton::toggled, this, [state](bool on) {
            if (state) {
                state->setLaunchReminderSuppressed(on);
            }
        });
        // The way back: a change made elsewhere moves the box too. The two connections can't chase
        // each other, because setChecked() emits `toggled` only when the value differs: a tick
        // sets the state, and the signal that comes back finds the box already ticked. With `box`
        // as the context, the connection ends when a rebuild deletes the old body.
        connect(state_.data(), &AppState::launchReminderSuppressedChanged, box,
                [box, state] { box->setChecked(state && state->launchReminderSuppressed()); });
        column->addWidget(box, 0, Qt::AlignLeft);
    }
    const auto buttonRow = [&](const std::vector<DialogButtonSpec>& specs, const char* name) {
        auto* row = new QWidget(body);
        row->setObjectName(name);
        auto* layout = new QHBoxLayout(row);
        UiScale::bindMargins(row, layout, QMarginsF(0, kButtonRowLift, 0, 0));
        UiScale::bindSpacing(row, layout, kButtonGap);
        for (const DialogButtonSpec& spec : specs) {
            auto* button = new ui::DialogButton(spec.title, spec.primary, false, row);
            button->setObjectName(spec.primary ? "primaryButton" : "plainButton");
            // Copied out of the spec, because the click comes long after the DialogContent, a
            // temporary in rebuild(), is gone.
            const DialogAction action = spec.action;
            connect(button, &QAbstractButton::clicked, this, [this, action] { perform(action); });
            // Every button has the same stretch, so a row shares out its width evenly.
            layout->addWidget(button, 1);
        }
        column->addWidget(row);
    };
    // An empty row would still cost the column's spacing and the lift above the buttons, so it is
    // left out.
    if (!c.extraRow.empty()) {
        buttonRow(c.extraRow, "extraButtonRow");
    }
    buttonRow(c.buttons, "buttonRow");
}

// The window call comes last in every case, since it may close the dialog this view sits in. Keep
// it that way when adding an action: nothing after it should touch members.
void StartCheckView::perform(DialogAction action) {
    const auto chooseHalfSbs = [this] {
        if (state_) {
            state_->setSbsFormat(SBSFormat::half);
        }
        // Written even when the state is gone, so the log records the user's choice in either
        // case.
        AppLog::write(kCableFallbackLogLine);
    };
    switch (action) {
        case DialogAction::answerNo:
            GlassesAskWindow::answer(false);
            return;
        case DialogAction::answerYes:
            GlassesAskWindow::answer(true);
            return;
        case DialogAction::stop:
            Glasses3DCheckWindow::close(false);
            return;
        case DialogAction::proceed:
            Glasses3DCheckWindow::close(true);
            return;
        case DialogAction::halfSbsAndProceed:
            // The format is set before close(true) goes on with the start; the other way round,
            // the start could still read the old format.
            chooseHalfSbs();
            Glasses3DCheckWindow::close(true);
            return;
        case DialogAction::armedCancel:
            Glasses3DCheckWindow::cancelArmed();
            return;
        case DialogAction::armedAttemptStart:
            Glasses3DCheckWindow::attemptArmedStart();
            return;
        case DialogAction::armedHalfSbsStart:
            // Same order as above, but the start rule that can refuse `armedAttemptStart` is not
            // asked here.
            chooseHalfSbs();
            Glasses3DCheckWindow::startArmedUnchecked();
            return;
    }
}

void StartCheckView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    ui::PanelBackground::paint(p, rect(), ui::PanelBackground::wallpaper());
}

}  // namespace ovistra
