#pragma once
// Opening the details window for a clicked tile: create it, hand over the deal in the fixed
// order, show it and give it the focus.

#include <QWidget>

#include "deals/deal_record.h"
#include "services/date_time.h"

class PicturePipeline;

// mainWindow owns the new window; clock is the main window's deal clock at the click, with the UTC
// offset it was read with; the 310 x 310 picture comes from pictures, in its place in the order.
// Once the main window is closed (no longer shown, also when it closed while the picture was
// awaited) no window opens.
void OpenDetailsWindow(QWidget* mainWindow, const DealRecord& deal, const LocalClockReading& clock,
                       PicturePipeline& pictures);
