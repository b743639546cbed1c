#include <gtest/gtest.h>

#include <QUuid>

#include "common/AppLog.h"
#include "services/ReportLog.h"
#include "support/Gunzip.h"

namespace ovistra {
namespace {

using test::gunzip;

const ReportLog::Scrub kScrub{
    QStringLiteral("/home/alice"),
    {QStringLiteral("Alice's Pixel 8 · Android 14"), QStringLiteral("Al")}};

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
