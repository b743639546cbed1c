#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "services/BackendTypes.h"
#include "services/ReportLog.h"
#include "ui/panel/PanelCards.h"
#include "ui/settings/SettingsModel.h"
#include "ui/settings/SettingsPagesModel.h"

class QVBoxLayout;

namespace ovistra::ui {
class EasedProgress;
}

namespace ovistra {
class BackendClient;
namespace platform {
class FileManager;
}
}  // namespace ovistra

namespace ovistra::settings {

// Opens a web page in the desktop's default browser.
using UrlOpener = std::function<void(const QUrl&)>;

// What the settings pages reach outside the state object. Empty members fall back to the
// application's own (noted per member).
struct SettingsServices {
    QString webBaseUrl;
    UrlOpener openUrl;
    // The About page's picture; none: the header starts with the product name.
    std::optional<QPixmap> logo;
    // The backend of the update check and the report; BackendClient::shared() when null.
    BackendClient* backend = nullptr;
    // Opens the update window for a newer version; UpdateWindow::show when empty.
    std::function<void(AppState&, const QString& version, std::optional<AppUpdatePayload>)>
        showUpdate;
    // Shows the log file; none: the "Show log file" button is left out.
    std::shared_ptr<platform::FileManager> fileManager;
    // The report's log attachment; ReportLog::attachment when empty.
    std::function<std::optional<QByteArray>(const ReportLog::Scrub&)> logAttachment;
    // The log file shown by "Show log file"; AppLog::fileURL() when empty.
    std::filesystem::path logFile;
    // The home folder the attachment hides; the user's when empty.
    QString home;
    // The computer's names and the login name the attachment hides; this computer's and this
    // user's when empty.
    QStringList computerNames;
    QString userName;
};

// Only the website links; everything else the application's own.
SettingsServices linkServices(QString webBaseUrl, UrlOpener openUrl);

// The working values of the About page while it is shown.
struct AboutPageState {
    bool checking = false;
    std::optional<QString> status;
};

// The working values of the problem report page while it is shown.
struct ReportPageState {
    QString email;
    QString message;
    bool attachLog = true;
    bool sending = false;
    std::optional<ReportResult> result;
};

// The settings screen inside the main window, in place of the panel's knobs: a sidebar (Back,
// the title, the page and link rows) and the page area. A new view per opening: its tab, hovered
// row and page working values start afresh; the page is AppState's and survives.
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    SettingsView(AppState& state, SettingsServices services, QWidget* parent = nullptr);
    SettingsView(AppState& state, QString webBaseUrl, UrlOpener openUrl, QWidget* parent = nullptr);

    GeneralTab generalTab() const { return tab_; }
    void setGeneralTab(GeneralTab tab);
    const std::optional<QString>& hoveredRow() const { return hovered_; }
    // The looks of the sidebar rows (by sidebarRowKey) and of the tabs, 0...1 along their
    // animations; they outlive the widgets the view rebuilds.
    double rowSelected(const QString& key) const;
    double rowHovered(const QString& key) const;
    double tabSelected(GeneralTab tab) const;
    void rowEntered(const QString& title);
    void rowLeft(const QString& title);
    // The link row's action: the confirmation, then the page under the website.
    void confirmWeb(const QString& name, const QString& path);
    AppState& state() const { return state_; }

    // The pages' actions.
    void removePhone(const QString& id);
    void checkForUpdate();
    void submitReport();
    void showLogFile();
    const AboutPageState& aboutState() const { return *about_; }
    const ReportPageState& reportState() const { return *report_; }
    // Builds the view anew after the current event (an answer changed a page's values).
    void refresh();

private:
    struct RowLooks {
        ui::EasedProgress* selected;
        ui::EasedProgress* hovered;
    };
    void selectTab(GeneralTab tab, bool animated);
    void refreshRowLooks(bool animated);
    void scheduleRebuild();
    void rebuild();
    QWidget* buildSidebar();
    QWidget* buildPage();
    QWidget* buildGeneral();
    QWidget* buildAppSettings();
    QWidget* buildShortcuts();
    QWidget* buildRemoteDevices();
    QWidget* buildAbout();
    QWidget* buildReport();
    void refreshSendButton();
    BackendClient& backend() const;
    ReportLog::Scrub logScrub() const;

    AppState& state_;
    SettingsServices services_;
    GeneralTab tab_ = GeneralTab::app;
    std::optional<QString> hovered_;
    std::map<QString, RowLooks> rows_;
    std::map<GeneralTab, ui::EasedProgress*> tabs_;
    // The animation of a tab switch waiting for the rebuild that shows the new tab.
    std::optional<ui::Animation> tabChange_;
    QPointer<QWidget> content_;
    QPointer<QWidget> sidebar_;
    QPointer<QWidget> tabBar_;
    QPointer<QWidget> tabContent_;
    bool rebuildPending_ = false;
    // The page the working values below belong to; another page shown starts them afresh.
    std::optional<AppState::SettingsPage> valuesPage_;
    // Shared with the answers on their way, which drop their result once the page let go of it.
    std::shared_ptr<AboutPageState> about_ = std::make_shared<AboutPageState>();
    std::shared_ptr<ReportPageState> report_ = std::make_shared<ReportPageState>();
};

// The panel's settings view factory.
panel::PanelCards::Factory settingsViewFactory(SettingsServices services);
panel::PanelCards::Factory settingsViewFactory(QString webBaseUrl, UrlOpener openUrl);

}  // namespace ovistra::settings
