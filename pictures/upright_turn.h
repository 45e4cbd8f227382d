#pragma once
// Turning a stored picture upright by its EXIF orientation, as browsers and image viewers do
// before anything else sees the picture. The values are EXIF's: 1 stored upright, 2 mirrored
// left to right, 3 turned half round, 4 mirrored top to bottom, 5 mirrored along the main
// diagonal, 6 to be turned a quarter clockwise, 7 mirrored along the other diagonal, 8 to be
// turned a quarter anticlockwise. From 5 on, the upright picture's rows are the stored one's
// columns.

#include <QRect>
#include <QSize>

class UprightTurn {
public:
    // An orientation outside 1 to 8 is taken as 1.
    explicit UprightTurn(int orientation);

    int orientation() const { return m_orientation; }
    bool swapsSides() const { return m_orientation >= 5; }
    QSize uprightSize(QSize stored) const;

    // The part of a stored picture of that size which shows in a box of `box` at the top-left
    // corner of the upright picture. Only that part needs decoding, and turned upright it is
    // exactly what the box shows.
    QRect storedPartShown(QSize stored, QSize box) const;

    // Where a pixel at (u, v) of a stored part of size `part` lands once the part is turned
    // upright, as the position of (0, v) and the step from u to u + 1, so that a stored row is
    // placed by stepping along it.
    struct RowPlacement {
        int x;
        int y;
        int stepX;
        int stepY;
    };
    RowPlacement placeRow(QSize part, int v) const;

private:
    int m_orientation;
};
