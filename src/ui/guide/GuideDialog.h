#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "common/SettingsEnums.h"
#include "ui/guide/GuideTopics.h"

class QLabel;

namespace ovistra {
class AppState;
}

namespace ovistra::guide {

class GuideGlow;

// One column of the guide's texts: title, description, the recommendation badge and the notes
// (too high, too low, shortcut) an entry has; without an entry the welcome texts.
class GuideTextColumn final : public QWidget {
    Q_OBJECT
public:
    GuideTextColumn(const QColor& ink, QWidget* parent = nullptr);

    void present(const std::optional<GuideEntry>& entry, AppLanguage lang);

    QLabel* title() const { return title_; }
    QLabel* desc() const { return desc_; }
    // The badge and note rows; hidden when the entry lacks the text.
    QWidget* badge() const { return badge_; }
    QLabel* badgeLabel() const { return badgeLabel_; }
    QLabel* badgeText() const { return badgeText_; }
    enum class Note { high, low, shortcut };
    QWidget* noteRow(Note n) const { return notes_[static_cast<int>(n)].row; }
    QLabel* noteLabel(Note n) const { return notes_[static_cast<int>(n)].label; }
    QLabel* noteText(Note n) const { return notes_[static_cast<int>(n)].text; }

private:
    struct NoteRow {
        QWidget* row = nullptr;
        QLabel* label = nullptr;
        QLabel* text = nullptr;
    };
    QColor ink_;
    QLabel* title_;
    QLabel* desc_;
    QWidget* badge_;
    QLabel* badgeLabel_;
    QLabel* badgeText_;
    NoteRow notes_[3];
};

// The guide column's panel: an accent-tinted image area (the topic's illustration, else its
// symbol on a tile, else the welcome glyph) over the topic's texts in the current language. It
// shows `topicID`, the control the pointer entered last; before any, a welcome that invites the
// user to hover over a control. It only shows: no buttons, no hover reactions.
class GuideDialog final : public QWidget {
    Q_OBJECT
public:
    GuideDialog(AppState& state, std::optional<QString> topicID, QColor paper, QColor ink,
                double imageHeight, QWidget* parent = nullptr);
    ~GuideDialog() override;

    const std::optional<QString>& topicID() const { return topicID_; }
    void setTopicID(std::optional<QString> topicID);

    // Where illustrations come from: guideImage() unless a test says otherwise.
    using ImageLookup = std::function<std::optional<QImage>(const QString& id)>;
    void setImageLookup(ImageLookup lookup);

    // What the image area shows.
    enum class Picture { illustration, symbol, welcome };
    Picture picture() const { return picture_; }
    const std::optional<GuideEntry>& entry() const { return entry_; }
    QColor accent() const;

    GuideTextColumn* textColumn() const { return visible_; }
    // The English "depth" column that is laid out but never drawn: the text area is never
    // shorter than it, so the panel keeps its height from topic to topic.
    GuideTextColumn* sizingColumn() const { return sizing_; }
    QWidget* imageArea() const { return imageArea_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    // The ground of the panel in `accent`: paper, the image area's wash and dots, the text
    // area's glow and rings, inside the rounded shape; kept per accent for the current size.
    const QPixmap& ground(const QColor& accent);
    void paintGround(QPainter& p, const QColor& accent);
    void paintImageArea(QPainter& p, const QRectF& area);
    void paintTexture(QPainter& p, const QRectF& area, const QColor& accent);

    AppState& state_;
    std::optional<QString> topicID_;
    QColor paper_;
    QColor ink_;
    double imageHeight_;

    ImageLookup imageLookup_ = guideImage;
    // The lookup's answers by topic: the pointer crosses the same few controls again and
    // again, and reading and decoding an illustration took longer than painting the column.
    std::map<QString, std::optional<QImage>> images_;
    std::optional<GuideEntry> entry_;
    std::optional<QImage> image_;
    Picture picture_ = Picture::welcome;

    // Each topic change repainted the gradients, the dots and the rings under the text:
    // as much as the rest of the column's repaint.
    struct Ground {
        QRgb accent;
        QPixmap pixmap;
    };
    std::vector<Ground> grounds_;
    QString groundGeometry_;

    // Owned by the column's parent, where it draws; gone with the column.
    QPointer<GuideGlow> glow_;
    QWidget* imageArea_;
    QWidget* textArea_;
    GuideTextColumn* sizing_;
    GuideTextColumn* visible_;
};

}  // namespace ovistra::guide
