#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "ui/panel/PanelCards.h"
#include "ui/settings/SettingsModel.h"

class QVBoxLayout;

namespace ovistra::settings {

// Opens a web page in the desktop's default browser.
using UrlOpener = std::function<void(const QUrl&)>;

// The settings screen inside the main window, in place of the panel's knobs: a sidebar (Back,
// the title, the page and link rows) and the page area. A new view per opening: its tab and
// hovered row start afresh; the page is AppState's and survives.
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    SettingsView(AppState& state, QString webBaseUrl, UrlOpener openUrl, QWidget* parent = nullptr);

    GeneralTab generalTab() const { return tab_; }
    void setGeneralTab(GeneralTab tab);
    const std::optional<QString>& hoveredRow() const { return hovered_; }
    void rowEntered(const QString& title);
    void rowLeft(const QString& title);
    // The link row's action: the confirmation, then the page under the website.
    void confirmWeb(const QString& name, const QString& path);
    AppState& state() const { return state_; }

private:
    void scheduleRebuild();
    void rebuild();
    QWidget* buildSidebar();
    QWidget* buildPage();
    QWidget* buildAppSettings();
    QWidget* buildShortcuts();

    AppState& state_;
    QString webBaseUrl_;
    UrlOpener openUrl_;
    GeneralTab tab_ = GeneralTab::app;
    std::optional<QString> hovered_;
    QPointer<QWidget> content_;
    bool rebuildPending_ = false;
};

// The panel's settings view factory.
panel::PanelCards::Factory settingsViewFactory(QString webBaseUrl, UrlOpener openUrl);

}  // namespace ovistra::settings
