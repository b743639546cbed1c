/*
 * Exercises the JSON file that holds paired phones, through the store's public calls and by
 * reading the folder directly. The fixture supplies a temporary folder, a clock the test can move
 * and a list of log lines; building another store on the same folder plays the part of the next
 * run, which shows what really reached the disk. The tests cover changes to the list, file
 * permissions, damaged or unusual files and use from several threads. Damaged content is expected
 * to be set aside under another name, while a path that is no regular file is left alone and
 * blocks saving.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <functional>
#include <thread>

#include "remote/RemoteDeviceStore.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

namespace fs = std::filesystem;

QDateTime at(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

// The key and both times are fixed, so two calls with the same arguments give equal devices and a
// test can compare whole records.
RemoteDevice phone(const char* id, const char* name, const char* inst = "") {
    return {id,
            name,
            inst,
            "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
            at(1'765'000'000'123),
            at(1'765'000'000'123)};
}

// Keeps only the permission bits, dropping the file type, so the result compares directly with
// values such as 0600. stat follows links.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

std::vector<QString> ids(const std::vector<RemoteDevice>& list) {
    std::vector<QString> out;
    for (const auto& d : list) out.push_back(d.id);
    return out;
}

// The store's callbacks capture the fixture and use the clock and the log, so the store is
// declared last: those members exist before it is built and outlive it.
struct StoreFixture : ::testing::Test {
    test::TempDir tmp;
    fs::path folder = tmp.path() / "share" / "Vantor";
    QDateTime clock = at(1'766'000'000'000);
    std::vector<std::string> logLines;
    std::unique_ptr<RemoteDeviceStore> store = make();

    // Uses the same folder, clock and log each time. A store made while another is alive reads
    // what that one has saved, so comparing the two checks the file against memory.
    std::unique_ptr<RemoteDeviceStore> make() {
        return std::make_unique<RemoteDeviceStore>(
            RemoteDeviceStore::Options{folder, [this] { return clock; },
                                       [this](std::string_view l) { logLines.emplace_back(l); }});
    }
    fs::path file() const { return folder / "remote_devices.json"; }
    QJsonArray fileArray() const {
        return QJsonDocument::fromJson(QByteArray::fromStdString(test::readFile(file()))).array();
    }
    // Looks for the prefix only, since the rest of the name is chosen by the store. The folder
    // must already exist, or the directory iterator throws.
    std::vector<fs::path> asideFiles() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(folder)) {
            if (e.path().filename().string().starts_with("remote_devices.json.corrupt-"))
                out.push_back(e.path());
        }
        return out;
    }
};

TEST_F(StoreFixture, FirstWriteMakesPrivateFolderAndFile) {
    EXPECT_TRUE(store->all().empty());
    EXPECT_FALSE(store->device("a"));
    // Neither building a store nor reading from it creates anything on disk; the first save does.
    EXPECT_FALSE(fs::exists(folder));

    store->upsert(phone("a", "Pixel 8 · Android 14"));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder.parent_path()), 0700u) << "missing parents are made private too";
    EXPECT_EQ(modeOf(file()), 0600u);
    const QJsonArray a = fileArray();
    ASSERT_EQ(a.size(), 1);
    const QJsonObject o = a[0].toObject();
    EXPECT_FALSE(o.contains("inst")) << "an empty install id is left out";
    EXPECT_EQ(o["id"], "a");
    // Seconds since 2001-01-01 UTC with fractions.
    EXPECT_DOUBLE_EQ(o["added"].toDouble(), 1'765'000'000.123 - 978'307'200.0);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // A second store (the next run) reads back an equal device.
    auto next = make();
    EXPECT_EQ(next->device("a"), phone("a", "Pixel 8 · Android 14"));
}

TEST_F(StoreFixture, UpsertReplacesAndMovesToTheEnd) {
    store->upsert(phone("a", "one"));
    store->upsert(phone("b", "two"));
    store->upsert(phone("c", "two"));  // same name, other id: both kept
    RemoteDevice renewed = phone("a", "one again", "inst-a");
    store->upsert(renewed);
    // Replacing "a" does not keep its old place: a, b, c becomes b, c, a.
    EXPECT_EQ(ids(store->all()), (std::vector<QString>{"b", "c", "a"}));
    EXPECT_EQ(store->device("a"), renewed);
    EXPECT_EQ(make()->all(), store->all());
}

TEST_F(StoreFixture, TouchAndRemove) {
    store->upsert(phone("a", "one"));
    store->upsert(phone("b", "two"));
    const auto stamp = fs::last_write_time(file());
    const std::string before = test::readFile(file());

    store->touch("missing");
    EXPECT_EQ(test::readFile(file()), before) << "nothing is written for an absent id";

    // The store takes the time for lastSeen from the injected clock, so the exact value can be
    // checked. The added time must stay as it was.
    clock = at(1'767'000'000'500);
    store->touch("b");
    EXPECT_EQ(store->device("b")->lastSeen, clock);
    EXPECT_EQ(store->device("b")->added, phone("b", "two").added);
    EXPECT_EQ(make()->device("b")->lastSeen, clock);

    // With the file gone, its return proves that remove wrote it again from the list in memory.
    fs::remove(file());
    store->remove("missing");
    EXPECT_TRUE(fs::exists(file())) << "remove rewrites the file even when nothing matched";
    store->remove("a");
    EXPECT_EQ(ids(make()->all()), (std::vector<QString>{"b"}));
    (void)stamp;
}

// Allow: older records of the same phone go (same install id when both have one, else the same
// name) and the new device is stored, in one write.
TEST_F(StoreFixture, StorePairingReplacesTheSamePhone) {
    store->upsert(phone("old-inst", "Old name", "inst-1"));
    store->upsert(phone("other-inst", "Pixel", "inst-2"));
    store->upsert(phone("same-name", "Pixel"));
    store->upsert(phone("keep", "Galaxy"));
    const auto removed = store->storePairing(phone("new", "Pixel", "inst-1"));
    // "old-inst" goes because it shares inst-1. "same-name" goes because it has no install id and
    // the name is equal. "other-inst" is also called Pixel but stays: both sides have an install
    // id and these differ.
    EXPECT_EQ(removed, (std::vector<QString>{"old-inst", "same-name"}));
    EXPECT_EQ(ids(store->all()), (std::vector<QString>{"other-inst", "keep", "new"}));
    EXPECT_EQ(ids(make()->all()), ids(store->all()));

    // The new record has no install id, so the name alone decides and "keep", also called Galaxy,
    // is replaced.
    const auto noInst = store->storePairing(phone("newer", "Galaxy"));
    EXPECT_EQ(noInst, (std::vector<QString>{"keep"}));
}

TEST_F(StoreFixture, CorruptFileIsKeptAsideAndTheStoreStartsEmpty) {
    fs::create_directories(folder);
    // The first content is no JSON at all; the second is valid JSON but an object where a list is
    // expected. Both count as a corrupt file.
    for (const char* content : {"not json", "{\"id\":\"a\"}"}) {
        SCOPED_TRACE(content);
        test::writeFile(file(), content);
        logLines.clear();
        auto s = make();
        EXPECT_TRUE(s->all().empty());
        const auto aside = asideFiles();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(test::readFile(aside[0]), content);
        ASSERT_EQ(logLines.size(), 1u);
        EXPECT_NE(logLines[0].find("remote: paired-device file"), std::string::npos);
        EXPECT_NE(logLines[0].find("kept as"), std::string::npos);
        s->upsert(phone("n", "new"));
        EXPECT_EQ(fileArray().size(), 1);
        // Cleared so that the next round again finds exactly one file set aside.
        fs::remove(aside[0]);
    }
}

// The phones' keys are never written over or through a FIFO or a device (or a link to one),
// nor is one opened to wait on: it stays where it is and the store writes nothing this run. A
// file far larger than any list of phones is kept aside unread.
TEST_F(StoreFixture, AFileThatIsNoRegularFileIsNeverReadFromIt) {
    fs::create_directories(folder);
    struct Case {
        const char* name;
        // Puts the unusual file at the given path. It returns void, which the ASSERT macros need
        // inside a function.
        std::function<void(const fs::path&)> make;
        std::string line;  // after "remote: paired-device file <file> "
        bool keptAside;
        fs::file_type after;  // what is at the path after a save
    };
    const Case cases[] = {
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "is a FIFO, not a regular file \u2014 left where it is and ignored, starting with no "
         "paired phones, nothing will be saved this run",
         false, fs::file_type::fifo},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "is a link to a character device (/dev/zero), not a regular file \u2014 left where it "
         "is and ignored, starting with no paired phones, nothing will be saved this run",
         false, fs::file_type::symlink},
        {"too large", [](const fs::path& p) { test::writeFile(p, std::string(5 << 20, '[')); },
         "is too large (5242880 bytes; at most 4194304), starting with no paired phones \u2014 "
         "kept as ",
         true, fs::file_type::regular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(file());
        logLines.clear();
        auto s = make();
        EXPECT_TRUE(s->all().empty());
        ASSERT_EQ(logLines.size(), 1u);
        // rfind with position 0 tests for a prefix. The line for the large file goes on with the
        // name it was kept under, which the test cannot know in advance.
        EXPECT_EQ(
            logLines[0].rfind("remote: paired-device file " + file().string() + " " + c.line, 0),
            0u)
            << logLines[0];
        EXPECT_EQ(asideFiles().size(), c.keptAside ? 1u : 0u);
        // This save must leave the FIFO or the link as it was, but must write a fresh list once
        // the large file has been moved away.
        s->upsert(phone("n", "new"));
        // symlink_status looks at the link itself; status would report the character device behind
        // it.
        EXPECT_EQ(fs::symlink_status(file()).type(), c.after);
        if (c.keptAside) {
            EXPECT_EQ(fileArray().size(), 1);
        } else if (c.after == fs::file_type::symlink) {
            EXPECT_EQ(fs::read_symlink(file()), "/dev/zero") << "left where it is";
        }
        // Removing a link deletes the link and not its target, so /dev/zero is not touched and the
        // next case starts with an empty folder.
        for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
    }
}

TEST_F(StoreFixture, HalfBadFileKeepsTheGoodEntries) {
    fs::create_directories(folder);
    const QByteArray good =
        RemoteDeviceStore::encode({phone("a", "one", "i"), phone("c", "three")});
    // Builds the list a, b, c, d, e, 7. Entry b lacks a name, d has text for a date and 7 is no
    // object, so three are skipped. Entry e only has a null install id, which reads as empty, so
    // a, c and e are kept.
    QJsonArray list = QJsonDocument::fromJson(good).array();
    list.insert(
        1, QJsonObject{{"id", "b"}, {"key", "x"}, {"added", 1.0}, {"lastSeen", 1.0}});  // no name
    list.append(QJsonObject{
        {"id", "d"}, {"name", "n"}, {"key", "x"}, {"added", "yesterday"}, {"lastSeen", 1.0}});
    QJsonObject nullInst = QJsonDocument::fromJson(RemoteDeviceStore::encode({phone("e", "five")}))
                               .array()[0]
                               .toObject();
    nullInst.insert("inst", QJsonValue::Null);
    list.append(nullInst);
    list.append(7);
    const QByteArray bytes = QJsonDocument(list).toJson();
    test::writeFile(file(), bytes.toStdString());

    auto s = make();
    EXPECT_EQ(ids(s->all()), (std::vector<QString>{"a", "c", "e"}));
    EXPECT_EQ(s->device("e")->inst, "");
    const auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test::readFile(aside[0]), bytes.toStdString()) << "the original is copied aside";
    // The copy holds the phones' keys too, so it must be as private as the file itself.
    EXPECT_EQ(modeOf(aside[0]), 0600u);
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_NE(logLines[0].find("3 unreadable entries skipped, 3 kept"), std::string::npos)
        << logLines[0];
}

TEST_F(StoreFixture, NamesAreCleanedBeforeTheyAreStored) {
    store->upsert(phone("a", "Evil\x1b[31m\nName"));
    // The escape character and the line break each become U+FFFD, while the printable rest of the
    // sequence, "[31m", stays.
    EXPECT_EQ(store->device("a")->name, QString::fromUtf8("Evil\uFFFD[31m\uFFFDName"));
}

// The host's thread pairs and authenticates while the settings view lists and revokes: every
// change lands, and the file always holds a whole list.
TEST_F(StoreFixture, OperationsFromSeveralThreadsAllLand) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([this, t] {
            for (int i = 0; i < 20; ++i) {
                const QString id = QString("t%1-%2").arg(t).arg(i);
                store->upsert(phone(id.toUtf8().constData(), "n"));
                store->touch(id);
                EXPECT_TRUE(store->device(id));
                EXPECT_GE(store->all().size(), 1u);
                // Other threads may be saving at this moment, so this holds only if a save never
                // lets a reader see a partly written file.
                EXPECT_TRUE(
                    RemoteDeviceStore::decode(QByteArray::fromStdString(test::readFile(file()))));
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    // The ids run from t0-0 to t3-19, so 4 threads with 20 phones each leave 80 entries. The
    // shared name "n" must not merge them.
    EXPECT_EQ(store->all().size(), 80u);
    EXPECT_EQ(make()->all(), store->all());
}

TEST(RemoteDeviceStoreDates, ReferenceDateRoundTrip) {
    EXPECT_EQ(RemoteDeviceStore::toFileDate(at(978'307'200'000)), 0.0);
    // A quarter of a second is exact in a double (721692800.25 after the shift to 2001), so the
    // times can be compared for equality.
    const QDateTime t = at(1'700'000'000'250);
    EXPECT_EQ(RemoteDeviceStore::fromFileDate(RemoteDeviceStore::toFileDate(t)), t);
}

}  // namespace
}  // namespace ovistra
