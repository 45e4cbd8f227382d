#pragma once
// The keys that scroll the deal grid: the arrow keys by one line (as one wheel message does),
// Page Up and Page Down by the visible height, Home and End to the top and the bottom. With Alt
// or Meta held a key is left to others.

class QAbstractScrollArea;
class QKeyEvent;

// Scrolls the area as the key asks and returns true; returns false for any other key.
bool ScrollByKey(QAbstractScrollArea& area, const QKeyEvent& event);

// How many deals a key moves the focus when a tile has it: Left and Right one, Up and Down one
// row of `columns`, Tab and Shift+Tab one; 0 for any other key (which then scrolls as above).
int FocusStepOfKey(const QKeyEvent& event, int columns);
