/*
 * Checks the guide topics: their ids and order, the English and Thai entry behind each id, the
 * shortcut strings and the illustrations. A table of expected rows drives the first test, which
 * looks up both languages for a row, compares them with the row and then walks their texts side by
 * side. The later tests pin the exact shortcut wording, the exact matching of ids, the choice
 * between a named language and the one in the app state, and the image lookup. The last test
 * writes two files into the resource directory and removes them again, so that directory must be
 * writable.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <QImage>

#include "fakes/FakeClock.h"
#include "platform/ResourcePaths.h"
#include "session/AppState.h"
#include "ui/guide/GuideTopics.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Theme.h"
#include "ui/panel/CardTestSupport.h"
#include "ui/panel/PanelTestSupport.h"

namespace ovistra::guide {
namespace {

using namespace ui::Theme;

// One character in the Thai block, U+0E00 to U+0E7F, is enough, so a Thai sentence that also holds
// key names or digits counts as Thai. An empty string does not.
bool hasThai(const QString& s) {
    for (QChar c : s) {
        if (c.unicode() >= 0x0E00 && c.unicode() <= 0x0E7F) {
            return true;
        }
    }
    return false;
}

// The whole table: id, symbol, accent, English title and the notes present (R recommend, H too
// high, L too low, S shortcut).
struct Row {
    const char* id;
    const char* icon;
    // A pointer to the theme function rather than a colour: building the table calls nothing in
    // the theme, and the colour is fetched when the test runs row.accent().
    const QColor& (*accent)();
    const char* title;
    // Each letter is checked both ways, so a missing one demands that the note is absent: "RL" for
    // convergence also says that it has no "too high" note. The order of the letters has no
    // meaning.
    const char* notes;
};
// The order of the rows counts, since the ids are compared with guideTopicIds() as one sequence. A
// topic added, dropped or moved there needs the same change here.
const Row kRows[] = {
    {"depth", "cube.transparent", purple, "Depth", "RHLS"},
    {"foreground", "person.and.background.dotted", accentTeal, "Foreground Emphasis", "RHL"},
    {"convergence", "scope", gold, "Convergence", "RL"},
    {"edge", "square.on.square.dashed", accentPink, "Edge Refinement", "RHL"},
    {"antiflicker", "waveform.path.ecg.rectangle", accentBlue, "Anti-Flicker", "RHL"},
    {"swap", "arrow.left.arrow.right", accentGreen, "Swap L/R", "R"},
    {"invert", "square.2.layers.3d", accentGreen, "Invert Depth", "R"},
    {"blanksource", "moon.fill", accentTeal, "Blank this screen while converting", "R"},
    {"singleglasses", "visionpro", accentTeal, "Single-glasses mode", "R"},
    {"preset", "wand.and.stars", accentPink, "Presets", "R"},
    {"preset.general", "macwindow", accentPink, "General", "R"},
    {"preset.still", "photo", accentPink, "Still Image", "R"},
    {"preset.motion", "film", accentPink, "Movie", "R"},
    {"preset.highSpeed", "figure.walk", accentPink, "High-Quality Movie", "R"},
    {"format", "rectangle.split.2x1", accentTeal, "3D Format", "R"},
    {"resolution", "rectangle.and.text.magnifyingglass", accentTeal, "Resolution", "R"},
    {"ratio", "aspectratio", accentTeal, "Ratio", "R"},
    {"depthquality", "cube.transparent", gold, "Performance Mode", "R"},
    {"maxfps", "speedometer", gold, "Max FPS", "RHL"},
    {"captureres", "camera.viewfinder", gold, "Capture Resolution", "RHL"},
    {"motion", "figure.run", gold, "Motion Enhancement", "R"},
    {"source", "rectangle.on.rectangle", accentTeal, "Source Display", "R"},
    {"output", "eyeglasses", accentTeal, "Output Display", "R"},
    {"autostart", "play.circle.fill", accentGreen, "Auto-Start", "R"},
    {"remotescreen", "iphone.gen3", gold, "Remote Screen", "R"},
    {"markglasses", "eyeglasses", gold, "Mark as Glasses", "R"},
    {"mode", "rectangle.split.3x1", purple, "Basic / Advanced", "R"},
    {"start", "play.fill", purple, "Start / Stop Conversion", "RS"},
    {"monitor", "gauge.with.dots.needle.67percent", purple, "Realtime Monitor", "R"},
    {"language", "globe", accentTeal, "Language", ""},
    {"guidetoggle", "sparkles.rectangle.stack.fill", accentPink, "Guide Dialog", "R"},
    {"pin", "pin.fill", gold, "Pin on Top", "S"},
    {"collapse", "sidebar.left", purple, "Collapse to Sidebar", ""},
    {"settings", "gearshape.fill", gold, "Settings", ""},
};

// The texts that read the same in both languages.
const std::set<QString> kSameInBoth = {"Remote Screen", "Auto", "(Ctrl+Alt+S)"};

// Puts the texts of an entry in a fixed order, so that one index means the same field in both
// languages. Title and description come first, the notes that may be absent after them.
std::vector<std::optional<QString>> texts(const GuideEntry& e) {
    return {e.title, e.desc, e.recommend, e.high, e.low, e.shortcut};
}

TEST(GuideTopics, EveryTopicInBothLanguagesWithTheSameStructure) {
    std::vector<QString> ids;
    for (const Row& row : kRows) {
        ids.push_back(QString::fromLatin1(row.id));
    }
    // Comparing whole lists catches a missing, an extra and a misplaced topic alike, which the
    // lookups by row below could not do.
    EXPECT_EQ(guideTopicIds(), ids) << "the table's topics and their lookup order";

    for (const Row& row : kRows) {
        SCOPED_TRACE(row.id);
        const auto en = guideEntry(QString::fromLatin1(row.id), AppLanguage::en);
        const auto th = guideEntry(QString::fromLatin1(row.id), AppLanguage::th);
        // Both entries are dereferenced from here on, so a failed lookup has to end the test; the
        // rows after it are then not checked.
        ASSERT_TRUE(en && th);
        EXPECT_EQ(en->icon, row.icon);
        EXPECT_TRUE(ui::SymbolIcon::exists(en->icon)) << "the symbol has a drawing";
        EXPECT_EQ(en->accent, row.accent());
        EXPECT_EQ(en->title, row.title);
        const QString notes = QString::fromLatin1(row.notes);
        // Holding both languages to the same letters gives them the same set of notes, which the
        // comparison by index below builds on.
        for (const auto* e : {&*en, &*th}) {
            EXPECT_EQ(e->recommend.has_value(), notes.contains('R'));
            EXPECT_EQ(e->high.has_value(), notes.contains('H'));
            EXPECT_EQ(e->low.has_value(), notes.contains('L'));
            EXPECT_EQ(e->shortcut.has_value(), notes.contains('S'));
            EXPECT_FALSE(e->desc.isEmpty());
        }
        EXPECT_EQ(th->icon, en->icon);
        EXPECT_EQ(th->accent, en->accent);
        const auto enTexts = texts(*en);
        const auto thTexts = texts(*th);
        for (size_t i = 0; i < enTexts.size(); ++i) {
            // A note that English lacks is skipped. For "swap" with its "R", the title,
            // description and recommendation are compared and indices 3 to 5 are passed over.
            if (!enTexts[i]) {
                continue;
            }
            SCOPED_TRACE(enTexts[i]->toStdString());
            EXPECT_FALSE(hasThai(*enTexts[i]));
            EXPECT_FALSE(thTexts[i]->contains(QChar(0x00D7))) << "Thai writes multipliers with x";
            // The exception is looked up by the whole English text, not by a word in it: "Auto"
            // alone may stay as it is, while a sentence containing it still needs Thai. Such a
            // text must then be identical in both languages.
            if (kSameInBoth.count(*enTexts[i])) {
                EXPECT_EQ(*thTexts[i], *enTexts[i]);
            } else {
                EXPECT_TRUE(hasThai(*thTexts[i])) << thTexts[i]->toStdString();
            }
        }
    }
}

TEST(GuideTopics, ShortcutsAreTheGlobalKeysJoinedInOrder) {
    struct Case {
        const char* id;
        AppLanguage lang;
        const char* text;
    };
    const Case cases[] = {
        {"depth", AppLanguage::en,
         "(Ctrl+Alt+]) increase by 0.5 · (Ctrl+Alt+[) decrease by 0.5 · "
         "(Ctrl+Alt+0) reset to 1.0"},
        {"pin", AppLanguage::en,
         "(Ctrl+Alt+P) toggles it · (Ctrl+Alt+W) brings the window to the front"},
        {"start", AppLanguage::en, "(Ctrl+Alt+S)"},
        {"start", AppLanguage::th, "(Ctrl+Alt+S)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto e = guideEntry(QString::fromLatin1(c.id), c.lang);
        // Checks the entry first and its shortcut second, as the next line dereferences both.
        ASSERT_TRUE(e && e->shortcut);
        // The separating dot takes two bytes in UTF-8, so reading the expected text as Latin-1
        // would turn it into two characters and the comparison would fail.
        EXPECT_EQ(*e->shortcut, QString::fromUtf8(c.text));
    }
    // The Thai texts keep the key pieces and put Thai words between them.
    for (const char* id : {"depth", "pin"}) {
        const auto en = guideEntry(QString::fromLatin1(id), AppLanguage::en);
        const auto th = guideEntry(QString::fromLatin1(id), AppLanguage::th);
        const QStringList enItems = en->shortcut->split(QString::fromUtf8(" · "));
        const QStringList thItems = th->shortcut->split(QString::fromUtf8(" · "));
        // The loop indexes both lists by the English count, so unequal lengths must stop the test
        // here. "depth" splits into three items and "pin" into two.
        ASSERT_EQ(thItems.size(), enItems.size()) << id;
        for (int i = 0; i < enItems.size(); ++i) {
            // Takes everything up to and including the first closing bracket: in "(Ctrl+Alt+])
            // increase by 0.5" it stands at index 11, so the first 12 characters are kept. Without
            // a bracket indexOf() gives -1, the piece is empty and the next check fails.
            const QString keys = enItems[i].left(enItems[i].indexOf(')') + 1);
            EXPECT_TRUE(keys.startsWith("(Ctrl+Alt+")) << keys.toStdString();
            EXPECT_TRUE(thItems[i].startsWith(keys)) << thItems[i].toStdString();
            EXPECT_TRUE(hasThai(thItems[i]));
        }
    }
}

TEST(GuideTopics, IdsMatchExactlyAndTheLanguageComesFromTheStateUnlessNamed) {
    panel::test::CardFixture f;
    // Near misses of real ids, in case or by a space at either end, must find nothing: the lookup
    // neither trims nor folds case.
    for (const char* id : {"Depth", " depth", "depth ", "", "DEPTH", "preset.Still", "unknown"}) {
        EXPECT_FALSE(guideEntry(QString::fromLatin1(id), *f.state)) << '"' << id << '"';
    }
    f.state->setLanguage(AppLanguage::th);
    const auto th = guideEntry("depth", *f.state);
    ASSERT_TRUE(th);
    EXPECT_EQ(th->title, QString::fromUtf8("ความลึก"));
    EXPECT_EQ(th->recommend, guideEntry("depth", AppLanguage::th)->recommend);
    // The state is still set to Thai here, so an English result shows that the named language wins
    // over it.
    const auto en = guideEntry("depth", *f.state, AppLanguage::en);
    ASSERT_TRUE(en);
    EXPECT_EQ(en->title, "Depth");
    EXPECT_EQ(en->desc, guideEntry("depth", AppLanguage::en)->desc);
    f.state->setLanguage(AppLanguage::en);
    // This title is the same in both languages, so naming Thai over an English state must give the
    // same text as the state alone.
    EXPECT_EQ(guideEntry("remotescreen", *f.state, AppLanguage::th)->title, "Remote Screen");
    EXPECT_EQ(guideEntry("remotescreen", *f.state)->title, "Remote Screen");
}

TEST(GuideTopics, EveryTopicShipsAnIllustrationAndAnyIdWithAFileHasOne) {
    for (const QString& id : guideTopicIds()) {
        const auto image = guideImage(id);
        ASSERT_TRUE(image) << id.toStdString();
        EXPECT_GE(image->width(), 200) << id.toStdString();
        EXPECT_GE(image->height(), 120) << id.toStdString();
    }
    // The id must not act as a path: joined to the directory as it stands, "../guide/depth" could
    // lead back to the picture of a real topic.
    for (const char* id : {"", "Depth", "nothing-here", "../guide/depth", "/depth"}) {
        EXPECT_FALSE(guideImage(QString::fromLatin1(id))) << id;
    }

    // A file decides, not the table: an id outside the table with a file has an illustration,
    // and an unreadable file gives none.
    const auto dir = platform::resourceDir() / "guide";
    // The names match no topic id, so the files neither replace a shipped picture nor have an
    // entry in the table.
    const auto extra = dir / "zz-guide-test-extra.png";
    const auto broken = dir / "zz-guide-test-broken.png";
    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(extra.string())));
    {
        // The file exists under a .png name but its content is no image, which separates "cannot
        // be read" from "is not there". Closing it writes out the buffered text before the lookup
        // opens it.
        std::FILE* out = std::fopen(broken.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fputs("not a picture", out);
        std::fclose(out);
    }
    // Both lookups run before the files are removed, and their results are checked only
    // afterwards, so a failed check here does not leave the files in the resource directory.
    const auto found = guideImage("zz-guide-test-extra");
    const auto unreadable = guideImage("zz-guide-test-broken");
    std::filesystem::remove(extra);
    std::filesystem::remove(broken);
    ASSERT_TRUE(found);
    // The picture comes back at its own 40 by 30, below the 200 by 120 asked of the topics above:
    // the lookup itself neither scales nor sets a minimum.
    EXPECT_EQ(found->size(), QSize(40, 30));
    EXPECT_FALSE(unreadable);
    // Having an illustration does not make an id a topic.
    EXPECT_FALSE(guideEntry("zz-guide-test-extra", AppLanguage::en));
}

}  // namespace
}  // namespace ovistra::guide
