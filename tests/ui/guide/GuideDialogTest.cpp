#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "fakes/FakeDisplayServices.h"
#include "session/AppState.h"
#include "support/AnimationClock.h"
#include "support/ScriptedDisplays.h"
#include "support/TestSupport.h"
#include "ui/guide/GuideColumn.h"
#include "ui/guide/GuideDialog.h"
#include "ui/kit/HeaderButtonFace.h"
#include "ui/kit/HoverHelpers.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Transition.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UiScale.h"
#include "ui/panel/CardTestSupport.h"
#include "ui/panel/ControlPanelView.h"
#include "ui/panel/FullPanel.h"
#include "ui/panel/HeaderBar.h"
#include "ui/panel/ModeSelector.h"
#include "ui/panel/PanelBody.h"
#include "ui/panel/PanelTestSupport.h"

namespace ovistra::guide {
namespace {

using namespace std::chrono_literals;
using Note = GuideTextColumn::Note;
using Picture = GuideDialog::Picture;

const QColor kPaper = QColor::fromRgbF(0.19f, 0.17f, 0.27f);

// A laptop, recognised glasses and a monitor the app does not take for glasses (its row has the
// "mark as glasses" switch).
void laptopGlassesMonitor(fakes::FakeDisplayServices& s) {
    panel::test::laptopAndGlasses(s);
    ovistra::test::addMonitor(s);
}

std::optional<QImage> noImages(const QString&) {
    return std::nullopt;
}

// One guide panel at the column's size over a fresh state, shown in its own window.
struct DialogFixture : ::testing::Test {
    static void SetUpTestSuite() {
        ui::loadBundledFonts();
        ui::installApplicationFont();
    }
    void SetUp() override {
        dialog = new GuideDialog(*f.state, std::nullopt, kPaper, Qt::white, 210);
        dialog->setImageLookup(noImages);
        dialog->setFixedSize(320, 620);
        window = panel::test::showOnPanel(dialog, 320);
        QCoreApplication::processEvents();
    }
    panel::test::CardFixture f;
    GuideDialog* dialog = nullptr;
    std::unique_ptr<QWidget> window;
};

struct Shown {
    const char* topic;  // null: no topic yet
    AppLanguage lang;
    Picture picture;
    QColor accent;
    const char* title;
    const char* badge;  // null: no badge
    const char* notes;  // the note rows shown, of "HLS"
};

TEST_F(DialogFixture, ShowsTheTopicItIsGivenInTheStatesLanguage) {
    using namespace ui::Theme;
    const Shown cases[] = {
        {nullptr, AppLanguage::en, Picture::welcome, purple(), "Interactive Guide", nullptr, ""},
        {nullptr, AppLanguage::th, Picture::welcome, purple(), "คู่มือแบบโต้ตอบ", nullptr, ""},
        {"convergence", AppLanguage::en, Picture::symbol, gold(), "Convergence",
         "Start from 1.0, then adjust as appropriate", "L"},
        {"convergence", AppLanguage::th, Picture::symbol, gold(), "ระนาบจอ",
         "เริ่มจาก 1.0 แล้วปรับตามความเหมาะสม", "L"},
        {"depth", AppLanguage::en, Picture::symbol, purple(), "Depth",
         "1× (Natural) for everyday use · 1.5–2× for photos and movies", "HLS"},
        {"pin", AppLanguage::en, Picture::symbol, gold(), "Pin on Top", nullptr, "S"},
        {"language", AppLanguage::th, Picture::symbol, accentTeal(), "ภาษา", nullptr, ""},
        {"collapse", AppLanguage::en, Picture::symbol, purple(), "Collapse to Sidebar", nullptr,
         ""},
        // An id the table lacks: the welcome texts in purple.
        {"Depth", AppLanguage::en, Picture::welcome, purple(), "Interactive Guide", nullptr, ""},
    };
    for (const Shown& c : cases) {
        SCOPED_TRACE(c.topic ? c.topic : "(none)");
        f.state->setLanguage(c.lang);
        dialog->setTopicID(c.topic ? std::optional<QString>(QString::fromLatin1(c.topic))
                                   : std::nullopt);
        QCoreApplication::processEvents();
        GuideTextColumn* col = dialog->textColumn();
        EXPECT_EQ(dialog->picture(), c.picture);
        EXPECT_EQ(dialog->accent(), c.accent);
        EXPECT_EQ(col->title()->text(), QString::fromUtf8(c.title));
        if (!dialog->entry()) {
            EXPECT_EQ(col->desc()->text(),
                      c.lang == AppLanguage::en
                          ? QString("Hover over any control to get guidance on setting it.")
                          : QString::fromUtf8("เลื่อนเมาส์ไปวางบนตัวควบคุมใดก็ได้ เพื่อดูคำแนะนำในการตั้งค่า"));
        } else {
            EXPECT_EQ(col->desc()->text(), dialog->entry()->desc);
        }
        EXPECT_EQ(col->badge()->isVisible(), c.badge != nullptr);
        if (c.badge) {
            EXPECT_EQ(col->badgeText()->text(), QString::fromUtf8(c.badge));
            EXPECT_EQ(col->badgeLabel()->text(), c.lang == AppLanguage::en
                                                     ? QString("RECOMMENDED")
                                                     : QString::fromUtf8("แนะนำ"));
        }
        const QString notes = QString::fromLatin1(c.notes);
        EXPECT_EQ(col->noteRow(Note::high)->isVisible(), notes.contains('H'));
        EXPECT_EQ(col->noteRow(Note::low)->isVisible(), notes.contains('L'));
        EXPECT_EQ(col->noteRow(Note::shortcut)->isVisible(), notes.contains('S'));
        const char* lowLabel = c.lang == AppLanguage::en ? "Too low:" : "ต่ำเกินไป:";
        if (notes.contains('L')) {
            EXPECT_EQ(col->noteLabel(Note::low)->text(), QString::fromUtf8(lowLabel));
            EXPECT_EQ(col->noteText(Note::low)->text(), *dialog->entry()->low);
        }
        // The hidden sizing copy stays the English "depth" entry whatever is shown.
        EXPECT_EQ(dialog->sizingColumn()->title()->text(), "Depth");
        EXPECT_EQ(dialog->sizingColumn()->badgeLabel()->text(), "RECOMMENDED");
        EXPECT_FALSE(dialog->sizingColumn()->isVisible());
    }
}

TEST_F(DialogFixture, AnIllustrationTakesThePlaceOfTheSymbolForAnyIdWithAFile) {
    QImage picture(400, 100, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    dialog->setImageLookup([&](const QString& id) -> std::optional<QImage> {
        if (id == "edge" || id == "not-a-topic") {
            return picture;
        }
        return std::nullopt;
    });
    struct Case {
        const char* id;
        Picture picture;
        QColor accent;
    };
    for (const Case& c : {Case{"edge", Picture::illustration, ui::Theme::accentPink()},
                          Case{"not-a-topic", Picture::illustration, ui::Theme::purple()},
                          Case{"swap", Picture::symbol, ui::Theme::accentGreen()}}) {
        SCOPED_TRACE(c.id);
        dialog->setTopicID(QString::fromLatin1(c.id));
        EXPECT_EQ(dialog->picture(), c.picture);
        EXPECT_EQ(dialog->accent(), c.accent);
    }
    // Scaled to fit the image area less 16 points on every side: 288 wide at most, so 72 high,
    // centred in the 210-point area.
    dialog->setTopicID(QStringLiteral("edge"));
    QCoreApplication::processEvents();
    const QImage shot = dialog->grab().toImage();
    const QRect area = dialog->imageArea()->geometry();
    const int midY = area.center().y();
    EXPECT_EQ(shot.pixelColor(160, midY), QColor(Qt::green));
    EXPECT_EQ(shot.pixelColor(16 + 2, midY), QColor(Qt::green));
    EXPECT_NE(shot.pixelColor(12, midY), QColor(Qt::green));
    EXPECT_NE(shot.pixelColor(160, midY - 40), QColor(Qt::green));
}

// Going back and forth between topics of different accents, and after a change of size, the
// panel looks as a new panel that shows the topic first looks (nothing kept for another topic
// or size shows), and each illustration is read once.
TEST_F(DialogFixture, TopicsSeenAgainLookAsTheyDidFirst) {
    QImage picture(400, 100, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    std::map<QString, int> lookups;
    const auto lookup = [&](const QString& id) -> std::optional<QImage> {
        ++lookups[id];
        return id == "edge" ? std::optional<QImage>(picture) : std::nullopt;
    };
    const auto look = [](GuideDialog* d, const char* topic) {
        d->setTopicID(QString::fromLatin1(topic));
        // The texts' new heights settle over a few posted layout passes.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        return d->grab().toImage();
    };
    const auto firstLook = [&](const char* topic, QSize size) {
        auto* fresh = new GuideDialog(*f.state, std::nullopt, kPaper, Qt::white, 210);
        fresh->setImageLookup(lookup);
        fresh->setFixedSize(size);
        auto freshWindow = panel::test::showOnPanel(fresh, size.width());
        return look(fresh, topic);
    };
    struct Step {
        const char* topic;
        QSize size;
    };
    const QSize tall(320, 620), shorter(320, 560);
    std::map<std::pair<std::string, int>, QImage> expected;
    for (const Step& step : {Step{"edge", tall}, Step{"swap", tall}, Step{"depth", tall}}) {
        expected[{step.topic, tall.height()}] = firstLook(step.topic, tall);
        expected[{step.topic, shorter.height()}] = firstLook(step.topic, shorter);
    }
    dialog->setImageLookup(lookup);
    lookups.clear();
    for (const Step& step : {Step{"edge", tall}, Step{"swap", tall}, Step{"depth", tall},
                             Step{"edge", tall}, Step{"swap", tall}, Step{"swap", shorter},
                             Step{"edge", shorter}, Step{"depth", shorter}}) {
        SCOPED_TRACE(testing::Message() << step.topic << " " << step.size.height());
        if (dialog->size() != step.size) {
            dialog->setFixedSize(step.size);
            window->adjustSize();
        }
        EXPECT_EQ(look(dialog, step.topic), (expected[{step.topic, step.size.height()}]));
    }
    for (const char* topic : {"edge", "swap", "depth"}) {
        EXPECT_EQ(lookups[topic], 1) << topic;
    }
}

TEST_F(DialogFixture, TheTextAreaKeepsTheHeightOfTheLongestEnglishTopic) {
    dialog->setTopicID(QStringLiteral("depth"));
    f.state->setLanguage(AppLanguage::en);
    QCoreApplication::processEvents();
    const int depthHeight = dialog->textColumn()->sizeHint().height();
    const int sizingHeight = dialog->sizingColumn()->height();
    EXPECT_GT(sizingHeight, 150);
    dialog->setTopicID(QStringLiteral("collapse"));
    QCoreApplication::processEvents();
    EXPECT_LT(dialog->textColumn()->sizeHint().height(), depthHeight);
    EXPECT_EQ(dialog->sizingColumn()->height(), sizingHeight);
    EXPECT_GE(sizingHeight, dialog->sizingColumn()->heightForWidth(dialog->width()));
    EXPECT_GE(dialog->textColumn()->parentWidget()->height(), sizingHeight);
    // The visible text starts where the sizing copy does, under the image area.
    EXPECT_EQ(dialog->textColumn()->geometry().top(), dialog->sizingColumn()->geometry().top());
}

// Counts the paint events a widget receives.
struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST_F(DialogFixture, ATextRepaintDrawsOnlyItsAreaAndTheGlowFollowsTheColumn) {
    dialog->setTopicID(QStringLiteral("depth"));
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    // A glow drawn by an effect on the column rendered the whole column again, image area and
    // all, whenever one of its texts changed.
    PaintCount imagePaints;
    dialog->imageArea()->installEventFilter(&imagePaints);
    dialog->textColumn()->desc()->update();
    QCoreApplication::processEvents();
    EXPECT_EQ(imagePaints.paints, 0);

    // The glow lies around the column, under it, and goes and comes back with it.
    const QRect column = dialog->geometry();
    const QPoint below(column.center().x(), column.bottom() + 5);
    const QPoint beside(column.right() + 5, column.center().y());
    const auto tinted = [&](QPoint at) {
        const QImage shot = window->grab().toImage();
        // The window's corner lies beyond the glow's reach.
        return shot.pixelColor(at) != shot.pixelColor(1, 1);
    };
    EXPECT_TRUE(tinted(below));
    EXPECT_TRUE(tinted(beside));
    dialog->hide();
    QCoreApplication::processEvents();
    EXPECT_FALSE(tinted(below));
    EXPECT_FALSE(tinted(beside));
    dialog->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(tinted(below));
}

// The whole control panel with the guide column, as the application builds it.
struct PanelGuide : panel::test::PanelWindowFixture {
    void SetUp() override {
        state = panel::test::makeRenderingState(clock, store, laptopGlassesMonitor);
        panel::ControlPanelView::Options options;
        options.cards = panel::standardCards(store);
        options.cards.guideColumn = guideColumnFactory();
        options.screens = panel::test::oneScreen();
        view = panel::test::showControlPanel(window, *state, clock, std::move(options));
        settle();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    }
    GuideDialog* guide() const { return window->findChild<GuideDialog*>(); }
    // The control that carries guide id `id` (the first one the panel attached).
    QWidget* control(const QString& id) const {
        for (auto* m : window->findChildren<ui::GuideHoverModifier*>()) {
            if (m->id() == id && m->content() && m->content()->isVisible()) {
                return m->content();
            }
        }
        return nullptr;
    }
    void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        settle();
    }
};

TEST_F(PanelGuide, EveryIdThePanelAttachesHasATopicInBothLanguages) {
    state->setAdvancedMode(true);
    settle();
    std::set<QString> attached;
    for (auto* m : window->findChildren<ui::GuideHoverModifier*>()) {
        attached.insert(m->id());
    }
    // What the panel is known to attach, so that a panel that stopped attaching would show.
    for (const char* id :
         {"autostart",   "blanksource",  "language",      "markglasses", "mode",  "monitor",
          "output",      "remotescreen", "singleglasses", "source",      "start", "depth",
          "foreground",  "convergence",  "edge",          "antiflicker", "swap",  "invert",
          "guidetoggle", "pin",          "settings"}) {
        EXPECT_TRUE(attached.count(QString::fromLatin1(id))) << id;
    }
    for (const QString& id : attached) {
        SCOPED_TRACE(id.toStdString());
        const auto en = guideEntry(id, AppLanguage::en);
        const auto th = guideEntry(id, AppLanguage::th);
        EXPECT_TRUE(en && th);
    }
}

TEST_F(PanelGuide, HoveringControlsLeadsTheGuideAndClicksSwitchLanguageAndColumn) {
    EXPECT_FALSE(guide()->isVisible()) << "basic mode has no guide column";
    // Basic mode: hovering writes no topic.
    panel::test::hover(control("start"));
    EXPECT_FALSE(view->viewState().guideTopic().has_value());

    click(window->findChild<panel::ModeSelector*>()->segment(true));
    ASSERT_TRUE(state->advancedMode());
    ASSERT_TRUE(guide()->isVisible());
    // 320 wide and never shorter than the image area over the English "depth" texts, at the
    // scale the panel is shown at.
    const double scale = ui::UiScale::of(guide());
    EXPECT_EQ(guide()->width(), qRound(320 * scale));
    EXPECT_GE(guide()->height(),
              qRound(210 * scale) + guide()->sizingColumn()->heightForWidth(guide()->width()));
    EXPECT_EQ(guide()->picture(), Picture::welcome);
    EXPECT_EQ(guide()->textColumn()->title()->text(), "Interactive Guide");

    struct Step {
        const char* id;
        const char* title;
    };
    for (const Step& s :
         {Step{"depth", "Depth"}, Step{"swap", "Swap L/R"}, Step{"source", "Source Display"},
          Step{"start", "Start / Stop Conversion"}, Step{"pin", "Pin on Top"},
          Step{"mode", "Basic / Advanced"}}) {
        SCOPED_TRACE(s.id);
        QWidget* w = control(QString::fromLatin1(s.id));
        ASSERT_NE(w, nullptr);
        panel::test::hover(w);
        settle();
        EXPECT_EQ(guide()->topicID(), QString::fromLatin1(s.id));
        EXPECT_EQ(guide()->textColumn()->title()->text(), QString::fromUtf8(s.title));
        // Leaving keeps the topic.
        panel::test::unhover(w);
        settle();
        EXPECT_EQ(guide()->topicID(), QString::fromLatin1(s.id));
    }

    // Clicking the Thai segment of the language switch turns the shown topic Thai at once.
    panel::HeaderBar* header = view->fullPanel()->header();
    for (auto* seg : header->findChildren<panel::LanguageSegmentButton*>()) {
        if (seg->language() == AppLanguage::th) {
            click(seg);
        }
    }
    ASSERT_EQ(state->language(), AppLanguage::th);
    EXPECT_EQ(guide()->textColumn()->title()->text(), QString::fromUtf8("พื้นฐาน / ขั้นสูง"));
    EXPECT_EQ(guide()->textColumn()->badgeLabel()->text(), QString::fromUtf8("แนะนำ"));

    // The header's guide switch hides the column; hovering then writes nothing; on again, the
    // guide comes back on the topic it had.
    click(header->button(panel::HeaderControl::guide));
    EXPECT_FALSE(state->guideDialogEnabled());
    EXPECT_FALSE(guide()->isVisible());
    panel::test::hover(control("depth"));
    EXPECT_EQ(view->viewState().guideTopic(), QStringLiteral("mode"));
    click(header->button(panel::HeaderControl::guide));
    EXPECT_TRUE(guide()->isVisible());
    EXPECT_EQ(guide()->topicID(), QStringLiteral("mode"));
}

// The header's guide switch animates the column in and out: 0.22 s, ease-in-out, the column's
// picture sliding from the leading edge as it fades while the panel changes width. The midway
// frames are written for looking at (guide/panel-guide-{in,out}-midway.png).
TEST_F(PanelGuide, TheGuideSwitchSlidesTheColumnInAndOutWhileThePanelFollows) {
    state->setAdvancedMode(true);
    state->setGuideDialogEnabled(true);
    settle();
    ASSERT_TRUE(guide()->isVisible());
    const auto dir = ovistra::test::outputDir() / "guide";
    std::filesystem::create_directories(dir);
    const auto save = [&](const char* name) {
        const QImage shot = window->grab().toImage();
        EXPECT_TRUE(shot.save(QString::fromStdString((dir / name).string())));
        return shot;
    };
    panel::HeaderBar* header = view->fullPanel()->header();
    ovistra::test::AnimationClock animations;
    struct Step {
        bool enable;
        const char* midway;
        double width;
    };
    for (const Step& step : {Step{false, "panel-guide-out-midway.png", 1248},
                             Step{true, "panel-guide-in-midway.png", 1580}}) {
        SCOPED_TRACE(step.midway);
        // The screen fit's check runs once the layout has settled, so every run starts from the
        // scale the window keeps, however the measurements of the last change were ordered.
        clock.advance(1s);
        settle();
        const double from = view->viewState().panelNaturalSize().width();
        const QImage before = window->grab().toImage();
        click(header->button(panel::HeaderControl::guide));
        ASSERT_EQ(state->guideDialogEnabled(), step.enable);
        ui::TransitionGhost* ghost = ui::TransitionGhost::of(guide());
        ASSERT_NE(ghost, nullptr);
        EXPECT_EQ(ghost->inserting(), step.enable);
        // The column is in the layout (or already out of it) and only its picture moves.
        EXPECT_TRUE(guide()->isHidden());
        animations.advance(110ms);
        // Half-way: the picture half its own width from its place.
        const double s = view->viewState().fitScale();
        EXPECT_NEAR(ghost->progress(), 0.5, 0.01);
        EXPECT_NEAR(ghost->look().opacity, 0.5, 0.01);
        EXPECT_NEAR(ghost->look().dx, -ghost->targetRect().width() / 2.0, 1);
        const double mid = view->viewState().panelNaturalSize().width();
        EXPECT_NEAR(mid, (from + step.width) / 2, 1);
        EXPECT_NEAR(window->width(), mid * s, 3);
        const QImage midway = save(step.midway);
        // Half-way along, over the 3D image column, the guide's plain paper (its lower left
        // corner) is drawn half-faded: neither the card that was there nor the paper itself.
        const QRect at = ghost->targetRect().translated(qRound(ghost->look().dx), 0);
        const QPoint probe = guide()->parentWidget()->mapTo(window.get(), at.bottomLeft()) +
                             QPoint(qRound(20 * s), -qRound(20 * s));
        const QColor under = before.pixelColor(probe);
        const QColor seen = midway.pixelColor(probe);
        const auto distance = [](const QColor& a, const QColor& b) {
            return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                             std::abs(a.blue() - b.blue())});
        };
        EXPECT_GT(distance(seen, under), 6) << "the column's picture is there";
        EXPECT_GT(distance(seen, kPaper), 6) << "half-faded, not the paper itself";
        animations.advance(110ms);
        EXPECT_EQ(ui::TransitionGhost::of(guide()), nullptr);
        EXPECT_EQ(guide()->isVisible(), step.enable);
        EXPECT_DOUBLE_EQ(view->viewState().panelNaturalSize().width(), step.width);
        EXPECT_NEAR(window->width(), step.width * view->viewState().fitScale(), 2);
    }
}

TEST_F(PanelGuide, Screenshots) {
    state->setAdvancedMode(true);
    settle();
    const auto dir = ovistra::test::outputDir() / "guide";
    std::filesystem::create_directories(dir);
    struct Shot {
        const char* topic;
        AppLanguage lang;
        const char* file;
    };
    const Shot shots[] = {
        {nullptr, AppLanguage::en, "guide-welcome-en"},
        {"depth", AppLanguage::en, "guide-depth-en"},
        {"depth", AppLanguage::th, "guide-depth-th"},
        {"convergence", AppLanguage::en, "guide-convergence-en"},
        {"convergence", AppLanguage::th, "guide-convergence-th"},
        {"pin", AppLanguage::en, "guide-pin-en"},
        {"pin", AppLanguage::th, "guide-pin-th"},
    };
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.file);
        state->setLanguage(s.lang);
        if (s.topic) {
            panel::test::hover(control(QString::fromLatin1(s.topic)));
        }
        settle();
        const QImage panelShot = window->grab().toImage();
        ASSERT_TRUE(panelShot.save(
            QString::fromStdString((dir / (std::string(s.file) + ".png")).string())));
        const QImage column = guide()->grab().toImage();
        ASSERT_TRUE(column.save(
            QString::fromStdString((dir / (std::string(s.file) + "-column.png")).string())));
        // Away from the texts and the corner glow the column is the guide's paper.
        const QColor paper = column.pixelColor(20, column.height() - 20);
        EXPECT_NEAR(paper.redF(), kPaper.redF(), 0.05);
        EXPECT_NEAR(paper.greenF(), kPaper.greenF(), 0.05);
        EXPECT_NEAR(paper.blueF(), kPaper.blueF(), 0.05);
    }
}

}  // namespace
}  // namespace ovistra::guide
