#pragma once

#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>

#include "ui/kit/Binding.h"

class QWidget;

namespace ovistra::ui {

// The tip of a compact-sidebar icon. In the horizontal sidebar there is no tooltip: while the
// pointer is over the icon, `hovered` holds its text (the sidebar shows it in a strip); leaving
// clears it only if no other icon has taken it over meanwhile. In the vertical sidebar the icon
// gets a tooltip and `hovered` is left alone. Lives as long as its content.
class SidebarTip final : public QObject {
    Q_OBJECT
public:
    SidebarTip(QWidget* content, QString text, bool horizontal,
               Binding<std::optional<QString>> hovered);

    void setText(QString text);
    void setHorizontal(bool horizontal);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyToolTip();

    QPointer<QWidget> content_;
    QString text_;
    bool horizontal_;
    Binding<std::optional<QString>> hovered_;
};

// Writes a control's guide topic id when the pointer enters it while the guide is active and
// the id is not empty. Leaving writes nothing: the topic stays on the last control hovered.
class GuideHoverModifier final : public QObject {
    Q_OBJECT
public:
    GuideHoverModifier(QWidget* content, QString id, bool active,
                       Binding<std::optional<QString>> topic);

    void setActive(bool active) { active_ = active; }
    const QString& id() const { return id_; }
    QWidget* content() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> content_;
    QString id_;
    bool active_;
    Binding<std::optional<QString>> topic_;
};

// Tooltips. Every tooltip text is shown as plain text (outside text such as a display name
// must never be read as markup).
class ConditionalHelp {
public:
    ConditionalHelp() = delete;

    // The tooltip `text` when `show` is true and `text` is not empty; otherwise none.
    static void apply(QWidget* content, const QString& text, bool show);
    // Sets a plain-text tooltip (an empty text removes it).
    static void setPlainToolTip(QWidget* w, const QString& text);
    // The tooltip text as the widget holds it: text that Qt would take for markup is escaped.
    static QString plainToolTip(const QString& text);
};

}  // namespace ovistra::ui
