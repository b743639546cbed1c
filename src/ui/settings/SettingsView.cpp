/*
 * Builds the settings screen from AppState, with a sidebar on the left and one page on the right.
 * Controls write to AppState or to the view's own tab; the change schedules a rebuild, which
 * replaces the whole content card once the current event is over. What has to outlast a rebuild
 * lives in SettingsView: the hover and selection progress, the chosen tab and the working values
 * of the About and report pages. The row and tab buttons read their looks back from the view
 * whenever they paint. Switch knobs and keyboard focus are carried over by object name, so those
 * names must stay the same from one build to the next.
 */
#include "ui/settings/SettingsView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "session/AppState.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/SymbolTile.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemedSwitch.h"
#include "ui/kit/Transition.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"
#include "ui/menu/MenuModel.h"
#include "ui/panel/PanelAnimations.h"
#include "ui/panel/PanelContext.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/settings/WebConfirmWindow.h"

namespace ovistra::settings {

namespace {

using ui::at;
using ui::UiScale;
using ui::Theme::cardBorder;

// The box comes in already scaled, while the corner radius and the inset are scaled here, so both
// must use the same scale. At scale 1 a 24 by 24 box leaves the symbol 12 by 12. The gradient runs
// from top to bottom.
void paintIconTile(QPainter& p, const QRectF& box, const QString& symbol, const QColor& tint,
                   double scale) {
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, tint);
    g.setColorAt(1, at(tint, 0.65));
    QPainterPath path;
    path.addRoundedRect(box, 7 * scale, 7 * scale);
    p.fillPath(path, g);
    const double inset = 6 * scale;
    ui::SymbolIcon::paint(p, box.adjusted(inset, inset, -inset, -inset), symbol, Qt::white);
}

// A sidebar row: the icon tile and the title; a page row shows when it is selected. Its looks
// are the view's, which outlive the rows rebuilt on every change.
class SidebarRowButton final : public QAbstractButton {
public:
    // Members are initialised in the order they are declared, so the key is computed from row_
    // after the argument has been moved into it; row_ must stay declared before key_. The view is
    // kept in its own pointer because buildSidebar gives the button another parent afterwards.
    SidebarRowButton(SidebarRow row, SettingsView* view)
        : QAbstractButton(view), row_(std::move(row)), key_(sidebarRowKey(row_)), view_(view) {
        setObjectName(QStringLiteral("sidebarRow:") + key_);
        setAccessibleName(row_.title);
        setCursor(Qt::PointingHandCursor);
        UiScale::bindFixedHeight(this, 36);
        setAttribute(Qt::WA_Hover);
    }
    const SidebarRow& row() const { return row_; }

protected:
    // Hover is reported to the view by title instead of being kept here, because this button may
    // be replaced while the pointer rests on it.
    void enterEvent(QEnterEvent*) override { view_->rowEntered(row_.title); }
    void leaveEvent(QEvent*) override { view_->rowLeft(row_.title); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The look is worked out anew at each paint from the view's current progress values, so
        // repainting the sidebar is enough to advance a fade.
        const SidebarRowLook look =
            sidebarRowLook(row_, view_->rowSelected(key_), view_->rowHovered(key_));
        const double s = UiScale::of(this);
        // Inset by half the pen's width so that the outline stays inside the widget. At scale 1 a
        // row 36 high is drawn from 0.5 to 35.5, and the pen, 1 wide, covers 0 to 36.
        const QRectF r = QRectF(rect()).adjusted(s / 2, s / 2, -s / 2, -s / 2);
        p.setPen(look.outline.alpha() ? QPen(look.outline, s) : Qt::NoPen);
        p.setBrush(look.fill);
        p.drawRoundedRect(r, 9 * s, 9 * s);
        paintIconTile(p, QRectF(8 * s, (height() - 24 * s) / 2.0, 24 * s, 24 * s), row_.symbol,
                      row_.tint, s);
        // The weight is no look that fades: it follows the page at once.
        const bool selected = row_.page && *row_.page == view_->state().settingsPage();
        p.setFont(ui::scaledStyleFont(this, ui::TextStyle::callout,
                                      selected ? QFont::DemiBold : QFont::Normal));
        p.setPen(white(look.titleOpacity));
        // The title starts at 41, which is 8 of margin, 24 of icon and a gap of 9. Taking off 49
        // leaves another 8 free at the right; a longer title is elided to that width.
        const double textWidth = width() - 49 * s;
        p.drawText(
            QRectF(41 * s, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
            p.fontMetrics().elidedText(row_.title, Qt::ElideRight, static_cast<int>(textWidth)));
    }

private:
    SidebarRow row_;
    QString key_;
    SettingsView* view_;
};

// The gold capsule "Back" button.
class BackButton final : public QAbstractButton {
public:
    BackButton(const QString& title, QWidget* parent)
        : QAbstractButton(parent), hover_(new ui::HoverState(this)) {
        setText(title);
        setObjectName(QStringLiteral("settingsBack"));
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        // Measured with the same font that paintEvent uses, so the two must change together. The
        // 37 added to the text's width are the 27 before it (10 of margin, the 11 wide arrow, a
        // gap of 6) and 10 after it. At scale 1 a title 30 wide makes a button of 67 by 26.
        UiScale::bind(this, [this, title](double s) {
            const QFont f = ui::scaledStyleFont(this, ui::TextStyle::caption, QFont::DemiBold);
            setFixedSize(QFontMetrics(f).horizontalAdvance(title) +
                             static_cast<int>(std::lround((20 + 17) * s)),
                         static_cast<int>(std::lround(26 * s)));
        });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double hot = hover_->progress();
        const double s = UiScale::of(this);
        const QRectF r = QRectF(rect()).adjusted(s / 2, s / 2, -s / 2, -s / 2);
        const double radius = r.height() / 2;
        // The outline's strength follows the hover progress from 0.35 to 0.8; halfway it is 0.35 +
        // 0.45 * 0.5 = 0.575.
        p.setPen(QPen(at(ui::Theme::gold(), 0.35 + (0.8 - 0.35) * hot), s));
        p.setBrush(at(ui::Theme::gold(), 0.1));
        p.drawRoundedRect(r, radius, radius);
        // The hover tint is a second layer over the resting fill, so the button fades without its
        // base changing.
        if (hot > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(at(ui::Theme::gold(), 0.18 * hot));
            p.drawRoundedRect(r, radius, radius);
        }
        ui::SymbolIcon::paint(p, QRectF(10 * s, (height() - 11 * s) / 2.0, 11 * s, 11 * s),
                              QStringLiteral("chevron.left"), ui::Theme::gold());
        p.setFont(ui::scaledStyleFont(this, ui::TextStyle::caption, QFont::DemiBold));
        p.setPen(ui::Theme::gold());
        p.drawText(QRectF(27 * s, 0, width() - 27 * s, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   text());
    }

private:
    ui::HoverState* hover_;
};

// One tab of the General page's tab bar; its selected look is the view's, which outlives the
// tab bar rebuilt on the switch.
class TabButton final : public QAbstractButton {
public:
    TabButton(const QString& title, GeneralTab tab, SettingsView* view, QWidget* parent)
        : QAbstractButton(parent), tab_(tab), view_(view), hover_(new ui::HoverState(this)) {
        setText(title);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        UiScale::bindFixedHeight(this, 30);
        // The expanding policy lets the tabs share the bar's width; only their height is fixed.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = UiScale::of(this);
        const QRectF r = QRectF(rect()).adjusted(s / 2, s / 2, -s / 2, -s / 2);
        // Two progresses meet here: the selection from the view, which survives a rebuild, and the
        // hover of this button, which starts afresh with it.
        const GeneralTabLook look = generalTabLook(view_->tabSelected(tab_), hover_->progress());
        if (look.gold > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(at(ui::Theme::gold(), look.gold));
            p.drawRoundedRect(r, 9 * s, 9 * s);
        }
        if (look.hoverLayer > 0) {
            // The painter's opacity fades border and fill together. It is put back to 1 below, or
            // the title would fade with them.
            p.setOpacity(look.hoverLayer);
            p.setPen(QPen(ui::HoverTint::border(), s));
            p.setBrush(ui::HoverTint::fill());
            p.drawRoundedRect(r, 9 * s, 9 * s);
            p.setOpacity(1);
        }
        // The weight follows the chosen tab at once, while the gold fill eases through
        // tabSelected.
        const bool selected = view_->generalTab() == tab_;
        QFont f = ui::scaledStyleFont(this, ui::TextStyle::callout,
                                      selected ? QFont::DemiBold : QFont::Normal);
        // Shrinks to 0.8 of its size rather than being cut.
        const double fit = QFontMetricsF(f).horizontalAdvance(text());
        // Leaves 4 free at either side of the title.
        const double room = width() - 8 * s;
        if (fit > room) {
            // With room for 92 and a title 100 wide the factor is 0.92, so 20 pixels become 18; a
            // title 200 wide would need 0.46 and is held at 0.8, giving 16. The font must have its
            // size set in pixels, since pixelSize() is -1 for one set in points. The lower bound
            // of 1 is there because Qt does not accept a pixel size of zero.
            f.setPixelSize(
                std::max(1, static_cast<int>(f.pixelSize() * std::max(0.8, room / fit))));
        }
        p.setFont(f);
        p.setPen(look.title);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    GeneralTab tab_;
    SettingsView* view_;
    ui::HoverState* hover_;
};

// The two-segment language switcher.
class LanguageSegment final : public QAbstractButton {
public:
    // The selection is fixed when the segment is made; a change of language reaches it through the
    // view's rebuild, which makes new segments.
    LanguageSegment(const QString& label, bool selected, QWidget* parent)
        : QAbstractButton(parent), selected_(selected), hover_(new ui::HoverState(this)) {
        setText(label);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        // The size comes from the font used for painting, which has the same weight in both
        // states, so selecting a segment does not change its width. The padding is 12 at each side
        // and 4 above and below.
        UiScale::bind(this, [this, label](double s) {
            const QFontMetrics fm(
                ui::scaledStyleFont(this, ui::TextStyle::caption, QFont::DemiBold));
            setFixedSize(fm.horizontalAdvance(label) + static_cast<int>(std::lround(24 * s)),
                         fm.height() + static_cast<int>(std::lround(8 * s)));
        });
    }
    bool selected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A selected segment ignores the pointer: its gold fill and black text stay as they are.
        const double hover = selected_ ? 0.0 : hover_->progress();
        if (selected_) {
            p.fillRect(rect(), ui::Theme::gold());
        } else if (hover > 0) {
            p.fillRect(rect(), at(ui::HoverTint::fill(), hover));
        }
        p.setFont(ui::scaledStyleFont(this, ui::TextStyle::caption, QFont::DemiBold));
        p.setPen(selected_ ? QColor(Qt::black) : ui::mix(white(0.85), Qt::white, hover));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool selected_;
    ui::HoverState* hover_;
};

// Draws the rounded backdrop and cuts its square segments to the same capsule shape. The state is
// held by reference in the click handlers, so it must outlive this widget.
class LanguageSwitcher final : public QWidget {
public:
    LanguageSwitcher(AppState& state, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("languageSwitcher"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        const std::pair<QString, AppLanguage> options[] = {
            {QStringLiteral("English"), AppLanguage::en},
            {QString::fromUtf8("ไทย"), AppLanguage::th}};
        for (const auto& [label, value] : options) {
            auto* b = new LanguageSegment(label, state.language() == value, this);
            b->setObjectName(QStringLiteral("language:") + label);
            // The handler runs long after the options array is gone, so it captures a copy of the
            // value.
            const AppLanguage v = value;
            connect(b, &QAbstractButton::clicked, this, [&state, v] { state.setLanguage(v); });
            row->addWidget(b);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(at(ui::Theme::bg(), 0.5));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
    void resizeEvent(QResizeEvent*) override {
        // A widget's mask clips its children too, which rounds the outer corners of the segments.
        // It is made of whole pixels and fits one size, so it is computed again on every resize.
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        setMask(QRegion(clip.toFillPolygon().toPolygon()));
    }
};

// Makes a switch without a parent; the caller places it and gives it the object name under which a
// rebuild finds its knob again.
ui::ThemedSwitch* settingsSwitch(bool on, std::function<void(bool)> write) {
    auto* s = new ui::ThemedSwitch;
    s->setControlSize(ui::ThemedSwitch::Size::small);
    s->setTint(ui::Theme::purple());
    // Set before the signal is connected, so that showing the current value does not write it
    // back.
    s->setChecked(on);
    QObject::connect(s, &QAbstractButton::toggled, s,
                     [write = std::move(write)](bool v) { write(v); });
    return s;
}

// A key cap: the key's name centred by its drawn ink (a bracket and a letter sit at different
// heights in a line of text), on a raised rounded face.
class KeyCap final : public QWidget {
public:
    KeyCap(QString name, bool dim, QWidget* parent)
        : QWidget(parent), name_(std::move(name)), dim_(dim) {
        setObjectName(QStringLiteral("keycap:") + name_);
        UiScale::bind(this, [this](double s) {
            // A cap is at least 48 wide and otherwise the name plus 20. At scale 1 a name 20 wide
            // gives 48, one 60 wide gives 80.
            const int w = std::max(static_cast<int>(std::lround(48 * s)),
                                   QFontMetrics(font15()).horizontalAdvance(name_) +
                                       static_cast<int>(std::lround(20 * s)));
            setFixedSize(w, static_cast<int>(std::lround(46 * s)));
        });
    }
    const QString& name() const { return name_; }
    bool dim() const { return dim_; }
    // Where the ink of the key's name lies inside the cap's face (tests check it is centred).
    QRectF inkRect() const { return inkPath().boundingRect(); }
    // The face is shorter than the widget to leave room for the shadow below it. At scale 1 a cap
    // 46 high has its face from 0.5 to 43.5, and the shadow, moved down by 2, ends at 45.5.
    QRectF faceRect() const {
        const double s = UiScale::of(this);
        return QRectF(s / 2, s / 2, width() - s, height() - 3 * s);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF face = faceRect();
        const double s = UiScale::of(this);
        const double radius = 8 * s;
        p.setPen(Qt::NoPen);
        // The shadow is painted first, so the face covers all of it but the strip at the bottom.
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.55f));
        p.drawRoundedRect(face.translated(0, 2 * s), radius, radius);
        QLinearGradient g(face.topLeft(), face.bottomLeft());
        g.setColorAt(0, white(dim_ ? 0.05 : 0.10));
        g.setColorAt(1, white(dim_ ? 0.02 : 0.04));
        // Opaque base first so the lower edge does not show through the translucent face.
        p.setBrush(ui::Theme::card());
        p.drawRoundedRect(face, radius, radius);
        p.setBrush(g);
        p.setPen(QPen(white(dim_ ? 0.08 : 0.16), s));
        p.drawRoundedRect(face, radius, radius);
        // The name is filled as a path, not drawn as text, so what is painted is exactly the shape
        // that was measured for centring.
        p.fillPath(inkPath(), dim_ ? ui::Theme::textDim() : ui::Theme::gold());
    }

private:
    QFont font15() const { return ui::scaledSystemFont(this, 15, QFont::DemiBold); }
    // Lays the name out at the origin, measures its ink and moves the ink's centre onto the
    // face's. If the ink is centred at (10, -6) and the face at (24, 22), the path moves by (14,
    // 28).
    QPainterPath inkPath() const {
        QPainterPath path;
        path.addText(0, 0, font15(), name_);
        const QRectF ink = path.boundingRect();
        const QPointF centre = faceRect().center();
        return path.translated(centre - ink.center());
    }

    QString name_;
    bool dim_;
};

// Where each named switch's knob stands in `content`.
std::map<QString, double> knobPositions(const QWidget* content) {
    // Empty when there is no content yet, as on the first build. The search goes through all
    // levels; should two switches share a name, the one found last counts.
    std::map<QString, double> out;
    if (content) {
        for (const auto* sw : content->findChildren<ui::ThemedSwitch*>()) {
            out[sw->objectName()] = sw->knobPosition();
        }
    }
    return out;
}

}  // namespace

// Sets the two link fields only; whatever else SettingsServices holds keeps its default.
SettingsServices linkServices(QString webBaseUrl, UrlOpener openUrl) {
    SettingsServices s;
    s.webBaseUrl = std::move(webBaseUrl);
    s.openUrl = std::move(openUrl);
    return s;
}

SettingsView::SettingsView(AppState& state, SettingsServices services, QWidget* parent)
    : QWidget(parent), state_(state), services_(std::move(services)) {
    setObjectName(QStringLiteral("settingsView"));
    // The width is the sum of the sidebar's 236, the rule's 1 and the page area's 560.
    UiScale::bindFixedSize(this, QSizeF(797, 600));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // A page shows a state value as it was at the last build, so a value newly shown needs its
    // change signal in this list. The list is deduced as one type, so all its signals must have
    // the same signature.
    for (auto signal :
         {&AppState::languageChanged, &AppState::settingsPageChanged, &AppState::pinOnTopChanged,
          &AppState::autoStartEnabledChanged, &AppState::monitorEnabledChanged,
          &AppState::guideDialogEnabledChanged, &AppState::launchReminderSuppressedChanged,
          &AppState::hotkeysEnabledChanged, &AppState::hotkeyFailuresChanged,
          &AppState::requestedRemoteTabChanged, &AppState::remotePhaseChanged}) {
        connect(&state_, signal, this, &SettingsView::scheduleRebuild);
    }
    // Each row's hovered and selected looks, and each tab's selected look, start where they are.
    for (const SidebarRow& r : sidebarRows(state_.language())) {
        RowLooks looks{new ui::EasedProgress(this, kSidebarRowAnimation),
                       new ui::EasedProgress(this, kSidebarRowAnimation)};
        // The progress outlives every sidebar, so it repaints whichever one is current. The check
        // covers the time before the first one is built.
        for (ui::EasedProgress* progress : {looks.selected, looks.hovered}) {
            connect(progress, &ui::EasedProgress::changed, this, [this] {
                if (sidebar_) sidebar_->update();
            });
        }
        rows_.emplace(sidebarRowKey(r), looks);
    }
    for (GeneralTab t : generalTabs()) {
        auto* progress = new ui::EasedProgress(this, kGeneralTabAnimation);
        connect(progress, &ui::EasedProgress::changed, this, [this] {
            if (tabBar_) tabBar_->update();
        });
        tabs_.emplace(t, progress);
    }
    // This runs within the page change itself, so the selection starts to ease before the deferred
    // rebuild replaces the rows.
    connect(&state_, &AppState::settingsPageChanged, this, [this] { refreshRowLooks(true); });
    // The looks jump to their starting values before anything is built, so nothing fades in on
    // opening. The first build is called directly, so the view has its content when the
    // constructor returns.
    refreshRowLooks(false);
    selectTab(tab_, false);
    rebuild();
}

SettingsView::SettingsView(AppState& state, QString webBaseUrl, UrlOpener openUrl, QWidget* parent)
    : SettingsView(state, linkServices(std::move(webBaseUrl), std::move(openUrl)), parent) {}

void SettingsView::setGeneralTab(GeneralTab tab) {
    // Inside an animation (a click on a tab) the tabs' looks and the tab's content change with it.
    tabChange_ = ui::currentAnimation();
    // Outside an animation tabChange_ is empty: the looks jump, and the rebuild swaps the content
    // without a fade.
    selectTab(tab, tabChange_.has_value());
    scheduleRebuild();
}

void SettingsView::selectTab(GeneralTab tab, bool animated) {
    tab_ = tab;
    // The comparison serves as the number: 1 for the chosen tab, 0 for the others.
    for (auto& [t, progress] : tabs_) {
        if (animated) {
            progress->setTarget(t == tab);
        } else {
            progress->jumpTo(t == tab);
        }
    }
}

double SettingsView::tabSelected(GeneralTab tab) const {
    const auto it = tabs_.find(tab);
    return it == tabs_.end() ? 0.0 : it->second->value();
}

double SettingsView::rowSelected(const QString& key) const {
    // An unknown key counts as not selected instead of being an error, so a button can paint
    // whatever the map holds.
    const auto it = rows_.find(key);
    return it == rows_.end() ? 0.0 : it->second.selected->value();
}

double SettingsView::rowHovered(const QString& key) const {
    const auto it = rows_.find(key);
    return it == rows_.end() ? 0.0 : it->second.hovered->value();
}

// Brings every row's two progresses in line with the shown page and the hovered title. The rows
// are listed in the current language because the hover is matched by title, while the progresses
// are found by key.
void SettingsView::refreshRowLooks(bool animated) {
    const AppState::SettingsPage shown = state_.settingsPage();
    for (const SidebarRow& r : sidebarRows(state_.language())) {
        const auto it = rows_.find(sidebarRowKey(r));
        if (it == rows_.end()) continue;
        // A link row has no page and so does not count as selected.
        const bool selected = r.page && *r.page == shown;
        const bool hovered = hovered_ == r.title;
        if (animated) {
            it->second.selected->setTarget(selected);
            it->second.hovered->setTarget(hovered);
        } else {
            it->second.selected->jumpTo(selected);
            it->second.hovered->jumpTo(hovered);
        }
    }
}

void SettingsView::rowEntered(const QString& title) {
    // One title stands for the whole sidebar's hover, so refreshing all rows eases the entered row
    // in and the others out in one step.
    hovered_ = afterEnter(hovered_, title);
    refreshRowLooks(true);
}

void SettingsView::rowLeft(const QString& title) {
    hovered_ = afterLeave(hovered_, title);
    refreshRowLooks(true);
}

void SettingsView::confirmWeb(const QString& name, const QString& path) {
    // The continuation needs nothing of this view, which may be gone by the time it runs.
    WebConfirmWindow::show(
        state_, name,
        [opener = services_.openUrl, url = menu::webPageUrl(services_.webBaseUrl, path)] {
            // The address was put together when the question was asked, not now. An empty address
            // or an unset opener makes the confirmation do nothing.
            if (!url.isEmpty() && opener) opener(url);
        },
        this);
}

void SettingsView::scheduleRebuild() {
    // Several changes in one event lead to one rebuild: the first starts the timer and the rest
    // find the flag set.
    if (rebuildPending_) return;
    rebuildPending_ = true;
    // After the current event: the control that changed the state may still be in its handler.
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

void SettingsView::rebuild() {
    // Cleared first, so a change signalled during the build asks for another pass instead of being
    // lost.
    rebuildPending_ = false;
    const AppState::SettingsPage shown = state_.settingsPage();
    // A rebuild for the same page keeps both objects, and with them the working values the page
    // had.
    if (valuesPage_ != shown) {
        // A page shown anew starts with its working values afresh; answers still on their way
        // for the old values find them gone.
        valuesPage_ = shown;
        about_ = std::make_shared<AboutPageState>();
        report_ = std::make_shared<ReportPageState>();
    }
    // A pending request for the Remote Screen tab is honoured by the General page only.
    if (shown == AppState::SettingsPage::general && state_.requestedRemoteTab()) {
        // The request is cleared as it is honoured, so it counts once; made while another page is
        // shown, it waits until General appears. The tab must be settled before the content is
        // built, since buildGeneral reads it. Dropping tabChange_ makes this switch a plain swap.
        state_.setRequestedRemoteTab(false);
        selectTab(GeneralTab::remote, false);
        tabChange_.reset();
    }
    // A tab clicked: the old tab's content fades out as the new one fades in.
    const std::optional<ui::Animation> tabChange = std::exchange(tabChange_, std::nullopt);
    // The old tab's content has to be handed to the removal animation while it is still in place,
    // before its card is hidden below.
    if (tabChange && tabContent_) {
        ui::withAnimation(
            *tabChange, [this] { ui::animateRemoval(tabContent_, ui::Transition::opacity, this); });
    }
    // Only buildGeneral sets this again, so on the other pages it stays null and the fade-in
    // further down is skipped.
    tabContent_ = nullptr;
    // The field being typed in keeps the keyboard across the rebuild.
    QString focused;
    // The field is remembered by its object name because the widget itself is about to go; one
    // without a name does not get the focus back.
    if (QWidget* f = QApplication::focusWidget(); f && content_ && content_->isAncestorOf(f)) {
        focused = f->objectName();
    }
    // Read before the old content hides, which settles its switches.
    const std::map<QString, double> knobs = knobPositions(content_);
    // Hidden at once, so that the old card takes no room in the layout beside the new one; its
    // deletion waits for the event loop.
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    auto* card = new Card(this, 16, at(ui::Theme::card(), 0.5));
    card->setObjectName(QStringLiteral("settingsContent"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QWidget* sidebar = buildSidebar();
    // The builders return widgets without a parent; from here the card owns the sidebar and takes
    // it along when it is deleted.
    sidebar->setParent(card);
    UiScale::bindFixedSize(sidebar, QSizeF(236, 600));
    row->addWidget(sidebar);
    auto* rule = new QWidget(card);
    UiScale::bindFixedSize(rule, QSizeF(1, 600));
    rule->setAutoFillBackground(true);
    QPalette pal = rule->palette();
    pal.setColor(QPalette::Window, cardBorder());
    rule->setPalette(pal);
    row->addWidget(rule);
    auto* scroll = new QScrollArea(card);
    scroll->setObjectName(QStringLiteral("settingsPageArea"));
    // The rest of the view's width (560 points): its own rounded width came to a pixel more than
    // that at some scales (the view at 0.96 cut its page area by one column).
    UiScale::bindFixedHeight(scroll, 600);
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    scroll->setFrameShape(QFrame::NoFrame);
    // Both bars are hidden, but a page taller than the area still scrolls with the wheel.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page takes the width of the viewport, which gives the stretches in buildPage room to
    // centre its body.
    scroll->setWidgetResizable(true);
    // The card shows through the page area.
    QPalette clear = scroll->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    scroll->setPalette(clear);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    QWidget* page = buildPage();
    // QScrollArea::setWidget switches the page's background fill on, so it is the transparent
    // Window colour that keeps the page clear.
    page->setPalette(clear);
    page->setAutoFillBackground(false);
    scroll->setWidget(page);
    row->addWidget(scroll);
    layout()->addWidget(card);
    content_ = card;
    // Its pieces were built apart and took their sizes before they were placed in the view.
    UiScale::reapply(card);
    card->show();
    // A switch rebuilt for a change it shows slides on from where its predecessor stood: the
    // click that changed the state keeps its animation across the rebuild it causes.
    for (auto* sw : card->findChildren<ui::ThemedSwitch*>()) {
        // A switch whose name was not in the old content, as after a change of page, simply starts
        // where its value puts it.
        if (const auto it = knobs.find(sw->objectName()); it != knobs.end()) {
            sw->takeUpKnob(it->second);
        }
    }
    // Hidden first, so that the fade-in starts from nothing while the old content fades out under
    // the same animation.
    if (tabChange && tabContent_) {
        tabContent_->hide();
        ui::withAnimation(*tabChange, [this] {
            ui::setVisibleAnimated(tabContent_, true, ui::Transition::opacity, this);
        });
    }
    // Runs after the card is shown. A new editor has its cursor at the start of the text, so it is
    // moved to the end for typing to go on there.
    if (!focused.isEmpty()) {
        if (auto* f = card->findChild<QWidget*>(focused)) {
            f->setFocus();
            if (auto* editor = qobject_cast<QPlainTextEdit*>(f))
                editor->moveCursor(QTextCursor::End);
        }
    }
}

QWidget* SettingsView::buildSidebar() {
    const AppLanguage l = state_.language();
    auto* side = new QWidget;
    side->setObjectName(QStringLiteral("settingsSidebar"));
    side->setAutoFillBackground(true);
    QPalette pal = side->palette();
    pal.setColor(QPalette::Window, white(0.03));
    side->setPalette(pal);
    auto* col = new QVBoxLayout(side);
    UiScale::bindMargins(side, col, QMarginsF(14, 14, 14, 14));
    UiScale::bindSpacing(side, col, 4);
    auto* back = new BackButton(backTitle(l), side);
    // The change is made inside the animation, so whatever reacts to it can pick that animation up
    // as the current one.
    connect(back, &QAbstractButton::clicked, this, [this] {
        ui::withAnimation(panel::kSettingsSwitchAnimation,
                          [this] { state_.setShowSettings(false); });
    });
    col->addWidget(back, 0, Qt::AlignLeft);
    UiScale::addSpacing(side, col, 8);
    auto* divider = new QWidget(side);
    UiScale::bindFixedHeight(divider, 1);
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, cardBorder());
    divider->setPalette(dp);
    col->addWidget(divider);
    UiScale::addSpacing(side, col, 8);
    auto* title = plainLabel(settingsTitle(l), ui::styleFont(ui::TextStyle::title3, QFont::Bold),
                             Qt::white, side);
    title->setObjectName(QStringLiteral("settingsTitle"));
    col->addWidget(title);
    UiScale::addSpacing(side, col, 8);
    for (const SidebarRow& r : sidebarRows(l)) {
        // The view is passed for the looks and the hover calls; the next line moves the button
        // under the sidebar, so that it is deleted with it.
        auto* b = new SidebarRowButton(r, this);
        b->setParent(side);
        // A row with a page switches to it within the view; a row without one asks before opening
        // its web page. The values are copied because the list of rows ends with this loop.
        if (r.page) {
            const AppState::SettingsPage page = *r.page;
            connect(b, &QAbstractButton::clicked, this,
                    [this, page] { state_.setSettingsPage(page); });
        } else {
            const QString name = r.linkName;
            const QString path = r.path;
            connect(b, &QAbstractButton::clicked, this,
                    [this, name, path] { confirmWeb(name, path); });
        }
        col->addWidget(b);
    }
    // Takes up the height left over, so the rows stay together at the top.
    col->addStretch(1);
    sidebar_ = side;
    return side;
}

QWidget* SettingsView::buildPage() {
    const AppLanguage l = state_.language();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("settingsPage"));
    auto* col = new QVBoxLayout(page);
    UiScale::bindMargins(page, col, QMarginsF(28, 26, 28, 26));
    UiScale::bindSpacing(page, col, 18);
    const AppState::SettingsPage shown = state_.settingsPage();
    auto* header = plainLabel(pageTitle(shown, l),
                              ui::styleFont(ui::TextStyle::title2, QFont::Bold), Qt::white, page);
    header->setObjectName(QStringLiteral("settingsPageHeader"));
    header->setAlignment(Qt::AlignHCenter);
    col->addWidget(header);
    // The body is used right after the switch without a check, so every page needs a case that
    // sets it.
    QWidget* body = nullptr;
    switch (shown) {
        case AppState::SettingsPage::general:
            body = buildGeneral();
            break;
        case AppState::SettingsPage::about:
            body = buildAbout();
            break;
        case AppState::SettingsPage::report:
            body = buildReport();
            break;
    }
    body->setParent(page);
    // Centred by stretches, not by an alignment flag: an aligned item gets its size hint's
    // height, which cuts off subtitles that wrap.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(body);
    centred->addStretch(1);
    col->addLayout(centred);
    col->addStretch(1);
    return page;
}

QWidget* SettingsView::buildGeneral() {
    const AppLanguage l = state_.language();
    auto* general = new QWidget;
    auto* g = new QVBoxLayout(general);
    g->setContentsMargins(0, 0, 0, 0);
    UiScale::bindSpacing(general, g, 12);
    auto* bar = new Card(general);
    bar->setObjectName(QStringLiteral("generalTabBar"));
    auto* tabs = new QHBoxLayout(bar);
    UiScale::bindMargins(bar, tabs, QMarginsF(4, 4, 4, 4));
    UiScale::bindSpacing(bar, tabs, 4);
    for (GeneralTab t : generalTabs()) {
        auto* b = new TabButton(generalTabTitle(t, l), t, this, bar);
        // Indexed by the tab's number, so the names must stand in the order of the enumerators,
        // counted from 0. They do not depend on the language, unlike the titles.
        static const char* const kNames[] = {"tab:app", "tab:shortcuts", "tab:remote"};
        b->setObjectName(QString::fromLatin1(kNames[static_cast<int>(t)]));
        // setGeneralTab asks for the current animation, and this wrapper is what provides it: a
        // click fades, a direct call does not.
        connect(b, &QAbstractButton::clicked, this, [this, t] {
            ui::withAnimation(kGeneralTabAnimation, [this, t] { setGeneralTab(t); });
        });
        tabs->addWidget(b);
    }
    g->addWidget(bar);
    tabBar_ = bar;
    // The tab is read once here; anything but the first two builds the remote devices.
    QWidget* content = tab_ == GeneralTab::app         ? buildAppSettings()
                       : tab_ == GeneralTab::shortcuts ? buildShortcuts()
                                                       : buildRemoteDevices();
    content->setParent(general);
    g->addWidget(content);
    // Kept so that the next rebuild can fade this content out, and this one can fade it in.
    tabContent_ = content;
    // The page area's 560 less margins of 28 at each side leaves 504, so a width of 420 has 42
    // free on either side.
    UiScale::bindFixedWidth(general, 420);
    return general;
}

QWidget* SettingsView::buildAppSettings() {
    const AppLanguage l = state_.language();
    auto* card = tabCard(QStringLiteral("appSettingsGroup"));
    // The cast is unchecked: tabCard must give its card a QVBoxLayout.
    auto* col = static_cast<QVBoxLayout*>(card->layout());
    bool first = true;
    for (const AppSettingRow& r : appSettingRows(l)) {
        // The divider goes before every row but the first, so none ends up at the card's edge.
        if (!first) col->addWidget(groupDivider(card));
        first = false;
        QWidget* trailing;
        if (r.setting == AppSetting::language) {
            trailing = new LanguageSwitcher(state_, nullptr);
        } else {
            const AppSetting setting = r.setting;
            // The switch shows the value read now and writes through setSwitch; both take the same
            // setting, so the row reads and writes the same value.
            trailing = settingsSwitch(switchValue(state_, setting),
                                      [this, setting](bool on) { setSwitch(state_, setting, on); });
            // Named by the setting's number, which is the same in both languages, so a knob can be
            // matched across a change of language.
            trailing->setObjectName(QStringLiteral("switch:") +
                                    QString::number(static_cast<int>(setting)));
        }
        col->addWidget(settingRow(r.symbol, r.tint, r.title, r.subtitle, trailing, card));
    }
    return card;
}

QWidget* SettingsView::buildShortcuts() {
    const AppLanguage l = state_.language();
    auto* card = tabCard(QStringLiteral("shortcutsGroup"));
    auto* col = static_cast<QVBoxLayout*>(card->layout());
    auto* sw =
        settingsSwitch(state_.hotkeysEnabled(), [this](bool on) { state_.setHotkeysEnabled(on); });
    sw->setObjectName(QStringLiteral("switch:hotkeys"));
    col->addWidget(settingRow(QStringLiteral("keyboard"), ui::Theme::accentBlue(),
                              shortcutsTitle(l), shortcutsSubtitle(l), sw, card));
    // Each action gets a row below the main switch whether or not shortcuts are on; the look
    // decides if it is dimmed or carries a warning.
    for (const auto& [action, raw] : kHotkeyActions) {
        col->addWidget(groupDivider(card));
        const HotkeyRowLook look =
            hotkeyRowLook(action, state_.hotkeysEnabled(), state_.hotkeyFailures());
        auto* row = new QWidget(card);
        row->setObjectName(QStringLiteral("hotkeyRow:") +
                           QString::fromUtf8(raw.data(), static_cast<int>(raw.size())));
        auto* v = new QVBoxLayout(row);
        UiScale::bindMargins(row, v, QMarginsF(46, 9, 12, 9));
        UiScale::bindSpacing(row, v, 5);
        auto* title = plainLabel(hotkeyTitle(action, l), ui::styleFont(ui::TextStyle::callout),
                                 white(look.dim ? 0.45 : 0.92), row);
        title->setObjectName(QStringLiteral("hotkeyTitle"));
        v->addWidget(title);
        if (look.warning) {
            auto* warn = plainLabel(hotkeyWarning(l), ui::styleFont(ui::TextStyle::caption2),
                                    QColor::fromRgbF(0.95f, 0.45f, 0.45f), row);
            warn->setObjectName(QStringLiteral("hotkeyWarning"));
            warn->setWordWrap(true);
            v->addWidget(warn);
        }
        auto* caps = new QHBoxLayout;
        UiScale::bindSpacing(row, caps, 6);
        UiScale::bindMargins(row, caps, QMarginsF(0, 2, 0, 0));
        bool firstCap = true;
        for (const QString& name : hotkeyCaps(action)) {
            // A plus goes before each cap but the first, so three caps have two between them.
            if (!firstCap) {
                caps->addWidget(plainLabel(QStringLiteral("+"), ui::systemFont(13, QFont::DemiBold),
                                           look.dim ? ui::Theme::textDim() : white(0.55), row));
            }
            firstCap = false;
            caps->addWidget(new KeyCap(name, look.dim, row));
        }
        // Pushes the caps to the left instead of spreading them over the row.
        caps->addStretch(1);
        v->addLayout(caps);
        col->addWidget(row);
    }
    return card;
}

// The factory may be called more than once: its captured services are const inside the lambda, so
// each view gets a copy. The context's state is passed by reference and must outlive the view.
panel::PanelCards::Factory settingsViewFactory(SettingsServices services) {
    return [services = std::move(services)](panel::PanelContext& context,
                                            QWidget* parent) -> QWidget* {
        return new SettingsView(context.state(), services, parent);
    };
}

panel::PanelCards::Factory settingsViewFactory(QString webBaseUrl, UrlOpener openUrl) {
    return settingsViewFactory(linkServices(std::move(webBaseUrl), std::move(openUrl)));
}

}  // namespace ovistra::settings
