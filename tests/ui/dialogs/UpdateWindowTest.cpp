/*
 * Checks the update window from its texts up to the launch check. The first test calls
 * updateContent() directly, phase by phase, with no window. The fixture then shows the real
 * window, while its runner keeps the two callbacks it is given, and a test calls them later from
 * another thread to play a download, an install or a failure. The window and its hooks are static,
 * so TearDown closes and removes them. The launch check talks to an HTTPS server started in the
 * test.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <thread>

#include <qcoro/qcorotask.h>

#include "common/AppVersion.h"
#include "fakes/FakeClock.h"
#include "fakes/InMemorySettingsStore.h"
#include "services/BackendClient.h"
#include "services/BackendConfig.h"
#include "services/TestHttpsServer.h"
#include "session/AppState.h"
#include "session/AppStateServices.h"
#include "support/TestSupport.h"
#include "ui/dialogs/UpdateContent.h"
#include "ui/dialogs/UpdateView.h"
#include "ui/dialogs/UpdateWindow.h"
#include "ui/kit/Typography.h"

namespace ovistra {
namespace {

TEST(UpdateContent, TextsAndRulesPerPhase) {
    using K = UpdatePhase::Kind;
    // An empty optional means the part is not shown. primary is compared only when buttons are
    // shown, so rows without buttons leave it empty.
    struct Case {
        UpdatePhase phase;
        bool hasPackage;
        std::optional<QString> progress;
        std::optional<double> fraction;
        bool buttons;
        const char* primary;
        bool changelog;
        bool failure;
    };
    // The percentage is cut, not rounded: 0.999 gives 99%. Values above 1 are not limited, so 1.2
    // gives 120%, and a negative fraction means an unknown length, which drops both the number and
    // the fraction. The failed row has a package and still offers the download page.
    const Case cases[] = {
        {UpdatePhase::idle(), true, std::nullopt, std::nullopt, true, "Update Now", true, false},
        {UpdatePhase::idle(), false, std::nullopt, std::nullopt, true, "Open Download Page", true,
         false},
        {UpdatePhase::downloading(0), true, QString::fromUtf8("Downloading… 0%"), 0.0, false, "",
         false, false},
        {UpdatePhase::downloading(0.999), true, QString::fromUtf8("Downloading… 99%"), 0.999, false,
         "", false, false},
        {UpdatePhase::downloading(1.2), true, QString::fromUtf8("Downloading… 120%"), 1.2, false,
         "", false, false},
        {UpdatePhase::downloading(-1), true, QString::fromUtf8("Downloading…"), std::nullopt, false,
         "", false, false},
        {UpdatePhase::installing(), true, "Installing… the app will restart automatically",
         std::nullopt, false, "", false, false},
        {UpdatePhase::failed(), true, std::nullopt, std::nullopt, true, "Open Download Page", true,
         true},
    };
    for (const Case& c : cases) {
        const UpdateContent u =
            updateContent(AppLanguage::en, "1.4.0", "1.3.0", c.hasPackage, c.phase);
        const std::string name =
            std::to_string(int(c.phase.kind)) + "/" + std::to_string(c.phase.fraction);
        EXPECT_EQ(u.title, "A new version is available");
        EXPECT_EQ(u.message, QString::fromUtf8("Ovistra 1.4.0 is ready — you're on 1.3.0."));
        EXPECT_EQ(u.progressText, c.progress) << name;
        EXPECT_EQ(u.progressFraction, c.fraction) << name;
        EXPECT_EQ(u.showButtons, c.buttons) << name;
        if (c.buttons) {
            EXPECT_EQ(u.laterTitle, "Later");
            EXPECT_EQ(u.primaryTitle, c.primary) << name;
            // The primary button runs the update for an idle phase with a package; without one, or
            // after a failure, the same button offers the page instead.
            EXPECT_EQ(u.primaryRunsUpdate, c.phase.kind == K::idle && c.hasPackage) << name;
        }
        EXPECT_EQ(u.changelogText.has_value(), c.changelog) << name;
        EXPECT_EQ(u.failureText.has_value(), c.failure) << name;
    }
    const UpdateContent failed =
        updateContent(AppLanguage::en, "1.4.0", "1.3.0", true, UpdatePhase::failed());
    EXPECT_EQ(*failed.failureText,
              QString::fromUtf8("Automatic update didn't go through — you can download the new "
                                "version from the website instead."));
    EXPECT_EQ(*failed.changelogText, "See what's new in this version (Changelog)");

    // Thai: every text differs from the English one; the message has no closing full stop.
    for (UpdatePhase phase : {UpdatePhase::idle(), UpdatePhase::downloading(0.5),
                              UpdatePhase::installing(), UpdatePhase::failed()}) {
        const UpdateContent en = updateContent(AppLanguage::en, "1.4.0", "1.3.0", true, phase);
        const UpdateContent th = updateContent(AppLanguage::th, "1.4.0", "1.3.0", true, phase);
        EXPECT_NE(en.title, th.title);
        EXPECT_NE(en.message, th.message);
        EXPECT_TRUE(th.message.contains("1.4.0") && th.message.contains("1.3.0"));
        EXPECT_FALSE(th.message.endsWith('.'));
        if (en.showButtons) {
            EXPECT_NE(en.laterTitle, th.laterTitle);
            EXPECT_NE(en.primaryTitle, th.primaryTitle);
        }
        // Phases without a progress or failure text give an empty optional in both languages, and
        // two empty ones would count as equal. Putting the letter x on the Thai side lets those
        // phases pass; where both have a text, the two must differ.
        EXPECT_NE(en.progressText, th.progressText.has_value() ? th.progressText : QString("x"));
        EXPECT_NE(en.failureText, th.failureText.has_value() ? th.failureText : QString("x"));
    }
}

// The real window and view over a real state object, with a runner and a web opener of the test.
class UpdateWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ui::loadBundledFonts());
        AppStateServices services;
        services.clock = &clock;
        services.settings = &store;
        state = std::make_unique<AppState>(std::move(services));
        UpdateWindow::setUrlOpener([this](const QUrl& url) { opened.push_back(url.toString()); });
        // Starts nothing: it notes the package and keeps the callbacks, so a test decides when
        // progress or a failure is reported. this-> is needed because the parameters hide the
        // members of the same name.
        UpdateWindow::setRunner([this](const AppUpdatePayload& p, auto onPhase, auto onFailed) {
            runs.push_back(p);
            this->onPhase = std::move(onPhase);
            this->onFailed = std::move(onFailed);
        });
    }
    // The window goes first, then the hooks, which capture this fixture and would dangle in the
    // next test. Deferred deletes are delivered while the state the view was shown with still
    // exists.
    void TearDown() override {
        UpdateWindow::close();
        UpdateWindow::setRunner(nullptr);
        UpdateWindow::setUrlOpener(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Null if there is no window or it holds another kind of content. texts() and button() use the
    // result unchecked, so a window must have been shown before they are called.
    static UpdateView* view() {
        return UpdateWindow::window() ? qobject_cast<UpdateView*>(UpdateWindow::window()->content())
                                      : nullptr;
    }
    static bool shown() { return UpdateWindow::window() && UpdateWindow::window()->isVisible(); }
    static QStringList texts() {
        QStringList out;
        for (QLabel* l : view()->findChildren<QLabel*>()) {
            if (l->isVisibleTo(view()) && !l->text().isEmpty()) {
                out << l->text();
            }
        }
        return out;
    }
    // Finds by object name, which does not depend on the language, and returns null for a button
    // that exists but is hidden.
    static QAbstractButton* button(const char* name) {
        for (QAbstractButton* b : view()->findChildren<QAbstractButton*>(name)) {
            if (b->isVisibleTo(view())) {
                return b;
            }
        }
        return nullptr;
    }
    // processEvents delivers calls queued from other threads, but without a running event loop it
    // leaves deferred deletes alone, so they are sent separately.
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A phase reported from another thread, as the updater does.
    void reportFromThread(std::function<void()> report) {
        // Joining first means the report has been made in full, and whatever it queued for this
        // thread is delivered before the test looks.
        std::thread(std::move(report)).join();
        settle();
    }

    fakes::FakeClock clock;
    fakes::InMemorySettingsStore store;
    std::unique_ptr<AppState> state;
    std::vector<QString> opened;
    std::vector<AppUpdatePayload> runs;
    // Both callbacks are empty until a run starts, so a test must click the update button before
    // it calls them.
    std::function<void(const Updater::Phase&)> onPhase;
    std::function<void()> onFailed;
    // Only compared as a value; with the runner of the test nothing is fetched from it.
    const AppUpdatePayload package{"https://dl.example/o.zip", "ab", "c2ln"};
};

TEST_F(UpdateWindowTest, UpdateRunShowsProgressThenFailureWithTheDownloadPage) {
    UpdateWindow::show(*state, "1.4.0", package);
    ASSERT_TRUE(shown());
    EXPECT_TRUE(texts().contains(QString::fromUtf8("Ovistra 1.4.0 is ready — you're on ") +
                                 QString::fromUtf8(kAppVersion.data(), kAppVersion.size()) + "."));
    ASSERT_TRUE(button("updateNowButton"));
    button("updateNowButton")->click();
    settle();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], package);
    // No report has come from the runner yet, so the click itself moves the window to 0%.
    EXPECT_TRUE(texts().contains(QString::fromUtf8("Downloading… 0%")));
    EXPECT_FALSE(button("laterButton")) << "no buttons while a download runs";
    EXPECT_FALSE(button("changelogButton"));

    reportFromThread([this] { onPhase({Updater::Phase::Kind::downloading, 0.4299}); });
    EXPECT_TRUE(texts().contains(QString::fromUtf8("Downloading… 42%")));
    // The bar has 1000 steps, finer than the whole percent in the text, where 0.4299 shows as 42%.
    // For the -1 below the maximum becomes 0, which QProgressBar draws as a busy bar.
    EXPECT_EQ(view()->findChild<QProgressBar*>()->maximum(), 1000);
    reportFromThread([this] { onPhase({Updater::Phase::Kind::downloading, -1}); });
    EXPECT_TRUE(texts().contains(QString::fromUtf8("Downloading…")));
    EXPECT_EQ(view()->findChild<QProgressBar*>()->maximum(), 0) << "indeterminate without a length";
    reportFromThread([this] { onPhase({Updater::Phase::Kind::installing, 0}); });
    EXPECT_TRUE(
        texts().contains(QString::fromUtf8("Installing… the app will restart automatically")));
    // Failure comes through its own callback, not as a phase, and brings the buttons back.
    reportFromThread([this] { onFailed(); });
    EXPECT_EQ(view()->phase(), UpdatePhase::failed());
    ASSERT_TRUE(button("laterButton"));
    ASSERT_TRUE(button("changelogButton"));
    ASSERT_TRUE(button("downloadPageButton"));

    button("changelogButton")->click();
    EXPECT_EQ(opened, std::vector<QString>{QString(BackendConfig::webURL) + "/changelog"});
    EXPECT_TRUE(shown()) << "the changelog leaves the window open";
    // Unlike the changelog, the download page closes the window.
    button("downloadPageButton")->click();
    EXPECT_EQ(opened.back(), QString(BackendConfig::webURL) + "/product");
    EXPECT_FALSE(shown());
}

TEST_F(UpdateWindowTest, ShowingAgainResetsToIdleAndWithoutAPackageOffersTheDownloadPage) {
    UpdateWindow::show(*state, "1.4.0", package);
    // Begins a run so that its callbacks are held. The window is then shown again in the middle of
    // it and must be back to idle, with the buttons for a version without a package.
    button("updateNowButton")->click();
    settle();
    UpdateWindow::show(*state, "1.5.0", std::nullopt);
    settle();
    EXPECT_EQ(view()->phase(), UpdatePhase::idle());
    EXPECT_FALSE(button("updateNowButton"));
    ASSERT_TRUE(button("downloadPageButton"));
    // Reports of the earlier run reach nothing that is shown.
    reportFromThread([this] { onFailed(); });
    EXPECT_EQ(view()->phase(), UpdatePhase::idle());
    button("laterButton")->click();
    EXPECT_FALSE(shown());
    EXPECT_TRUE(opened.empty()) << "Later opens nothing";

    // A build that cannot update itself (no runner) offers the download page for a package too.
    UpdateWindow::setRunner(nullptr);
    UpdateWindow::show(*state, "1.4.0", package);
    EXPECT_FALSE(button("updateNowButton"));
    EXPECT_TRUE(button("downloadPageButton"));
}

// The launch check against a local HTTPS server: only a newer Linux entry opens the window.
TEST_F(UpdateWindowTest, LaunchCheckOpensTheWindowOnlyForANewerLinuxVersion) {
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        bool opens;
    };
    const QByteArray local(kAppVersion.data(), kAppVersion.size());
    // The mac and win entries contradict the linux one: newer has 0 for both and must open, same
    // has 99 for both and must not. A reply without a linux entry, or an error status, opens
    // nothing.
    const Case cases[] = {
        {"newer", 200, R"({"mac":"0","win":"0","linux":"99.0.0"})", true},
        {"same", 200, R"({"mac":"99","win":"99","linux":")" + local + R"("})", false},
        {"mac-only", 200, R"({"mac":"99.0.0","win":"99.0.0"})", false},
        {"error", 500, R"({"statusCode":500,"code":"X","message":"m"})", false},
    };
    for (const Case& c : cases) {
        // Closes the window of the previous case, or shown() would still be true from it.
        UpdateWindow::close();
        // A new server for each case. The client is declared after it and so is destroyed before
        // the server.
        test::TestHttpsServer server([&](const test::HttpRequest&) {
            test::HttpResponse r;
            r.status = c.status;
            r.body = c.body;
            return r;
        });
        BackendClient::Options o;
        o.baseURL = server.baseURL() + "/v1";
        // Lets the client accept the certificate of the test server, which no public authority has
        // signed.
        o.extraCaCertificates = {test::TestPki::shared().ca};
        BackendClient client(o);
        // Runs a local event loop until the coroutine ends, so the outcome can be checked on the
        // next line.
        QCoro::waitFor(UpdateWindow::launchCheck(state.get(), client));
        EXPECT_EQ(shown(), c.opens) << c.name;
        if (c.opens) {
            EXPECT_TRUE(texts().join('\n').contains("99.0.0")) << c.name;
        }
    }
}

// Every state in both languages, for the eye (build/test-output/update-*.png).
TEST_F(UpdateWindowTest, Screenshots) {
    // No phase means the window stays as show left it, idle. The two idle entries differ by
    // package, which is chosen by name below.
    const std::vector<std::pair<std::string, std::optional<UpdatePhase>>> states = {
        {"idle", std::nullopt},
        {"idle-download-page", std::nullopt},
        {"downloading", UpdatePhase::downloading(0.42)},
        {"downloading-unknown", UpdatePhase::downloading(-1)},
        {"installing", UpdatePhase::installing()},
        {"failed", UpdatePhase::failed()},
    };
    for (AppLanguage lang : {AppLanguage::en, AppLanguage::th}) {
        state->setLanguage(lang);
        for (const auto& [name, phase] : states) {
            UpdateWindow::show(
                *state, "1.4.0",
                name == "idle-download-page" ? std::nullopt : std::optional(package));
            if (phase) {
                // Set on the view directly, so no run has to be started. The next show resets it
                // to idle.
                view()->setPhase(*phase);
            }
            settle();
            QWidget* w = UpdateWindow::window();
            // The phases have different texts and buttons, and grab takes the window at its
            // current size, so it is fitted to its content first.
            w->adjustSize();
            const QImage image = w->grab().toImage();
            EXPECT_GE(image.width(), 380) << name;
            const auto path =
                test::outputDir() /
                ("update-" + name + "-" + (lang == AppLanguage::en ? "en" : "th") + ".png");
            EXPECT_TRUE(image.save(QString::fromStdString(path.string()))) << path;
        }
    }
}

}  // namespace
}  // namespace ovistra
