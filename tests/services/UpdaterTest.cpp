/*
 * Runs whole updates against an HTTPS server in the test process, then checks the folders, the log
 * and the recorded callbacks. The fixture sets up an installed version, a served package, a
 * payload that describes it and a configuration whose callbacks write back into the fixture. The
 * updater works on a second thread while the test thread's event loop answers its requests, so a
 * mutex guards what both may touch. The package has to be served before a payload is made, since
 * the payload takes its address from the running server. The last tests call single functions
 * without the fixture.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QProcess>
#include <QThread>
#include <fstream>
#include <mutex>
#include <random>

#include "platform/ArchiveReader.h"
#include "services/PackageVerifier.h"
#include "services/TestHttpsServer.h"
#include "services/TestPackages.h"
#include "services/Updater.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

namespace fs = std::filesystem;
using test::HttpRequest;
using test::HttpResponse;
using test::ZipItem;

// An installed application folder "Apps/Ovistra.app" (version 1.0.0) in a temporary folder,
// a server that hands out one package, a signing key, and a run of the updater on a thread of
// its own while this thread serves.
class UpdaterRun : public ::testing::Test {
protected:
    void SetUp() override { test::writeBundle(bundle, "1.0.0"); }

    // Serves `bytes` at /pkg.zip.
    void serve(const QByteArray& bytes) {
        package = bytes;
        // A second call replaces the server, so payloads made before it still hold the old
        // address. The handler reads `package` when a request arrives, not when the server is
        // made.
        server = std::make_unique<test::TestHttpsServer>([this](const HttpRequest& req) {
            HttpResponse r;
            // A prefix match, because the payload's address carries a query after the file name.
            if (!req.path.startsWith("/pkg.zip")) {
                r.status = 404;
                return r;
            }
            r.body = package;
            return r;
        });
    }
    // Needs serve() first, for the address. The signature covers the raw digest, while the
    // checksum is sent as upper-case hex, so each successful run also shows that the case of the
    // digits does not matter.
    AppUpdatePayload payloadFor(const QByteArray& bytes) const {
        const QByteArray digest = test::sha256(bytes);
        // The query has a recognisable word in it, which the install test then looks for in the
        // log.
        return {server->baseURL() + "/pkg.zip?token=secret",
                QString::fromLatin1(digest.toHex()).toUpper(), key.sign(digest)};
    }
    // Builds a configuration under which a good package installs; tests change single fields of
    // the copy they get.
    UpdaterConfig config() {
        UpdaterConfig c;
        c.bundle = bundle;
        c.publicKeyBase64 = key.publicKeyBase64();
        // The server's certificate is signed by an authority made in the test, so the connection
        // would be refused without this.
        c.extraCaCertificates = {test::TestPki::shared().ca};
        // Short, so that the test with a server that never answers ends soon.
        c.idleTimeout = std::chrono::milliseconds(2000);
        c.openArchive = [](const fs::path& p) { return platform::openZipArchive(p); };
        // Really runs the unpacked script, so its exit status, chosen when the package was made,
        // decides the outcome.
        c.libraryCheck = [](const fs::path& exe) {
            return Updater::runSelfTest(exe, {"--avctest"}, std::chrono::seconds(10));
        };
        // Records the request and reports success without starting anything.
        c.relaunch = [this](const fs::path& exe, qint64 pid) {
            relaunched = {exe, pid};
            return true;
        };
        c.requestQuit = [this] { ++quitRequests; };
        // Called on the updater's thread during a run and on the test thread during clean-up. The
        // line is copied, as a string_view does not own its text.
        c.log = [this](std::string_view line) {
            std::lock_guard lock(logMutex);
            logLines.emplace_back(line);
        };
        return c;
    }

    // Runs perform() on its own thread; the error it threw, if any.
    std::optional<UpdaterError> run(const AppUpdatePayload& payload, const UpdaterConfig& c) {
        std::optional<UpdaterError> error;
        bool done = false;
        // The server answers from this thread's event loop. Running perform() here, or blocking in
        // wait() straight away, would leave its requests unanswered.
        QThread* thread = QThread::create([&] {
            try {
                Updater::perform(payload, c, [&](const Updater::Phase& p) {
                    std::lock_guard lock(logMutex);
                    phases.push_back(p);
                });
            } catch (const UpdaterFailure& f) {
                // An empty result therefore means that perform() returned normally.
                error = f.error;
            }
        });
        QObject::connect(thread, &QThread::finished, [&] { done = true; });
        thread->start();
        EXPECT_TRUE(test::processEventsUntil([&] { return done; }, std::chrono::seconds(60)));
        // The thread has to be over before it is deleted and before `error` is read, since its
        // lambda refers to this function's locals.
        thread->wait();
        delete thread;
        return error;
    }

    // Compares whole lines, so an expected text must match to the last character.
    bool logHas(const std::string& line) {
        std::lock_guard lock(logMutex);
        return std::find(logLines.begin(), logLines.end(), line) != logLines.end();
    }
    std::string installedVersion() { return test::readFile(bundle / "share/ovistra/version.txt"); }
    // Looks at the entries directly inside Apps, beside the bundle. rfind with position 0 tests
    // for a prefix, so the varying end of the name does not matter.
    bool stagingLeft() {
        for (const auto& e : fs::directory_iterator(apps)) {
            if (e.path().filename().string().rfind(".ovistra-update-", 0) == 0) {
                return true;
            }
        }
        return false;
    }

    // The order of these members matters: the paths are built from `dir`, and the server is
    // destroyed before the package that its handler reads.
    test::TempDir dir;
    fs::path apps = dir.path() / "Apps";
    fs::path bundle = apps / "Ovistra.app";
    test::SigningKey key;
    QByteArray package;
    std::unique_ptr<test::TestHttpsServer> server;
    // Guards `logLines` and `phases` while a run is going; tests read them directly once the
    // thread has ended.
    std::mutex logMutex;
    std::vector<std::string> logLines;
    std::vector<Updater::Phase> phases;
    std::optional<std::pair<fs::path, qint64>> relaunched;
    int quitRequests = 0;
};

TEST_F(UpdaterRun, InstallsSwapsRelaunchesAndTheNextLaunchCleansUp) {
    serve(test::makeZip(test::bundleItems("Ovistra.app", "2.0.0")));
    const auto error = run(payloadFor(package), config());
    ASSERT_FALSE(error) << description(*error);

    EXPECT_EQ(installedVersion(), "2.0.0");
    // The replaced version is kept beside the new one until the next launch.
    EXPECT_EQ(test::readFile(apps / "Ovistra.previous.app/share/ovistra/version.txt"), "1.0.0");
    EXPECT_FALSE(stagingLeft());
    ASSERT_TRUE(relaunched);
    // The new executable is started from the installed path, not from the staging folder it was
    // unpacked in.
    EXPECT_EQ(relaunched->first, bundle / "bin/ovistra");
    // The updater runs inside this process, so this is the process the relaunch has to wait for.
    EXPECT_EQ(relaunched->second, ::getpid());
    EXPECT_EQ(quitRequests, 1);
    // The address without its query (a token there stays out of the log).
    EXPECT_TRUE(logHas("update: downloading " + server->baseURL().toStdString() + "/pkg.zip"));
    EXPECT_TRUE(logHas("update: sha256 ok"));
    EXPECT_TRUE(logHas("update: installed — relaunching"));
    for (const auto& line : logLines) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
    ASSERT_GE(phases.size(), 2u);
    EXPECT_EQ(phases.front().kind, Updater::Phase::Kind::downloading);
    EXPECT_EQ(phases.front().fraction, 0);
    EXPECT_EQ(phases.back().kind, Updater::Phase::Kind::installing);

    // The next launch: the previous folder goes, once, with what a killed run left; a copy
    // started from it removes nothing.
    fs::create_directories(apps / ".ovistra-update-KILLED/unzipped");
    // Cleared so that the comparison below sees the clean-up's lines alone.
    logLines.clear();
    // Here the running copy is the previous folder itself, which must not delete itself.
    Updater::cleanupPreviousVersion(apps / "Ovistra.previous.app", config().log);
    EXPECT_TRUE(fs::exists(apps / "Ovistra.previous.app"));
    Updater::cleanupPreviousVersion(bundle, config().log);
    EXPECT_FALSE(fs::exists(apps / "Ovistra.previous.app"));
    EXPECT_FALSE(stagingLeft());
    // One line exactly: removing the killed run's folder is not logged.
    EXPECT_EQ(logLines, std::vector<std::string>{"update: removed previous version leftover"});
    // Nothing is left to remove, so a repeated call adds no line.
    Updater::cleanupPreviousVersion(bundle, config().log);
    EXPECT_EQ(logLines.size(), 1u);
}

TEST_F(UpdaterRun, ProgressReportsFractionsOfTheAnnouncedLength) {
    auto items = test::bundleItems("Ovistra.app", "2.0.0");
    // Incompressible, so the package is large enough for reports on the way.
    std::string noise(6 << 20, '\0');
    // The fixed seed gives the same bytes in each run.
    std::mt19937 random(7);
    for (char& c : noise) {
        // Takes the top 8 of the generator's 32 bits.
        c = static_cast<char>(random() >> 24);
    }
    // Lies inside the application folder, so the package remains a valid one. Its 6 MiB stay below
    // makeZip's 16 MiB buffer.
    items.push_back({"Ovistra.app/share/ovistra/noise", ZipItem::Kind::file, noise});
    serve(test::makeZip(items));
    UpdaterConfig c = config();
    c.progressInterval = std::chrono::milliseconds(0);
    ASSERT_FALSE(run(payloadFor(package), c));
    std::vector<double> fractions;
    for (const auto& p : phases) {
        if (p.kind == Updater::Phase::Kind::downloading) {
            fractions.push_back(p.fraction);
        }
    }
    // How many reports come between depends on how the bytes arrive; the first and the last do not.
    ASSERT_GE(fractions.size(), 2u);
    EXPECT_EQ(fractions.front(), 0);
    // Equal neighbours pass; a fraction that falls back fails.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
}

// Every refusal leaves the installed folder as it was, no staging folder, no relaunch.
TEST_F(UpdaterRun, RefusalsLeaveTheInstallationUntouched) {
    // Shared by the cases that spoil the payload or the configuration. The other cases keep a
    // correct checksum and signature for their own zip, so the refusal has to come from its
    // contents.
    const QByteArray good = test::makeZip(test::bundleItems("Ovistra.app", "2.0.0"));
    const QByteArray failingSelfTest = test::makeZip(test::bundleItems("Ovistra.app", "2.0.0", 2));
    const QByteArray noApp =
        test::makeZip({{"Ovistra/bin/ovistra", ZipItem::Kind::file, "x", 0755}});
    // There is an .app here, but one level down; it has to be at the top of the zip.
    const QByteArray nestedApp = test::makeZip(test::bundleItems("folder/Ovistra.app", "2.0.0"));
    auto unmarked = test::bundleItems("Ovistra.app", "2.0.0");
    // Index 1 is the marker in the list that bundleItems returns.
    unmarked.erase(unmarked.begin() + 1);
    const QByteArray noMarker = test::makeZip(unmarked);
    auto escaping = test::bundleItems("Ovistra.app", "2.0.0");
    // Three levels up from Ovistra.app leads above the folder the zip is unpacked into.
    escaping.push_back({"Ovistra.app/lib", ZipItem::Kind::symlink, "../../.."});
    const QByteArray escapes = test::makeZip(escaping);
    auto toPrefix = test::bundleItems("Ovistra.app", "2.0.0");
    // From Ovistra.app/share, `..` is the application folder and `../..` is the folder that holds
    // it. The link leaves the application by one level only, and that already counts as out of the
    // tree.
    toPrefix.push_back({"Ovistra.app/share/prefix", ZipItem::Kind::symlink, "../.."});
    const QByteArray linksThePrefix = test::makeZip(toPrefix);
    // 4 MiB of zeros pack into a few KiB: far past 16 times the package.
    auto inflating = test::bundleItems("Ovistra.app", "2.0.0");
    inflating.push_back(
        {"Ovistra.app/share/ovistra/zeros", ZipItem::Kind::file, "", 0644, 4u << 20});
    const QByteArray inflates = test::makeZip(inflating);
    // Gives a well-formed signature over the right digest, so it is the key alone that does not
    // fit.
    test::SigningKey otherKey;

    struct Case {
        const char* name;
        QByteArray zip;
        // Spoils one thing in a payload and configuration that are otherwise valid; null where the
        // zip itself is the fault.
        std::function<void(AppUpdatePayload&, UpdaterConfig&)> change;
        UpdaterError error;
        std::string logLine;  // "" : none expected in particular
    };
    // The cap case sits one byte below the package's size, the smallest excess there is. The last
    // case points the bundle at Apps, a folder without a marker.
    const std::vector<Case> cases = {
        {"checksum", good,
         [](auto& p, auto&) {
             p.sha256 = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
         },
         UpdaterError::checksum, ""},
        {"unsigned", good, [](auto& p, auto&) { p.sig.reset(); }, UpdaterError::signature,
         "update: FAILED — signature check: the package is not signed"},
        {"other-key", good, [&](auto& p, auto&) { p.sig = otherKey.sign(test::sha256(good)); },
         UpdaterError::signature, "update: FAILED — signature check: bad signature"},
        {"garbage-signature", good, [](auto& p, auto&) { p.sig = "not base64!"; },
         UpdaterError::signature, ""},
        {"no-key-in-build", good, [](auto&, auto& c) { c.publicKeyBase64.clear(); },
         UpdaterError::signature, "update: FAILED — signature check: this build has no update key"},
        {"not-found", good, [](auto& p, auto&) { p.url.replace("/pkg.zip", "/missing.zip"); },
         UpdaterError::download, "update: FAILED — download error: download failed (HTTP 404)"},
        {"plain-http", good, [](auto& p, auto&) { p.url.replace("https://", "http://"); },
         UpdaterError::download, "update: FAILED — download error: not an https address"},
        {"invalid-url", good, [](auto& p, auto&) { p.url = "::not a url"; }, UpdaterError::download,
         ""},
        {"over-the-cap", good, [&](auto&, auto& c) { c.maxPackageBytes = good.size() - 1; },
         UpdaterError::download, ""},
        {"self-test-fails", failingSelfTest, nullptr, UpdaterError::libraryCheck,
         "update: FAILED — the new version failed its library check (exit 2)"},
        {"no-app", noApp, nullptr, UpdaterError::unzip,
         "update: FAILED — zip did not contain an .app"},
        {"nested-app", nestedApp, nullptr, UpdaterError::unzip,
         "update: FAILED — zip did not contain an .app"},
        {"no-marker", noMarker, nullptr, UpdaterError::unzip, ""},
        {"symlink-escape", escapes, nullptr, UpdaterError::unzip, ""},
        {"symlink-to-the-prefix", linksThePrefix, nullptr, UpdaterError::unzip,
         "update: FAILED — unsafe archive entry: symlink out of the tree: "
         "Ovistra.app/share/prefix -> ../.."},
        {"inflates-too-far", inflates, nullptr, UpdaterError::unzip,
         "update: FAILED — unsafe archive entry: unpacked size over the limit: "
         "Ovistra.app/share/ovistra/zeros"},
        {"not-installed", good, [&](auto&, auto& c) { c.bundle = apps; },
         UpdaterError::notInstalled, ""},
    };
    // The cases share one installation. That works because each must leave it unchanged, which the
    // checks at the end of the loop confirm before the next case starts.
    for (const Case& c : cases) {
        serve(c.zip);
        // Made after serve(), as each case has a new server and address.
        AppUpdatePayload payload = payloadFor(c.zip);
        UpdaterConfig cfg = config();
        if (c.change) {
            c.change(payload, cfg);
        }
        logLines.clear();
        const auto error = run(payload, cfg);
        // Stops the test here, because the next line dereferences the error.
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(*error, c.error) << c.name << ": " << description(*error);
        if (!c.logLine.empty()) {
            EXPECT_TRUE(logHas(c.logLine)) << c.name << "\n"
                                           << (logLines.empty() ? "" : logLines.back());
        }
        EXPECT_EQ(installedVersion(), "1.0.0") << c.name;
        EXPECT_FALSE(fs::exists(apps / "Ovistra.previous.app")) << c.name;
        EXPECT_FALSE(stagingLeft()) << c.name;
        // Neither this nor the quit count is reset between cases, so one unwanted relaunch would
        // also fail the cases after it.
        EXPECT_FALSE(relaunched) << c.name;
        EXPECT_EQ(quitRequests, 0) << c.name;
    }
}

// The wanted sum is given in upper case and with 16 digits; the log shows it in lower case and cut
// to 12, abcdef012345, so both sums read alike.
TEST_F(UpdaterRun, ChecksumLineShowsTwelveDigitsOfEach) {
    serve(test::makeZip(test::bundleItems("Ovistra.app", "2.0.0")));
    AppUpdatePayload p = payloadFor(package);
    p.sha256 = "ABCDEF0123456789";
    ASSERT_EQ(run(p, config()), UpdaterError::checksum);
    const std::string got = PackageVerifier::hex(test::sha256(package)).left(12).toStdString();
    EXPECT_TRUE(logHas("update: FAILED — sha256 mismatch (got " + got + "…, want abcdef012345…)"));
}

// Covers two refusals that depend on the state of the installation and the process, not on the
// package, which is good in both.
TEST_F(UpdaterRun, RunningFromThePreviousFolderOrASecondRunIsRefused) {
    const fs::path previous = apps / "Ovistra.previous.app";
    test::writeBundle(previous, "0.9.0");
    serve(test::makeZip(test::bundleItems("Ovistra.app", "2.0.0")));
    UpdaterConfig fromPrevious = config();
    // An update moves the installed folder to this name, so a copy running from there would be in
    // its own way.
    fromPrevious.bundle = previous;
    EXPECT_EQ(run(payloadFor(package), fromPrevious), UpdaterError::runningPrevious);
    EXPECT_TRUE(fs::exists(previous / "bin/ovistra"));

    // A first run hangs on a server that never answers; a second one meanwhile is refused.
    test::TestHttpsServer stalling([](const HttpRequest&) {
        HttpResponse r;
        r.stall = true;
        return r;
    });
    AppUpdatePayload stalled = payloadFor(package);
    stalled.url = stalling.baseURL() + "/pkg.zip";
    std::optional<UpdaterError> first;
    bool firstDone = false;
    // run() would wait for the end, so this thread is made by hand and left running while the
    // second run is tried.
    QThread* thread = QThread::create([&] {
        try {
            // A null progress callback is accepted.
            Updater::perform(stalled, config(), nullptr);
        } catch (const UpdaterFailure& f) {
            first = f.error;
        }
    });
    QObject::connect(thread, &QThread::finished, [&] { firstDone = true; });
    thread->start();
    // Once the request has arrived, the first run is certainly inside perform(). Without this wait
    // the second run could start before it.
    ASSERT_TRUE(test::processEventsUntil([&] { return !stalling.requests().empty(); }));
    EXPECT_EQ(run(payloadFor(package), config()), UpdaterError::busy);
    // The stalled one gives up after the idle time-out.
    EXPECT_TRUE(test::processEventsUntil([&] { return firstDone; }, std::chrono::seconds(20)));
    // `first` is written by the thread, so it is read only after the thread has ended.
    thread->wait();
    delete thread;
    EXPECT_EQ(first, UpdaterError::download);
    EXPECT_EQ(installedVersion(), "1.0.0");
}

// Another launch's clean-up while a run downloads (an instance on another display, a test run):
// the run's staging folder stays, a killed run's goes, and the run installs.
TEST_F(UpdaterRun, ARunsStagingFolderSurvivesAnotherLaunchsCleanUp) {
    const QByteArray zip = test::makeZip(test::bundleItems("Ovistra.app", "2.0.0"));
    const qint64 half = zip.size() / 2;
    const fs::path killed = apps / ".ovistra-update-KILLED";
    fs::create_directories(killed / "unzipped");
    // Stays -1 if the clean-up never ran, which tells that apart from 0, a clean-up that removed
    // the run's own folder too.
    int stagingDuringCleanUp = -1;
    bool killedGone = false;
    test::TestHttpsServer slow([&](const HttpRequest&) {
        HttpResponse r;
        r.contentLength = zip.size();
        // Called with the offset reached so far: 0 gives the first half, `half` gives the rest and
        // any other offset ends the body. For 1001 bytes that is 500, then 501.
        r.stream = [&](qint64 offset) {
            if (offset == 0) {
                return zip.left(half);
            }
            if (offset == half) {
                // Half the package is in the run's staging folder now.
                Updater::cleanupPreviousVersion(bundle, nullptr);
                // Counts from 0 after the clean-up has run; the comparison adds 1 for each name
                // with the staging prefix.
                stagingDuringCleanUp = 0;
                for (const auto& e : fs::directory_iterator(apps)) {
                    stagingDuringCleanUp +=
                        e.path().filename().string().rfind(".ovistra-update-", 0) == 0;
                }
                // The count does not say which folder stayed, so the killed run's one is checked
                // by name.
                killedGone = !fs::exists(killed);
                return zip.mid(half);
            }
            return QByteArray();
        };
        return r;
    });
    AppUpdatePayload p{slow.baseURL() + "/pkg.zip", PackageVerifier::hex(test::sha256(zip)),
                       key.sign(test::sha256(zip))};
    const auto error = run(p, config());
    // Checked before the ASSERT below, so that a failed run still reports what the clean-up did.
    EXPECT_EQ(stagingDuringCleanUp, 1);
    EXPECT_TRUE(killedGone);
    ASSERT_FALSE(error) << description(*error) << "\n" << (logLines.empty() ? "" : logLines.back());
    EXPECT_EQ(installedVersion(), "2.0.0");
    EXPECT_FALSE(stagingLeft());
}

// A server that announces fewer bytes than it sends, one that sends more than the cap without
// announcing a length, and one that announces more than the cap are all cut off.
TEST_F(UpdaterRun, LyingOrOversizedDownloadsAreRefused) {
    const QByteArray zip = test::makeZip(test::bundleItems("Ovistra.app", "2.0.0"));
    struct Case {
        const char* name;
        // Sent as the content length; none means that the body ends when the connection closes.
        std::optional<qint64> announced;
        qint64 cap;
        UpdaterError error;
    };
    // HTTP takes the announced length as the body's end: the bytes past it are never read, and
    // the shortened package fails its checksum.
    const Case cases[] = {
        {"announces-less", zip.size() - 10, 1 << 30, UpdaterError::checksum},
        {"announces-more", zip.size() + 10, 1 << 30, UpdaterError::download},
        {"no-length-over-cap", std::nullopt, zip.size() - 1, UpdaterError::download},
        {"announces-over-cap", qint64(1) << 40, 1 << 30, UpdaterError::download},
    };
    for (const Case& c : cases) {
        test::TestHttpsServer lying([&](const HttpRequest&) {
            HttpResponse r;
            r.contentLength = c.announced;
            // Sends the whole zip as one piece whatever was announced, so the length and the cap
            // are what differ between the cases.
            r.stream = [&](qint64 offset) { return offset == 0 ? zip : QByteArray(); };
            return r;
        });
        // Checksum and signature fit the complete zip, so a full, accepted download would install.
        AppUpdatePayload p{lying.baseURL() + "/pkg.zip", PackageVerifier::hex(test::sha256(zip)),
                           key.sign(test::sha256(zip))};
        UpdaterConfig cfg = config();
        cfg.maxPackageBytes = c.cap;
        EXPECT_EQ(run(p, cfg), c.error) << c.name;
        EXPECT_EQ(installedVersion(), "1.0.0") << c.name;
    }
}

// Lines there look like `VmRSS:     1234 kB`. stol skips the blanks and stops at the unit, so
// `field` must include the colon. Gives -1 if no line starts with it.
long statusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::strlen(field)));
        }
    }
    return -1;
}

// The package streams to disk: 200 MiB through download, hash and signature check raise the
// process's peak resident size by less than 16 MiB.
TEST_F(UpdaterRun, A200MiBPackageStreamsThroughASmallBuffer) {
    constexpr qint64 kSize = qint64(200) << 20;
    // 256 KiB, so 800 blocks make exactly 200 MiB and the served length equals the announced one.
    const QByteArray block(1 << 18, 'z');
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashes the package block by block, as holding it whole would raise the very peak that is
    // measured.
    for (qint64 done = 0; done < kSize; done += block.size()) {
        hash.addData(block);
    }
    const QByteArray digest = hash.result();
    test::TestHttpsServer big([&](const HttpRequest&) {
        HttpResponse r;
        r.contentLength = kSize;
        // QByteArray shares its data, so each piece refers to the same block. The server lives in
        // this process, and what it buffers counts towards the peak as well.
        r.stream = [&](qint64 offset) { return offset < kSize ? block : QByteArray(); };
        return r;
    });
    const AppUpdatePayload p{big.baseURL() + "/pkg.zip", PackageVerifier::hex(digest),
                             key.sign(digest)};
    // Resets the peak to the current size (Linux 4.0 and later).
    std::ofstream("/proc/self/clear_refs") << "5";
    // Both values are read after the reset. With a peak left over from earlier tests, growth below
    // that mark would not show.
    const long before = statusKiB("VmRSS:");
    const long peakBefore = statusKiB("VmHWM:");
    ASSERT_LE(peakBefore - before, 1024) << "the peak was not reset";
    // It is no zip: the run ends at unpacking, after every byte was downloaded and checked.
    EXPECT_EQ(run(p, config()), UpdaterError::unzip) << (logLines.empty() ? "" : logLines.back());
    // These two lines show that the run got past both checks and did not stop earlier.
    EXPECT_TRUE(logHas("update: sha256 ok"));
    EXPECT_TRUE(logHas("update: signature ok"));
    // Measured from the resident size before the run to the highest point during it.
    const long grown = statusKiB("VmHWM:") - before;
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed blocks in quarantine (256 MiB), so the bound holds only in
    // a normal build.
    EXPECT_LT(grown, 16 * 1024) << "peak grew by " << grown << " KiB";
#endif
    // Goes into the test report, also in builds where the bound is not checked.
    RecordProperty("peakGrowthKiB", static_cast<int>(grown));
}

// The relaunch script gets the path as an argument: blanks, quotes and dollar signs reach the
// new executable intact, and it starts once the old process is gone.
TEST(UpdaterRelaunch, OddPathsStartTheNewExecutable) {
    test::TempDir dir;
    // If the path were pasted into the script's text, the shell would expand $HOME, run the
    // backticks and trip over the quotes.
    const fs::path odd = dir.path() / "My \"Apps\" $HOME `x` 'q'" / "Ovistra.app";
    test::writeBundle(odd, "2.0.0");
    const fs::path out = odd.parent_path() / "standin.out";
    QProcess gone;
    gone.start("/bin/true");
    // Waits until the process has ended, so the relaunch has nothing left to wait for.
    gone.waitForFinished();
    // QProcess reports 0 once its process is over, hence the fallback to a nonzero id.
    ASSERT_TRUE(Updater::relaunchAfterExit(odd / "bin/ovistra",
                                           gone.processId() ? gone.processId() : 999999));
    // The shell creates the file before echo fills it, so its existence alone is not enough.
    ASSERT_TRUE(test::processEventsUntil([&] { return fs::exists(out) && fs::file_size(out) > 0; },
                                         std::chrono::seconds(10)));
    // The blank before the line end is the script's separator followed by no arguments.
    EXPECT_EQ(test::readFile(out), "2.0.0 \n");
}

TEST(UpdaterBundle, ContainingFindsOnlyMarkedFolders) {
    test::TempDir dir;
    const fs::path bundle = dir.path() / "Ovistra.app";
    test::writeBundle(bundle, "1.0.0");
    // The result is a canonical path, so the expected one is resolved too; the temporary folder
    // may be reached through a symlink.
    EXPECT_EQ(AppBundle::containing(bundle / "bin/ovistra"), fs::weakly_canonical(bundle));
    // The same path gives an empty result once the marker is gone: the .app name alone does not
    // make a bundle.
    fs::remove(bundle / "ovistra-app.marker");
    EXPECT_EQ(AppBundle::containing(bundle / "bin/ovistra"), fs::path());
    EXPECT_EQ(AppBundle::containing(dir.path() / "ovistra"), fs::path());
    // User, password, query and fragment are dropped before an address is logged; host and path
    // stay.
    EXPECT_EQ(Updater::loggableURL(QUrl("https://u:p@h.example/a/b.zip?t=1#f")),
              "https://h.example/a/b.zip");
}

}  // namespace
}  // namespace ovistra
