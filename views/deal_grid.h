#pragma once
// The deals of the main window in three columns of tiles. Every deal has its cell, and the
// scroll box's range covers them all, but tile widgets exist only for the rows in view and one
// row either side: as the view moves, tiles that leave it are bound to the deals coming into it.
// A tile is bound by giving it the deal's values in the order of kDealValues (the feed's),
// hidden until it is whole. Pictures are handed to the grid; it never fetches one.

#include <QImage>
#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "deals/deal_records.h"

class TItemPanel;
class TScrollBox;

class TDealGrid : public QObject {
    Q_OBJECT
public:
    static constexpr int kColumns = 3;
    static constexpr int kStep = 265;     // from one cell to the next, either way
    static constexpr int kMargin = 5;     // above and left of the first cell
    static constexpr int kSpareRows = 1;  // tiles kept bound above and below the view

    explicit TDealGrid(TScrollBox& box);
    ~TDealGrid() override;

    // The deals, in feed order; the grid's range and tiles follow them.
    void setDeals(DealRecords deals);
    // How many rows beyond the view, either side, keep bound tiles (kSpareRows unless set); the
    // tiles are laid out anew.
    void setSpareRows(int rows);
    int dealCount() const { return static_cast<int>(m_deals.size()); }
    DealRecord deal(int index) const { return m_deals[static_cast<size_t>(index)]; }
    std::string_view imagefile(int index) const {
        return m_deals.imagefile(static_cast<size_t>(index));
    }

    // The cell of a deal, in the scroll box's extent.
    static QPoint CellOrigin(int index);

    // The tiles bound now, in deal order, and which deal each shows (-1: none).
    std::vector<TItemPanel*> tiles() const;
    int dealOf(const TItemPanel* tile) const;
    TItemPanel* tileOf(int index) const;
    // The deals whose rows are at least partly in view: [first, last).
    std::pair<int, int> dealsInView() const;
    // The same for a list of dealCount deals, before the grid is given it.
    std::pair<int, int> dealsInView(int dealCount) const;

    // A deal's sales count came anew: its record keeps it, and its tile (when it has one) shows
    // it and looks again whether the deal is sold out.
    void setSalesNum(int index, int32_t count);
    // The picture of url for every tile now showing a deal with that picture.
    void showPicture(const std::string& url, const QImage& picture);

    // Moves the keyboard's focus to the deal's tile, scrolling just enough to bring its whole
    // cell into view. An index outside the deals changes nothing.
    void focusDeal(int index);

    // A tile's picture or button was clicked; the deal is the one it shows at that moment.
    std::function<void(TItemPanel* tile, int index)> onTileClick;
    // A tile was just bound to a deal: its picture, if any, is wanted.
    std::function<void(TItemPanel* tile, int index)> onTileBound;

signals:
    // The rows near the view changed (scrolled, resized, new deals).
    void viewMoved();

protected:
    // With a tile focused, the arrow keys and Tab move the focus from deal to deal (tiles exist
    // for the rows near the view only, so Qt's own focus chain cannot reach the others).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Slot {
        TItemPanel* tile = nullptr;
        int deal = -1;
    };

    void layOut();
    void bind(Slot& slot, int index);
    TItemPanel* makeTile();

    TScrollBox& m_box;
    DealRecords m_deals;
    std::vector<Slot> m_slots;
    int m_spareRows = kSpareRows;
    bool m_layingOut = false;
};
