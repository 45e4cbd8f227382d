#pragma once
// The deal grid's scroll box. It scrolls over an extent of its own rather than one tall child
// widget (a widget cannot be taller than QWIDGETSIZE_MAX, and a grid of many deals is), and tells
// whoever places the children when the view has moved. It never scrolls on the wheel by itself:
// the application-wide hook does that, one line per wheel message, wherever the pointer is. The
// arrow keys, Page Up, Page Down, Home and End scroll it (views/grid_keys.h).

#include <QAbstractScrollArea>

class TScrollBox : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TScrollBox(QWidget* parent = nullptr);

    static constexpr int kLineStep = 8;

    // What the box scrolls over, from (0, 0): the scroll ranges end at its right and bottom edges.
    void setExtent(QSize extent);
    QSize extent() const { return m_extent; }
    // A box not shown yet has its viewport laid out only when first shown; the ranges, and who
    // asks what is in view before the window shows, need its real size now.
    void layOutViewport();
    // The point of the extent at the viewport's top-left corner.
    QPoint offset() const;

signals:
    // The view moved or changed its size: children placed in the viewport by extent
    // coordinates must be placed again.
    void viewChanged();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateRanges();

    QSize m_extent{0, 0};
};
