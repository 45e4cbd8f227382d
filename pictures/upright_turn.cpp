/*
 * Maps a stored picture to its upright form for one EXIF orientation: the size once turned, the
 * stored rectangle that lands in the top-left box, and where each stored row's pixels go.
 * storedPartShown first clamps the box to the upright size, then transposes it back for
 * orientations 5 to 8 before choosing the stored corner.
 */
#include "pictures/upright_turn.h"

#include <algorithm>

UprightTurn::UprightTurn(int orientation)
    : m_orientation(orientation >= 1 && orientation <= 8 ? orientation : 1) {}

QSize UprightTurn::uprightSize(QSize stored) const {
    return swapsSides() ? stored.transposed() : stored;
}

QRect UprightTurn::storedPartShown(QSize stored, QSize box) const {
    const QSize upright = uprightSize(stored);
    const QSize shown(std::min(box.width(), upright.width()),
                      std::min(box.height(), upright.height()));
    const QSize part = swapsSides() ? shown.transposed() : shown;
    // The stored corner that becomes the upright top-left one.
    const bool fromRight =
        m_orientation == 2 || m_orientation == 3 || m_orientation == 7 || m_orientation == 8;
    const bool fromBottom =
        m_orientation == 3 || m_orientation == 4 || m_orientation == 6 || m_orientation == 7;
    // Example: orientation 3, stored 100x80, box 60x50: the part is 60x50, taken from the
    // bottom-right at (40, 30).
    const int left = fromRight ? stored.width() - part.width() : 0;
    const int top = fromBottom ? stored.height() - part.height() : 0;
    return QRect(QPoint(left, top), part);
}

UprightTurn::RowPlacement UprightTurn::placeRow(QSize part, int v) const {
    const int lastU = part.width() - 1;
    const int lastV = part.height() - 1;
    switch (m_orientation) {
        case 2:
            return {lastU, v, -1, 0};
        case 3:
            return {lastU, lastV - v, -1, 0};
        case 4:
            return {0, lastV - v, 1, 0};
        case 5:
            return {v, 0, 0, 1};
        case 6:
            return {lastV - v, 0, 0, 1};
        case 7:
            return {lastV - v, lastU, 0, -1};
        case 8:
            return {v, lastU, 0, -1};
        default:
            return {0, v, 1, 0};
    }
}
