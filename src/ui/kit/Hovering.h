#pragma once

#include <QWidget>

namespace ovistra::ui {

class HoverState;

// A container that tells its content whether the pointer is over it: hovered while the pointer
// is inside and the container is enabled (a disabled control never looks hot). Faces driven by
// their caller (CardHoverFace, HeaderButtonFace, SidebarButtonFace) take this flag.
class Hovering final : public QWidget {
    Q_OBJECT
public:
    // `content` (may be null) fills the container, without margins.
    explicit Hovering(QWidget* content = nullptr, QWidget* parent = nullptr);

    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    bool hovered() const;

signals:
    void hoveredChanged(bool hovered);

private:
    QWidget* content_ = nullptr;
    HoverState* hover_;
};

}  // namespace ovistra::ui
