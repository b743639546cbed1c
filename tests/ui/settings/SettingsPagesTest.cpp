// The settings view's paired smartphones tab, About page and problem report page, clicked
// through on the real view; the backend is a local HTTPS server in the test.

#include <gtest/gtest.h>

#include <filesystem>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSysInfo>
#include <QTest>

#include "common/LogFile.h"
#include "displays/DisplayManager.h"
#include "engine/RenderLoop.h"
#include "fakes/FakeFileManager.h"
#include "remote/RemoteHostInfo.h"
#include "services/BackendClient.h"
#include "services/TestHttpsServer.h"
#include "session/AppStateServices.h"
#include "session/RemoteHost.h"
#include "support/Gunzip.h"
#include "support/TestSupport.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/CardTestSupport.h"
#include "ui/panel/ControlPanelView.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/settings/TestPhones.h"

namespace ovistra::settings {
namespace {

using test::HttpRequest;
using test::HttpResponse;

// The host as the tab sees it: a stored list, and which phone is connected.
class PhonesHost final : public RemoteHost {
public:
    // The streaming, listening and pairing calls do nothing or answer with an empty value. What
    // matters to the tests below is the device list, the connected name and the record of
    // revocations.
    std::optional<GlassesSize> glassesSize() override { return std::nullopt; }
    QString connectedDeviceDesc() override { return connected; }
    void setInputTarget(std::optional<std::uint32_t>) override {}
    void beginStreaming(int, int, int, std::int64_t) override {}
    void endStreaming(std::optional<QString>) override {}
    std::shared_ptr<RenderLoop::RemoteTarget> renderTarget() override { return nullptr; }
    void startListening() override {}
    void stopListening() override {}
    void shutdown(std::chrono::milliseconds) override {}
    PairingCode newPairingToken() override { return {}; }
    QString currentPIN() override { return {}; }
    std::optional<std::uint64_t> livePairingGeneration() override { return std::nullopt; }
    void pairingWindowClosed(std::uint64_t) override {}
    void confirmPairing(bool) override {}
    // Records what happened in order. Revoking the connected phone leaves two entries, first
    // "BBBB-0002 (disconnected)" and then "BBBB-0002", while another phone leaves just its id.
    void revoke(const QString& id) override {
        for (const RemoteDevice& d : devices) {
            if (d.id == id && d.name == connected) {
                revoked.push_back(id + " (disconnected)");
                connected.clear();
            }
        }
        // Erased after the loop, since removing an element from a vector while a range-for walks
        // it would invalidate the loop's iterators.
        std::erase_if(devices, [&](const RemoteDevice& d) { return d.id == id; });
        revoked.push_back(id);
    }
    std::vector<RemoteDevice> pairedDevices() override { return devices; }
    std::uint16_t port() override { return 0; }
    QStringList localIPv4s() override { return {}; }

    // Public so that the tests can set the devices and the connection, then read the revocations
    // directly.
    std::vector<RemoteDevice> devices;
    QString connected;
    QStringList revoked;
};

using test::gunzip;
using test::phone;

HttpResponse answer(int status, QByteArray body) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// Holds a real AppState on fake services and opens the real settings view on it. A test sets the
// fields it needs, calls open(), then clicks and reads widgets by object name. Values such as
// withLogo or computerNames must be set before open(), which copies them into the view's services.
struct SettingsPages : ::testing::Test {
    // Runs once for the suite. Turning animations off makes widgets reach their end state at once,
    // so clicks and pictures do not catch them halfway.
    static void SetUpTestSuite() {
        ui::loadBundledFonts();
        ui::installApplicationFont();
        ui::EasedProgress::setAnimationsEnabled(false);
    }

    SettingsPages() {
        auto services = std::make_unique<fakes::FakeDisplayServices>();
        panel::test::laptopAndGlasses(*services);
        AppStateServices s;
        s.clock = &clock;
        s.settings = &store;
        // Captures the local services by reference and moves them out. It may therefore run only
        // while this constructor is running, and just the first call receives the displays.
        s.makeDisplayManager = [&services, this] {
            return std::make_shared<DisplayManager>(std::move(services), clock,
                                                    [](std::string_view) {});
        };
        // State and fixture share one host, so a test can look at it after the view has acted on
        // it.
        s.makeRemoteHost = [this] { return host; };
        state = std::make_unique<AppState>(std::move(s));
        // Stored out of date order and with one name used twice, so the list has both sorting and
        // name endings to show: the newest is BBBB-0002, then CCCC-0003, then AAAA-0001.
        host->devices = {phone("AAAA-0001", "Pixel 8", "2025-01-05T12:00:00Z"),
                         phone("BBBB-0002", "Galaxy S24", "2025-03-02T12:00:00Z"),
                         phone("CCCC-0003", "Pixel 8", "2025-02-10T12:00:00Z")};
        host->connected = QStringLiteral("Galaxy S24");
    }
    ~SettingsPages() override {
        // The window goes first, taking the view with it. The work it leaves behind then runs
        // while the state and the clock still exist.
        window.reset();
        settle();
    }

    // The view with the backend on `server` (or on an address nobody listens on).
    void open(const QString& backendBase = QStringLiteral("https://127.0.0.1:9")) {
        BackendClient::Options o;
        o.baseURL = backendBase;
        // The local server's certificate comes from the tests' own authority, which the system
        // does not know. Without this entry the TLS connection would be refused.
        o.extraCaCertificates = {test::TestPki::shared().ca};
        o.osVersion = QStringLiteral("Linux Test 1");
        o.idleTimeout = idleTimeout;
        client = std::make_unique<BackendClient>(o);
        // The link opener does nothing, so no test starts a browser.
        SettingsServices services =
            linkServices(QStringLiteral("https://ovistra.test"), [](const QUrl&) {});
        services.backend = client.get();
        services.fileManager = files;
        services.logFile = "/home/alice/.local/state/Ovistra/ovistra.log";
        services.home = QStringLiteral("/home/alice");
        services.computerNames = computerNames;
        services.userName = userName;
        // Takes the place of reading the log file. It counts the calls and keeps the names to
        // hide, so tests can tell whether the log was asked for and with which names. An empty
        // logText means there is no attachment.
        services.logAttachment =
            [this](const ReportLog::Scrub& scrub) -> std::optional<QByteArray> {
            ++logReads;
            lastScrub = scrub;
            if (logText.empty()) return std::nullopt;
            const auto gz = gzipMember(ReportLog::scrub(logText, scrub));
            // The bytes are copied into the array, because gz ends with this call.
            return QByteArray(gz->data(), static_cast<qsizetype>(gz->size()));
        };
        // Notes the version instead of opening a window. It captures the fixture and not the view,
        // so it still works when the answer comes after the view is gone.
        services.showUpdate = [this](AppState&, const QString& version,
                                     std::optional<AppUpdatePayload>) { updateWindows << version; };
        if (withLogo) {
            // A plain coloured square is enough of a logo, as the tests look at its presence and
            // not at its picture.
            QPixmap logo(128, 128);
            logo.fill(QColor(200, 120, 255));
            services.logo = logo;
        }
        // When a test opens the view a second time, the earlier window is destroyed before the new
        // one is built.
        window.reset();
        view = new SettingsView(*state, std::move(services));
        window = panel::test::showOnPanel(view);
        settle();
    }
    // Brings the view to rest after an action: first its events and deletions, then the work
    // queued in the state. Tests read widgets only after this, since the view may replace them
    // when something changes.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            // processEvents does not deliver deletions requested at this level of the event loop,
            // so they are sent by hand. Otherwise has() could still find widgets that were already
            // replaced.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // Work that falls due can queue more work, hence the repeated rounds until the state's
        // chain is idle. The limit of 20 keeps a chain that never rests from hanging the test.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            clock.runDue();
            if (state->chainIdle()) break;
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Network answers arrive as events, so this keeps the event loop turning for up to 8 seconds
    // of real time. The condition is checked again after settling, and that last check is the
    // result.
    bool waitUntil(const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 8000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        settle();
        return done();
    }
    // Throws when the widget is missing, which GoogleTest reports as a failure of the test, so
    // callers can use the result without a null check. Buttons are the default type because they
    // are what click() presses.
    template <typename T = QAbstractButton>
    T* find(const QString& name) {
        T* w = view->findChild<T*>(name);
        if (!w) throw std::runtime_error("no widget " + name.toStdString());
        return w;
    }
    // Looks for the widget in the tree and not for its visibility, so a hidden widget still counts
    // as present.
    bool has(const QString& name) { return view->findChild<QWidget*>(name) != nullptr; }
    void click(const QString& name) {
        QTest::mouseClick(find(name), Qt::LeftButton);
        settle();
    }
    QString text(const QString& name) { return find<QLabel>(name)->text(); }
    // Several labels can share one object name, for instance the title of each row. Labels hidden
    // within the view are left out.
    QStringList texts(const QString& objectName) {
        QStringList out;
        for (QLabel* l : view->findChildren<QLabel*>(objectName))
            if (l->isVisibleTo(view)) out << l->text();
        return out;
    }
    // Saves a picture to the output folder for a person to look at; nothing is compared with it.
    void shot(const std::string& name) {
        settle();
        const auto dir = ovistra::test::outputDir() / "settings";
        std::filesystem::create_directories(dir);
        view->grab().toImage().save(QString::fromStdString((dir / (name + ".png")).string()));
    }
    // Replaces the whole text at once instead of sending keys. The name is tried as a one-line
    // field first, then as the message box, and find() throws if it is neither.
    void type(const QString& field, const QString& text) {
        if (auto* line = view->findChild<QLineEdit*>(field)) {
            line->setFocus();
            line->setText(text);
        } else {
            auto* edit = find<QPlainTextEdit>(field);
            edit->setFocus();
            edit->setPlainText(text);
        }
        settle();
    }

    // Members are destroyed in reverse order. The state keeps pointers to the clock and the store,
    // so both have to be declared before it.
    fakes::FakeClock clock;
    fakes::InMemorySettingsStore store;
    std::shared_ptr<PhonesHost> host = std::make_shared<PhonesHost>();
    std::shared_ptr<fakes::FakeFileManager> files = std::make_shared<fakes::FakeFileManager>();
    std::unique_ptr<AppState> state;
    std::chrono::milliseconds idleTimeout{5000};
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<QWidget> window;
    SettingsView* view = nullptr;
    std::string logText;
    int logReads = 0;
    // The names the report hides; empty: this computer's and this user's own.
    QStringList computerNames{QString::fromUtf8("Alice’s ThinkPad")};
    QString userName = QStringLiteral("alice");
    std::optional<ReportLog::Scrub> lastScrub;
    QStringList updateWindows;
    bool withLogo = true;
};

// ---- at the panel's scale ----

// The Basic panel fitted to the work areas of a 1920 × 1080 and of a 1366 × 768 screen (a
// 32-pixel desktop panel left out of each): the scale it is drawn at on the smaller, and how far
// its two pictures differ once brought to the same size.
struct BasicPanelFit {
    // The view under test is later drawn at this same scale, so both measurements describe the
    // same amount of shrinking.
    double scale = 0;
    double difference = 0;
};

// Measures how much a picture changes through scaling alone. It uses a clock, store and state of
// its own, so the fixture's are left as they were.
BasicPanelFit basicPanelAt1366() {
    fakes::FakeClock clock;
    fakes::InMemorySettingsStore store;
    std::unique_ptr<AppState> state =
        panel::test::makeRenderingState(clock, store, panel::test::laptopAndGlasses);
    std::unique_ptr<QWidget> window;
    // Shows the panel on one screen with the given work area. The chosen scale is handed back
    // through the pointer, the picture as the result.
    const auto pictureAt = [&](QSize work, double* scale) {
        panel::ControlPanelView::Options options;
        options.cards = panel::standardCards(store);
        options.screenAccess = [] { return true; };
        options.screens = panel::test::oneScreen(QRectF(QPointF(0, 0), QSizeF(work)));
        panel::ControlPanelView* view =
            panel::test::showControlPanel(window, *state, clock, std::move(options));
        // The condition is never true, so the full 300 milliseconds pass and the panel has time to
        // settle at its size.
        ovistra::test::processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
        *scale = view->appliedScale();
        return window->grab().toImage();
    };
    BasicPanelFit fit;
    double large = 0;
    // The heights are 1080 and 768 less the 32 pixels of the desktop panel: 1048 and 736.
    const QImage full = pictureAt(QSize(1920, 1048), &large);
    const QImage small = pictureAt(QSize(1366, 736), &fit.scale);
    // If both screens gave the same scale, the difference would say nothing about shrinking.
    EXPECT_LT(fit.scale, large);
    fit.difference = ovistra::test::differenceAtSize(full, small);
    panel::test::closeControlPanel(window, state, clock);
    return fit;
}

// Every page and tab, the phones and the About page's logo included, drawn at the scale the
// panel has on a 1366 × 768 screen is the page at full size, smaller: brought to the same size,
// the two pictures differ no more than the Basic panel's do. And there, a click finds each tab,
// each page's row and a phone's Remove button where they are drawn.
TEST_F(SettingsPages, EveryPageAtThePanelsScaleIsThePageSmallerAndAnswersWhereItIsDrawn) {
    const BasicPanelFit basic = basicPanelAt1366();
    // Ensures the comparison below is made at a clearly smaller scale. Near full size the pictures
    // would match almost by themselves.
    ASSERT_LT(basic.scale, 0.8);
    // The tab counts only on the General page; the other pages just carry the first one.
    struct Page {
        const char* name;
        AppState::SettingsPage page;
        GeneralTab tab;
    };
    const Page pages[] = {
        {"general", AppState::SettingsPage::general, GeneralTab::app},
        {"shortcuts", AppState::SettingsPage::general, GeneralTab::shortcuts},
        {"phones", AppState::SettingsPage::general, GeneralTab::remote},
        {"about", AppState::SettingsPage::about, GeneralTab::app},
        {"report", AppState::SettingsPage::report, GeneralTab::app},
    };
    open();
    for (const AppLanguage lang : {AppLanguage::en, AppLanguage::th}) {
        state->setLanguage(lang);
        for (const Page& p : pages) {
            const std::string name =
                std::string(p.name) + (lang == AppLanguage::th ? "-th" : "-en");
            state->setSettingsPage(p.page);
            view->setGeneralTab(p.tab);
            // Set back to full size on every pass, because the pass before left the window at the
            // small scale.
            ui::UiScale::set(window.get(), 1.0);
            settle();
            const QImage large = view->grab().toImage();
            ui::UiScale::set(window.get(), basic.scale);
            settle();
            const QImage small = view->grab().toImage();
            shot("scaled-" + name);
            // The view is 797 by 600 at full size, and the result is rounded: a scale of 0.7, for
            // example, gives 557.9 by 420 and so 558 by 420.
            EXPECT_EQ(small.size(), (QSizeF(797, 600) * basic.scale).toSize()) << name;
            const double difference = ovistra::test::differenceAtSize(large, small);
            std::printf("%-12s at %.3f differs by %.2f (the Basic panel by %.2f)\n", name.c_str(),
                        basic.scale, difference, basic.difference);
            // The limit is measured in the same run and is not a fixed number, so it moves with
            // the fonts and drawing of the machine.
            EXPECT_LE(difference, basic.difference) << name;
        }
    }

    // Clicked as the window routes a click: by where each control is drawn now.
    const auto clickAt = [&](const QString& objectName) {
        // The loop left the window at the small scale, and that is where these clicks have to
        // land. The centre is given in the widget's own coordinates.
        QWidget* w = find<QWidget>(objectName);
        const QPoint centre(w->width() / 2, w->height() / 2);
        panel::test::routedPress(w, centre);
        panel::test::routedRelease(w, centre);
        settle();
    };
    state->setLanguage(AppLanguage::en);
    // Starts away from General, so the first click has a page to change.
    state->setSettingsPage(AppState::SettingsPage::report);
    settle();
    clickAt(QStringLiteral("sidebarRow:general"));
    EXPECT_EQ(state->settingsPage(), AppState::SettingsPage::general);
    clickAt(QStringLiteral("tab:remote"));
    EXPECT_EQ(view->generalTab(), GeneralTab::remote);
    clickAt(QStringLiteral("remove:AAAA-0001"));
    // This phone is not the connected one, so revoking it leaves a single entry.
    EXPECT_EQ(host->revoked, QStringList{"AAAA-0001"});
    clickAt(QStringLiteral("sidebarRow:about"));
    EXPECT_EQ(state->settingsPage(), AppState::SettingsPage::about);
}

// ---- paired smartphones ----

TEST_F(SettingsPages, ManageDevicesOpensThePhonesTabNewestFirstWithSharedNamesTold) {
    // "Manage Devices" while the view is closed: it opens on General with the phones tab.
    state->setRequestedRemoteTab(true);
    // No view exists yet. The page and the request for the tab wait in the state until open()
    // builds one.
    state->openSettings(AppState::SettingsPage::general);
    open();
    EXPECT_EQ(view->generalTab(), GeneralTab::remote);
    // The request is used up once it is followed. If it stayed set, it could pull the user back to
    // this tab later.
    EXPECT_FALSE(state->requestedRemoteTab());
    EXPECT_EQ(text("phoneCount"), "3");
    // The first title belongs to the Remote Screen row above the list. The two phones called
    // "Pixel 8" get the ends of their ids, and "Galaxy S24" does not need one.
    EXPECT_EQ(texts("settingTitle"),
              (QStringList{"Remote Screen", "Galaxy S24", QString::fromUtf8("Pixel 8 · 0003"),
                           QString::fromUtf8("Pixel 8 · 0001")}));
    // One subtitle fewer than titles, because the Remote Screen row has none.
    EXPECT_EQ(texts("settingSubtitle"),
              (QStringList{"Paired Mar 2, 2025", "Paired Feb 10, 2025", "Paired Jan 5, 2025"}));
    EXPECT_EQ(find("remove:BBBB-0002")->text(), "Remove");
    shot("phones-en");

    // The request is already used up, so staying on the phones tab shows that a change of language
    // does not reset the tab.
    state->setLanguage(AppLanguage::th);
    settle();
    EXPECT_EQ(view->generalTab(), GeneralTab::remote);
    EXPECT_EQ(texts("settingTitle").front(), "Remote Screen");
    EXPECT_EQ(texts("settingSubtitle"), (QStringList{QString::fromUtf8("จับคู่เมื่อ 2 มี.ค. 2568"),
                                                     QString::fromUtf8("จับคู่เมื่อ 10 ก.พ. 2568"),
                                                     QString::fromUtf8("จับคู่เมื่อ 5 ม.ค. 2568")}));
    EXPECT_EQ(find("remove:BBBB-0002")->text(), QString::fromUtf8("ลบ"));
    EXPECT_EQ(find("tab:remote")->text(), "Remote Screen");
    shot("phones-th");
}

TEST_F(SettingsPages, RemoveRevokesAtOnceAndTheLastOneLeavesTheEmptyRow) {
    state->setRequestedRemoteTab(true);
    open();
    // The connected phone: revoked (and so disconnected) by the host, then gone from the list.
    click("remove:BBBB-0002");
    // The host sees the disconnection first, then the revocation.
    EXPECT_EQ(host->revoked, (QStringList{"BBBB-0002 (disconnected)", "BBBB-0002"}));
    EXPECT_FALSE(has("phoneRow:BBBB-0002"));
    EXPECT_EQ(text("phoneCount"), "2");
    // The name is no longer shared by two phones.
    click("remove:AAAA-0001");
    // Of the two phones with this name only CCCC-0003 remains, so its ending disappears along with
    // the other row.
    EXPECT_EQ(texts("settingTitle"), (QStringList{"Remote Screen", "Pixel 8"}));
    click("remove:CCCC-0003");
    // Two entries for the connected phone and one for each of the others.
    EXPECT_EQ(host->revoked.size(), 4);
    EXPECT_EQ(text("phoneCount"), "0");
    EXPECT_EQ(text("noPhones"), "No paired smartphones found");
    shot("phones-empty-en");
}

TEST_F(SettingsPages, RemoteTabRequestSwitchesFromAboutAndFromAnotherTab) {
    state->openSettings(AppState::SettingsPage::about);
    open();
    EXPECT_TRUE(has("aboutPage"));
    // The request is set before General is opened, so the page finds it waiting when it appears.
    state->setRequestedRemoteTab(true);
    state->openSettings(AppState::SettingsPage::general);
    settle();
    EXPECT_EQ(view->generalTab(), GeneralTab::remote);
    EXPECT_FALSE(state->requestedRemoteTab());
    // Leaves the phones tab so that the next request has something to change. This time the flag
    // alone is enough, as General is already showing.
    click("tab:shortcuts");
    EXPECT_EQ(view->generalTab(), GeneralTab::shortcuts);
    state->setRequestedRemoteTab(true);
    settle();
    EXPECT_EQ(view->generalTab(), GeneralTab::remote);
    // While another page shows, the request waits for General.
    click("sidebarRow:report");
    state->setRequestedRemoteTab(true);
    settle();
    // Still set, as the report page has no such tab and must not swallow the request.
    EXPECT_TRUE(state->requestedRemoteTab());
    click("sidebarRow:general");
    EXPECT_EQ(view->generalTab(), GeneralTab::remote);
    EXPECT_FALSE(state->requestedRemoteTab());
}

// ---- About ----

TEST_F(SettingsPages, AboutCardsAndTheUpdateCheckInlineTexts) {
    HttpResponse next = answer(200, R"({"mac":"9.0.0","win":"9.0.0","linux":"1.3.0"})");
    // The handler captures next by reference, so assigning a new answer changes what the following
    // request gets.
    test::TestHttpsServer server([&](const HttpRequest&) { return next; });
    state->openSettings(AppState::SettingsPage::about);
    open(server.baseURL());
    EXPECT_EQ(texts("settingsPageHeader"), QStringList{"About"});
    EXPECT_TRUE(has("aboutLogo"));
    EXPECT_EQ(text("aboutName"), "Ovistra");
    EXPECT_EQ(text("aboutSubtitle"), "Real-Time AI 2D to 3D SBS Conversion");
    EXPECT_EQ(text("aboutVersion"), "Version 1.3.0");
    EXPECT_EQ(texts("cardInfoTitle"), (QStringList{"Version", "Developer", "Copyright"}));
    EXPECT_EQ(text("aboutDeveloper"), "The Ovistra Team");
    EXPECT_TRUE(text("aboutCopyright").startsWith(QString::fromUtf8("©")));
    EXPECT_EQ(find("checkUpdate")->text(), "Check for Update");
    EXPECT_FALSE(has("updateStatus"));

    // In each row exactly one of status and window is filled, since an answer gives either a line
    // on the page or the update window.
    struct Case {
        const char* what;
        HttpResponse response;
        const char* status;  // "" : none, the update window opens
        const char* window;
    };
    // A reply that names other platforms but not Linux means nothing is offered, while an empty
    // object is not accepted as a manifest and counts as a failed check.
    const Case cases[] = {
        {"same version", answer(200, R"({"mac":"9.0.0","win":"9.0.0","linux":"1.3.0"})"),
         "You're on the latest version", ""},
        {"newer", answer(200, R"({"mac":"1.0.0","win":"1.0.0","linux":"1.4.0"})"), "", "1.4.0"},
        {"no Linux entry", answer(200, R"({"mac":"9.0.0","win":"9.0.0"})"),
         "No version for Linux is offered", ""},
        {"server error", answer(500, "<html>"), "Couldn't check — try again", ""},
        {"not a manifest", answer(200, "{}"), "Couldn't check — try again", ""},
    };
    for (const Case& c : cases) {
        next = c.response;
        // Cleared for each case, so the later comparison sees just the windows of this answer.
        updateWindows.clear();
        const std::size_t before = server.requests().size();
        // Pressed directly and not through click(), which settles afterwards and could let the
        // answer in before the busy state has been looked at.
        QTest::mouseClick(find("checkUpdate"), Qt::LeftButton);
        EXPECT_TRUE(view->aboutState().checking);
        // One round of events and deletions lets the page show the busy state without waiting for
        // the answer.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Checking: the old status is gone, the button is busy and disabled; a second press
        // sends nothing more.
        EXPECT_FALSE(has("updateStatus")) << c.what;
        EXPECT_EQ(find("checkUpdate")->text(), QString::fromUtf8("Checking…")) << c.what;
        EXPECT_FALSE(find("checkUpdate")->isEnabled());
        // Calls the function itself, because the disabled button would swallow a click. The
        // request count below proves that the function ignores a second call.
        view->checkForUpdate();
        ASSERT_TRUE(waitUntil([&] { return !view->aboutState().checking; })) << c.what;
        EXPECT_EQ(server.requests().size(), before + 1) << c.what;
        EXPECT_EQ(find("checkUpdate")->text(), "Check for Update");
        EXPECT_TRUE(find("checkUpdate")->isEnabled());
        if (*c.status) {
            EXPECT_EQ(text("updateStatus"), QString::fromUtf8(c.status)) << c.what;
        } else {
            EXPECT_FALSE(has("updateStatus")) << c.what;
        }
        // The window list is compared in each case, so a window that opens along with a status
        // line also fails.
        EXPECT_EQ(updateWindows, *c.window ? QStringList{c.window} : QStringList{}) << c.what;
    }
    shot("about-en");
    // A status line keeps the language it was made in; the rest follows the switch.
    state->setLanguage(AppLanguage::th);
    settle();
    // The line is left over from the last case, the reply that was not a manifest.
    EXPECT_EQ(text("updateStatus"), "Couldn't check — try again");
    EXPECT_EQ(texts("cardInfoTitle").front(), QString::fromUtf8("เวอร์ชัน"));
    // A new check writes its line in the language chosen now.
    click("checkUpdate");
    ASSERT_TRUE(waitUntil([&] { return !view->aboutState().checking; }));
    EXPECT_EQ(text("updateStatus"), QString::fromUtf8("ตรวจสอบไม่สำเร็จ — ลองอีกครั้ง"));
    shot("about-th");
    // A backend that offers nothing for Linux says so, in either language.
    next = answer(200, R"({"mac":"9.0.0","win":"9.0.0"})");
    click("checkUpdate");
    ASSERT_TRUE(waitUntil([&] { return !view->aboutState().checking; }));
    EXPECT_EQ(text("updateStatus"), QString::fromUtf8("ไม่มีเวอร์ชันสำหรับ Linux ให้บริการ"));
    shot("about-nolinux-th");
    state->setLanguage(AppLanguage::en);
    settle();
    // Checked again after the switch, because the line already on the page would have stayed in
    // Thai.
    click("checkUpdate");
    ASSERT_TRUE(waitUntil([&] { return !view->aboutState().checking; }));
    EXPECT_EQ(text("updateStatus"), "No version for Linux is offered");
    // The list was last emptied before the final case of the table, and no answer since then
    // offered a version.
    EXPECT_TRUE(updateWindows.isEmpty());
    shot("about-nolinux-en");
}

TEST_F(SettingsPages, AboutWithoutALogoStartsWithTheName) {
    // Has to come before open(), where the logo is handed to the view.
    withLogo = false;
    state->openSettings(AppState::SettingsPage::about);
    open();
    EXPECT_FALSE(has("aboutLogo"));
    EXPECT_TRUE(has("aboutName"));
    shot("about-nologo-en");
}

// A check still running when the view closes: the update window still opens, nothing else is
// touched.
TEST_F(SettingsPages, AnUpdateAnswerAfterTheViewIsGoneOnlyOpensTheWindow) {
    test::TestHttpsServer server([&](const HttpRequest&) {
        return answer(200, R"({"mac":"1.0.0","win":"1.0.0","linux":"2.0.0"})");
    });
    state->openSettings(AppState::SettingsPage::about);
    open(server.baseURL());
    click("checkUpdate");
    window.reset();  // the view goes with its window
    // The pointer would dangle otherwise. Waiting and settling use the state and the clock but not
    // the view, so they still work.
    view = nullptr;
    ASSERT_TRUE(waitUntil([&] { return !updateWindows.isEmpty(); }));
    EXPECT_EQ(updateWindows, QStringList{"2.0.0"});
}

// A long notice shrinks to at most 0.8 of its size, then it is cut.
TEST(FittedLabelTest, ShrinksToFourFifthsThenCuts) {
    FittedLabel label(
        QStringLiteral("© 2026 A maker with a rather long name. All rights reserved."),
        ui::styleFont(ui::TextStyle::caption), Qt::white, nullptr);
    // Measures the text in the label's own font, so the cases hold whatever font the machine
    // provides.
    const double natural = QFontMetricsF(label.font()).horizontalAdvance(label.text());
    // Each pair is the label's width as a share of the text's width, and the scale expected. At
    // 0.9 the text shrinks to 0.9; at 0.5 it stops at 0.8 and is cut; at 1.2 it is not enlarged.
    const std::pair<double, double> cases[] = {{1.2, 1.0}, {1.0, 1.0}, {0.9, 0.9}, {0.5, 0.8}};
    for (const auto& [share, scale] : cases) {
        // Rounded up, so that at a share of 1.0 the label is not a fraction of a pixel narrower
        // than its text.
        label.resize(static_cast<int>(std::ceil(natural * share)), 20);
        EXPECT_NEAR(label.fitScale(), scale, 0.01) << share;
    }
}

// ---- problem report ----

TEST_F(SettingsPages, ReportSendsOnlyWithAnAtAndAMessage) {
    state->openSettings(AppState::SettingsPage::report);
    open();
    EXPECT_EQ(texts("settingsPageHeader"), QStringList{"Report a Problem"});
    // A new page starts with the log ticked and, since both fields are empty, with sending off.
    EXPECT_TRUE(find("attachLog")->isChecked());
    EXPECT_FALSE(find("sendReport")->isEnabled());
    struct Case {
        const char* email;
        const char* message;
        bool enabled;
    };
    // White space alone does not count as a message, while a lone "@" is enough for the address.
    // The last row empties both fields for the checks after the loop.
    const Case cases[] = {
        {"me.example.com", "It flickers", false},
        {"@", "It flickers", true},
        {"me@example.com", "  \n ", false},
        {" me@example.com ", "\nIt flickers\n", true},
        {"", "", false},
    };
    // The fields keep their text between rows, so both are written each time.
    for (const Case& c : cases) {
        type("reportEmail", QString::fromUtf8(c.email));
        type("reportMessage", QString::fromUtf8(c.message));
        EXPECT_EQ(find("sendReport")->isEnabled(), c.enabled) << c.email << " / " << c.message;
    }
    // The placeholder shows while the message is empty; the button stays dimmed.
    EXPECT_EQ(find<QPlainTextEdit>("reportMessage")->placeholderText(),
              "What happened, and what were you doing at the time? (e.g. your glasses model)");
    // Both fields are empty after the last row, so the picture shows the placeholder.
    shot("report-empty-en");
    // "Show log file" asks the file manager, in any state.
    click("showLog");
    ASSERT_EQ(files->shown.size(), 1u);
    EXPECT_EQ(files->shown[0], "/home/alice/.local/state/Ovistra/ovistra.log");
}

TEST_F(SettingsPages, ReportAnswersSuccessRateLimitServerErrorAndOffline) {
    HttpResponse next = answer(201, "{}");
    test::TestHttpsServer server([&](const HttpRequest&) { return next; });
    // The tests of what gets hidden are elsewhere. Here the log just has to have content, so that
    // the success line says a log was attached.
    logText =
        "12:00:00.000 model /home/alice/m.onnx\n12:00:01.000 remote: phase → connected(\"Galaxy "
        "S24\")\n"
        "12:00:02.000 GET https://api.test/x?token=abc\n";
    state->openSettings(AppState::SettingsPage::report);
    open(server.baseURL() + "/v1");

    // A rate limit is shown to the user but leaves no line in the log, which is why its logLine is
    // empty.
    struct Case {
        const char* what;
        std::optional<HttpResponse> response;  // none: nothing listens at the address
        const char* result;
        bool isError;
        const char* logLine;  // "" : none
    };
    const Case cases[] = {
        {"2xx", answer(201, "{}"),
         "Your report was sent. Our team will look into the issue for you as soon as possible.",
         false, "support report sent (log attached: true)"},
        {"rate limit",
         answer(429, R"({"statusCode":429,"code":"RATE_LIMITED","message":"slow down"})"),
         "Too many reports in a row — please try again later.", true, ""},
        {"5xx", answer(503, "busy"),
         "Couldn't send the report — check your internet connection or try again later.", true,
         "support report send failed: backend error INTERNAL (HTTP status 503)"},
        {"offline", std::nullopt,
         "Couldn't send the report — check your internet connection or try again later.", true,
         "support report send failed: backend error OFFLINE (HTTP status 0)"},
    };
    for (const Case& c : cases) {
        // Builds a new view on the dead address. The open page is kept in the state, so the report
        // page shows again, but its fields are empty.
        if (!c.response) open();  // the backend on a closed port
        if (c.response) next = *c.response;
        // Typed for every case: success empties the message, and a new view starts with nothing in
        // either field. The blanks around both texts are there to be trimmed.
        type("reportEmail", " me@example.com\t");
        type("reportMessage", "\nThe picture flickers\n");
        const std::size_t before = server.requests().size();
        // Counts log lines from this point on, so lines written by earlier cases do not add to
        // this one.
        panel::test::LogMark mark;
        QTest::mouseClick(find("sendReport"), Qt::LeftButton);
        // Sending: no result, the button busy and disabled; a second press sends nothing.
        EXPECT_TRUE(view->reportState().sending) << c.what;
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A closed port can refuse at once, and the report may then be over after a single round
        // of events. The busy state is checked only if it still lasts.
        if (view->reportState().sending) {
            EXPECT_EQ(find("sendReport")->text(), QString::fromUtf8("Sending…"));
            EXPECT_FALSE(find("sendReport")->isEnabled());
            EXPECT_FALSE(has("reportResult"));
            // Goes past the disabled button, so it is the function itself that has to refuse a
            // second report. The request count below shows whether it did.
            view->submitReport();
        }
        ASSERT_TRUE(waitUntil([&] { return !view->reportState().sending; })) << c.what;
        EXPECT_EQ(text("reportResult"), QString::fromUtf8(c.result)) << c.what;
        EXPECT_EQ(view->reportState().result->isError, c.isError);
        EXPECT_EQ(find("sendReport")->text(), "Send report");
        if (*c.logLine) {
            EXPECT_EQ(mark.count(c.logLine), 1) << c.what;
        }
        // Adds up all the log lines a case may write. A total of one means the expected line came
        // without another, and a rate limit has to give zero.
        EXPECT_EQ(
            mark.count("support report sent (log attached: true)") +
                mark.count("support report send failed: backend error INTERNAL (HTTP status 503)") +
                mark.count("support report send failed: backend error OFFLINE (HTTP status 0)"),
            *c.logLine ? 1 : 0)
            << c.what;
        // The offline case never reaches the server, so there is no request to look at.
        if (c.response) {
            ASSERT_EQ(server.requests().size(), before + 1) << c.what;
            const QJsonObject body =
                QJsonDocument::fromJson(server.requests().back().body).object();
            EXPECT_EQ(body.value("email").toString(), "me@example.com");
            EXPECT_EQ(body.value("message").toString(), "The picture flickers");
        }
        // Success empties the message only; failures keep both fields for another try.
        EXPECT_EQ(find<QLineEdit>("reportEmail")->text(), " me@example.com\t");
        // Success and error exclude each other, so the expected fields and button follow from
        // isError. An emptied message turns the button off, and kept fields leave it on for
        // another try.
        const bool sent = !c.isError;
        EXPECT_EQ(find<QPlainTextEdit>("reportMessage")->toPlainText(),
                  sent ? QString() : QStringLiteral("\nThe picture flickers\n"));
        EXPECT_EQ(find("sendReport")->isEnabled(), !sent) << c.what;
        // Taken inside the loop because the next case replaces this result. The text is wrapped in
        // a string, as comparing the pointers would not compare the words.
        if (std::string(c.what) == "2xx") shot("report-sent-en");
    }
    shot("report-failed-en");
    // The result keeps its language.
    state->setLanguage(AppLanguage::th);
    settle();
    EXPECT_EQ(text("reportResult"),
              "Couldn't send the report — check your internet connection or try again later.");
    EXPECT_EQ(find("sendReport")->text(), QString::fromUtf8("ส่งรายงาน"));
    shot("report-th");
}

// What leaves with the report: the scrubbed log tail, gzipped; nothing when unticked or empty.
TEST_F(SettingsPages, ReportCarriesTheScrubbedLogOnlyWhenTicked) {
    test::TestHttpsServer server([&](const HttpRequest&) { return answer(200, "{}"); });
    // Each line carries one kind of private detail: a path in the home folder, a connected phone,
    // a paired phone, the query of an address, the computer's name, and the user's name in a path
    // outside the home folder.
    logText =
        "12:00:00.000 model /home/alice/models/m.onnx\n"
        "12:00:01.000 remote: phase → connected(\"Galaxy S24\")\n"
        "12:00:02.000 remote: paired 'Pixel 8' (AAAA0001)\n"
        "12:00:03.000 update: GET https://dl.test/o.zip?sig=abc&user=alice\n"
        "12:00:04.000 remote: announced as 'Ovistra Alice’s ThinkPad' (_ovistra._tcp)\n"
        "12:00:05.000 font not loaded: /media/alice/fonts/x.ttf\n";
    state->openSettings(AppState::SettingsPage::report);
    open(server.baseURL() + "/v1");
    // Sends one report, waits for the end and returns the body of the newest request. Both fields
    // are typed again because a successful report empties the message.
    auto send = [&] {
        type("reportEmail", "me@example.com");
        type("reportMessage", "It flickers");
        panel::test::LogMark mark;
        click("sendReport");
        EXPECT_TRUE(waitUntil([&] { return !view->reportState().sending; }));
        return QJsonDocument::fromJson(server.requests().back().body).object();
    };
    const QJsonObject ticked = send();
    ASSERT_TRUE(ticked.contains("log_gz"));
    // The log travels as base64 text inside JSON, so the encoding is undone first and the
    // compression after it.
    const std::string log =
        gunzip(QByteArray::fromBase64(ticked.value("log_gz").toString().toLatin1()));
    // The home folder becomes "~", and the user's name elsewhere becomes "<user>". Phone names go,
    // but the id in brackets stays. An address loses its whole query, not just single values.
    // Times and line order are unchanged, so the log can still be followed.
    EXPECT_EQ(log,
              "12:00:00.000 model ~/models/m.onnx\n"
              "12:00:01.000 remote: phase → connected(\"<phone>\")\n"
              "12:00:02.000 remote: paired '<phone>' (AAAA0001)\n"
              "12:00:03.000 update: GET https://dl.test/o.zip\n"
              "12:00:04.000 remote: announced as 'Ovistra <computer>' (_ovistra._tcp)\n"
              "12:00:05.000 font not loaded: /media/<user>/fonts/x.ttf\n");
    // Asks the question the other way round: whatever the new wording is, none of these pieces may
    // be left.
    for (const char* secret :
         {"/home/alice", "Galaxy", "Pixel", "sig=", "user=alice", "ThinkPad", "alice"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
    click("attachLog");
    // The count is taken after the first report, which did read the log.
    const int reads = logReads;
    panel::test::LogMark mark;
    const QJsonObject unticked = send();
    // A missing field and a null one both count as no log.
    EXPECT_FALSE(unticked.contains("log_gz") && !unticked.value("log_gz").isNull());
    EXPECT_EQ(logReads, reads);  // not even read
    EXPECT_EQ(mark.count("support report sent (log attached: false)"), 1);
    click("attachLog");
    // The box is ticked again, so it is the empty log that leaves the field out this time.
    logText.clear();
    const QJsonObject empty = send();
    EXPECT_FALSE(empty.contains("log_gz") && !empty.value("log_gz").isNull());
}

// Without names given, the report hides this computer's names and this user's login name.
TEST_F(SettingsPages, ReportHidesThisComputersAndThisUsersOwnNames) {
    test::TestHttpsServer server([&](const HttpRequest&) { return answer(200, "{}"); });
    // Emptied before open(), which passes them on. With nothing given, the names have to be looked
    // up by the code that sends the report.
    computerNames.clear();
    userName.clear();
    logText = "12:00:00.000 a line\n";
    state->openSettings(AppState::SettingsPage::report);
    open(server.baseURL() + "/v1");
    type("reportEmail", "me@example.com");
    type("reportMessage", "It flickers");
    click("sendReport");
    ASSERT_TRUE(waitUntil([&] { return !view->reportState().sending; }));
    // Set by the attachment callback, so an empty value means that the log was never asked for and
    // there is nothing to inspect.
    ASSERT_TRUE(lastScrub);
    // The host name and the name the computer announces itself under can differ, so both have to
    // be on the list.
    EXPECT_TRUE(lastScrub->computerNames.contains(QSysInfo::machineHostName()));
    EXPECT_TRUE(lastScrub->computerNames.contains(RemoteHostInfo::computerName()));
    EXPECT_FALSE(lastScrub->userName.isEmpty());
    EXPECT_EQ(lastScrub->userName, ReportLog::loginName());
}

// Leaving the page while a report is on its way: the answer finds the old values gone and
// leaves the page shown anew alone.
TEST_F(SettingsPages, AReportAnswerAfterThePageWasLeftIsDropped) {
    test::TestHttpsServer server([&](const HttpRequest&) { return answer(200, "{}"); });
    state->openSettings(AppState::SettingsPage::report);
    open(server.baseURL() + "/v1");
    type("reportEmail", "me@example.com");
    type("reportMessage", "It flickers");
    // The log line is the one sign left that the answer came in, since the page has nothing to
    // show for it.
    panel::test::LogMark mark;
    click("sendReport");
    state->setSettingsPage(AppState::SettingsPage::general);
    settle();
    state->setSettingsPage(AppState::SettingsPage::report);
    settle();
    // The report itself still goes through and is logged. No log text was set, hence "false".
    ASSERT_TRUE(
        waitUntil([&] { return mark.count("support report sent (log attached: false)") == 1; }));
    EXPECT_FALSE(view->reportState().result);
    EXPECT_FALSE(has("reportResult"));
    // Fields are empty on the page shown anew, so leaving it also drops what was typed.
    EXPECT_EQ(find<QLineEdit>("reportEmail")->text(), "");
}

}  // namespace
}  // namespace ovistra::settings
