/*
 * Turns key presses into scrolling and focus moves for the deal grid. ScrollByKey looks the key up
 * in a fixed table and triggers that entry's slider action on the area's vertical or horizontal
 * bar. FocusStepOfKey reads only the key and its modifiers and returns a signed count of deals.
 * Neither keeps state between calls.
 */
#include "views/grid_keys.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QScrollBar>

namespace {

// Which bar a grid key moves, and how far.
struct GridKey {
    Qt::Key key;
    Qt::Orientation bar;
    QAbstractSlider::SliderAction action;
};

// Only Left and Right move the horizontal bar; Home and End, like the page keys, act on the
// vertical one.
constexpr GridKey kGridKeys[] = {
    {Qt::Key_Up, Qt::Vertical, QAbstractSlider::SliderSingleStepSub},
    {Qt::Key_Down, Qt::Vertical, QAbstractSlider::SliderSingleStepAdd},
    {Qt::Key_Left, Qt::Horizontal, QAbstractSlider::SliderSingleStepSub},
    {Qt::Key_Right, Qt::Horizontal, QAbstractSlider::SliderSingleStepAdd},
    {Qt::Key_PageUp, Qt::Vertical, QAbstractSlider::SliderPageStepSub},
    {Qt::Key_PageDown, Qt::Vertical, QAbstractSlider::SliderPageStepAdd},
    {Qt::Key_Home, Qt::Vertical, QAbstractSlider::SliderToMinimum},
    {Qt::Key_End, Qt::Vertical, QAbstractSlider::SliderToMaximum},
};

}  // namespace

bool ScrollByKey(QAbstractScrollArea& area, const QKeyEvent& event) {
    // Only Alt and Meta stop the lookup, so Ctrl+Down or Shift+Down still scrolls one line.
    if (event.modifiers() & (Qt::AltModifier | Qt::MetaModifier))
        return false;
    for (const GridKey& grid : kGridKeys) {
        if (event.key() != grid.key)
            continue;
        QScrollBar* bar =
            grid.bar == Qt::Vertical ? area.verticalScrollBar() : area.horizontalScrollBar();
        bar->triggerAction(grid.action);
        return true;
    }
    return false;
}

int FocusStepOfKey(const QKeyEvent& event, int columns) {
    // The keypad flag is masked off, so the keypad's arrow keys count as the plain ones.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    if (event.key() == Qt::Key_Backtab)
        return modifiers & ~Qt::ShiftModifier ? 0 : -1;
    if (modifiers != Qt::NoModifier)
        return 0;
    switch (event.key()) {
        case Qt::Key_Left:
            return -1;
        case Qt::Key_Right:
        case Qt::Key_Tab:
            return 1;
        case Qt::Key_Up:
            // With 4 columns, Up gives -4, the tile one row above; nothing here clamps the step to
            // the grid's bounds.
            return -columns;
        case Qt::Key_Down:
            return columns;
        default:
            return 0;
    }
}
