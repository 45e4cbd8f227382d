#include "app/details_opening.h"

#include <QPointer>

#include "deals/deal_clock.h"
#include "deals/picture_cache.h"
#include "pictures/picture_pipeline.h"
#include "views/frm_item.h"

void OpenDetailsWindow(QWidget* mainWindow, const DealRecord& deal, const LocalClockReading& clock,
                       PicturePipeline& pictures) {
    // Events are dispatched while the picture downloads, so other clicks may open windows of
    // their own meanwhile: every step works on the window made here, and only while it exists.
    // A main window that is no longer shown has been closed: the program is ending.
    const QPointer<QWidget> owner = mainWindow;
    const auto closed = [&owner] { return !owner || !owner->isVisible(); };
    if (closed())
        return;
    QPointer<TfrmItem> window = new TfrmItem(mainWindow);
    try {
        window->setMainWindow(mainWindow);
        window->setStopTime(deal.Stop_time);
        // A change to or from daylight saving between now and the stop time is taken out of
        // the time left.
        window->setOffsetChange(UtcOffsetAt(deal.Stop_time) - clock.utcOffsetSeconds);
        window->setCurTime(AddMilliseconds(clock.time, 300));
        window->setPrice(deal.Price);
        window->setSPrice(deal.SPrice);
        window->setSales_Num(deal.Sales_Num);
        window->setStock(deal.Stock);
        window->setTitle(deal.Full_Title);
        window->setNum_iid(deal.Num_iid);
        window->setItemUrl(deal.ItemUrl);
        window->setImagefile(deal.Imagefile);
        // May wait for a download, during which events (other clicks) are dispatched; a bad
        // cached picture is reported, its file deleted.
        const std::optional<QImage> picture =
            pictures.load(deal.Imagefile, kDetailsPictureSuffix, window->pictureBoxSize());
        if (!window)
            return;
        // The main window closed while the picture was awaited: the program is ending, and a
        // window that appeared now would outlive the one it belongs to.
        if (closed()) {
            delete window.data();
            return;
        }
        if (picture)
            window->showPicture(*picture);
        window->setNick(deal.Nick);
    } catch (...) {
        // A window that could not be filled is never shown; release it now rather than leave it
        // hidden with its countdown running until the main window goes.
        delete window.data();
        throw;
    }
    window->show();
    window->activateWindow();
    window->setFocus(Qt::ActiveWindowFocusReason);
}
