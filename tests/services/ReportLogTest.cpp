#include <gtest/gtest.h>

#include <QUuid>

#include "common/AppLog.h"
#include "services/ReportLog.h"
#include "support/Gunzip.h"

namespace ovistra {
namespace {

using test::gunzip;

const ReportLog::Scrub kScrub = [] {
    ReportLog::Scrub s;
    s.home = QStringLiteral("/home/alice");
    s.phoneNames = {QStringLiteral("Alice's Pixel 8 · Android 14"), QStringLiteral("Al")};
    return s;
}();

TEST(ReportLog, HomePhoneNamesAndQueriesLeaveTheLog) {
    struct Case {
        const char* line;
        const char* scrubbed;
    };
    const Case cases[] = {
        {"model: /home/alice/.cache/x.onnx loaded", "model: ~/.cache/x.onnx loaded"},
        {"cwd /home/alice", "cwd ~"},
        {"other user /home/alice2/file", "other user /home/alice2/file"},  // only the whole folder
        {"remote: phase → connected(\"Alice's Pixel 8 · Android 14\")",
         "remote: phase → connected(\"<phone>\")"},
        // A phone that is not listed is still found by the log's own forms.
        {"remote: phase → confirm(\"Bob's Galaxy\")", "remote: phase → confirm(\"<phone>\")"},
        {"remote: hello Bob's Galaxy · glasses 1920x1080@60",
         "remote: hello <phone> · glasses 1920x1080@60"},
        {"remote: paired 'Bob's Galaxy' (1234ABCD)", "remote: paired '<phone>' (1234ABCD)"},
        {"session: Laptop → Remote (Bob's Galaxy) · capture 1920×1080 · target 1920×1080 Full-SBS "
         "@ 60",
         "session: Laptop → Remote (<phone>) · capture 1920×1080 · target 1920×1080 Full-SBS @ 60"},
        // A two-letter name is not hunted through ordinary words.
        {"Also fine", "Also fine"},
        {"update: GET https://dl.example/o.zip?token=s3cret&u=alice#frag done",
         "update: GET https://dl.example/o.zip done"},
        {"link \"http://h/p?q=1\" and (https://h2/?a=b)", "link \"http://h/p\" and (https://h2/)"},
        {"no query https://h/p/ stays", "no query https://h/p/ stays"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReportLog::scrub(c.line, kScrub), c.scrubbed) << c.line;
    }
    // Line structure is kept.
    EXPECT_EQ(ReportLog::scrub("a /home/alice/x\nb\n", kScrub), "a ~/x\nb\n");
}

// Planted lines in the forms the application writes them, for a user "alice" on a computer she
// named after herself.
TEST(ReportLog, TheComputersAndTheUsersNamesLeaveTheLog) {
    ReportLog::Scrub s;
    s.home = QStringLiteral("/home/alice");
    s.computerNames = {QStringLiteral("Alice’s ThinkPad"), QStringLiteral("alice-tp.fritz.box")};
    s.userName = QStringLiteral("alice");
    struct Case {
        const char* line;
        const char* scrubbed;
    };
    const Case cases[] = {
        {"remote: announced as 'Ovistra Alice’s ThinkPad' (_ovistra._tcp)",
         "remote: announced as 'Ovistra <computer>' (_ovistra._tcp)"},
        // Avahi's alternative name keeps its number; both names of the collision line go.
        {"remote: service name 'Ovistra Alice’s ThinkPad' taken — announcing as 'Ovistra "
         "Alice’s ThinkPad #2'",
         "remote: service name 'Ovistra <computer>' taken — announcing as 'Ovistra <computer>'"},
        {"remote: announced as 'Ovistra Alice’s ThinkPad #2' (_ovistra._tcp)",
         "remote: announced as 'Ovistra <computer>' (_ovistra._tcp)"},
        // The host name, whole and by its first label.
        {"update: FAILED — Host alice-tp.fritz.box not found",
         "update: FAILED — Host <computer> not found"},
        {"activity: screensaver inhibit unavailable (alice-tp refused)",
         "activity: screensaver inhibit unavailable (<computer> refused)"},
        // The login name as a folder of a path outside the home folder, and as a word.
        {"model cache: /media/alice/USB/DepthCoreF16.onnx not found",
         "model cache: /media/<user>/USB/DepthCoreF16.onnx not found"},
        {"font not loaded: /run/media/alice/fonts/x.ttf",
         "font not loaded: /run/media/<user>/fonts/x.ttf"},
        {"cwd /home/alice/x and /var/home/alice", "cwd ~/x and /var/home/<user>"},
        {"session started by alice.", "session started by <user>."},
        // A name in a URL's query goes with the query.
        {"update: GET https://dl.test/o.zip?sig=abc&user=alice done",
         "update: GET https://dl.test/o.zip done"},
        {"GET http://alice-tp:8080/p?q=1", "GET http://<computer>:8080/p"},
        // Names that merely contain it stay.
        {"/media/alice2/x malice alice_b", "/media/alice2/x malice alice_b"},
        // The serial number of a display's key; vendor, model and name stay.
        {"auto-start: glasses vanished (16652-1234-987654321-XREAL One)",
         "auto-start: glasses vanished (16652-1234-<serial>-XREAL One)"},
        {"auto-start: glasses re-appeared 3 s after vanishing (16652-1234-987654321-XREAL One) — "
         "3D toggle / replug grace, not a new connection",
         "auto-start: glasses re-appeared 3 s after vanishing (16652-1234-<serial>-XREAL One) — "
         "3D toggle / replug grace, not a new connection"},
        // What is no one's stays readable: display models, the OS, ordinary words.
        {"display: XREAL One — 3840×1080 px @ 60 Hz · Full-SBS · Glasses",
         "display: XREAL One — 3840×1080 px @ 60 Hz · Full-SBS · Glasses"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReportLog::scrub(c.line, s), c.scrubbed) << c.line;
    }
}

// Short and generic names are taken as folders of a path only, so the log stays readable; a
// short computer name still goes where the log announces it.
TEST(ReportLog, ShortAndGenericNamesGoOnlyWhereTheyCannotBeOrdinaryWords) {
    struct Case {
        const char* user;
        const char* computer;
        const char* line;
        const char* scrubbed;
    };
    const Case cases[] = {
        {"a", "", "a user at /media/a/disk and /media/ab/c",
         "a user at /media/<user>/disk and /media/ab/c"},
        {"root", "", "pairing DENIED by user; /media/root/x as root",
         "pairing DENIED by user; /media/<user>/x as root"},
        {"user", "", "preflight: user chose Half-SBS for /run/media/user/",
         "preflight: user chose Half-SBS for /run/media/<user>/"},
        {"jo", "pc", "remote: announced as 'Ovistra pc' (_ovistra._tcp) · jo pc",
         "remote: announced as 'Ovistra <computer>' (_ovistra._tcp) · jo pc"},
        {"", "localhost", "GET http://localhost:8080/x", "GET http://localhost:8080/x"},
        // A login name that is a placeholder's word does not break the placeholder.
        {"computer", "Alice-PC", "host Alice-PC for computer /media/computer/x",
         "host <computer> for <user> /media/<user>/x"},
    };
    for (const Case& c : cases) {
        ReportLog::Scrub s;
        s.userName = QString::fromUtf8(c.user);
        if (*c.computer) s.computerNames = {QString::fromUtf8(c.computer)};
        EXPECT_EQ(ReportLog::scrub(c.line, s), c.scrubbed) << c.user << ": " << c.line;
    }
}

// The attachment is the application log's tail, scrubbed, then gzipped.
TEST(ReportLog, AttachmentIsTheScrubbedTailGzipped) {
    const std::string marker = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    AppLog::write("report-log-test " + marker +
                  " /home/alice/Videos https://x.test/a?key=1 Alice's Pixel 8 · Android 14");
    const auto gz = ReportLog::attachment(kScrub);
    ASSERT_TRUE(gz);
    ASSERT_GE(gz->size(), 18);
    EXPECT_EQ(static_cast<unsigned char>((*gz)[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>((*gz)[1]), 0x8b);
    const std::string text = gunzip(*gz);
    EXPECT_NE(text.find("report-log-test " + marker + " ~/Videos https://x.test/a <phone>"),
              std::string::npos);
    EXPECT_EQ(text.find("/home/alice"), std::string::npos);
    EXPECT_EQ(text.find("key=1"), std::string::npos);
    EXPECT_EQ(text.find("Pixel 8"), std::string::npos);
    // The limit applies to the log text before compression.
    const auto small = ReportLog::attachment(kScrub, 64);
    ASSERT_TRUE(small);
    EXPECT_LE(gunzip(*small).size(), 64u);
}

}  // namespace
}  // namespace ovistra
