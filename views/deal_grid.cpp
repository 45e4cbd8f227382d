#include "views/deal_grid.h"

#include <algorithm>
#include <climits>

#include <QKeyEvent>
#include <QScrollBar>

#include "deals/deal_values.h"
#include "views/grid_keys.h"
#include "views/item_panel.h"
#include "views/scroll_box.h"

TDealGrid::TDealGrid(TScrollBox& box) : QObject(&box), m_box(box) {
    connect(&m_box, &TScrollBox::viewChanged, this, &TDealGrid::layOut);
}

TDealGrid::~TDealGrid() = default;

QPoint TDealGrid::CellOrigin(int index) {
    return {(index % kColumns) * kStep + kMargin, (index / kColumns) * kStep + kMargin};
}

void TDealGrid::setDeals(DealRecords deals) {
    for (Slot& slot : m_slots) {
        slot.deal = -1;
        slot.tile->hide();
    }
    m_deals = std::move(deals);
    const int rows = (dealCount() + kColumns - 1) / kColumns;
    // The extent ends at the lowest tile's bottom edge and the third column's right edge.
    const int columns = std::min(dealCount(), kColumns);
    const qint64 height =
        rows == 0 ? 0 : static_cast<qint64>(rows - 1) * kStep + kMargin + TItemPanel::kHeight;
    const int width = columns == 0 ? 0 : (columns - 1) * kStep + kMargin + TItemPanel::kWidth;
    m_box.setExtent(QSize(width, static_cast<int>(std::min<qint64>(height, INT_MAX))));
    layOut();
}

void TDealGrid::setSpareRows(int rows) {
    m_spareRows = std::max(0, rows);
    layOut();
}

std::pair<int, int> TDealGrid::dealsInView() const {
    return dealsInView(dealCount());
}

std::pair<int, int> TDealGrid::dealsInView(int dealCount) const {
    // Asked before the window shows too (and before the grid has an extent): the view's size is
    // the one it will show with.
    m_box.layOutViewport();
    const int top = m_box.offset().y();
    const int bottom = top + m_box.viewport()->height();
    const int firstRow = std::max(0, (top - kMargin) / kStep);
    const int lastRow = std::max(firstRow, (bottom - kMargin - 1) / kStep);
    const int first = std::min(dealCount, firstRow * kColumns);
    const int last = std::min(dealCount, (lastRow + 1) * kColumns);
    return {first, last};
}

void TDealGrid::layOut() {
    if (m_layingOut)
        return;
    m_layingOut = true;
    const auto [inViewFirst, inViewLast] = dealsInView();
    const int first = std::max(0, inViewFirst - m_spareRows * kColumns);
    const int last = std::min(dealCount(), inViewLast + m_spareRows * kColumns);

    // Tiles whose deal left the rows kept are hidden first, so none is ever seen rebinding.
    for (Slot& slot : m_slots) {
        if (slot.deal >= 0 && (slot.deal < first || slot.deal >= last)) {
            slot.tile->hide();
            slot.deal = -1;
        }
    }
    const QPoint offset = m_box.offset();
    for (int index = first; index < last; ++index) {
        auto bound = std::find_if(m_slots.begin(), m_slots.end(),
                                  [index](const Slot& slot) { return slot.deal == index; });
        if (bound == m_slots.end()) {
            auto free = std::find_if(m_slots.begin(), m_slots.end(),
                                     [](const Slot& slot) { return slot.deal < 0; });
            if (free == m_slots.end()) {
                m_slots.push_back(Slot{makeTile(), -1});
                free = m_slots.end() - 1;
            }
            bind(*free, index);
            bound = free;
        }
        bound->tile->move(CellOrigin(index) - offset);
        bound->tile->show();
    }
    m_layingOut = false;
    emit viewMoved();
}

TItemPanel* TDealGrid::makeTile() {
    // Made inside the grid and hidden until bound: moved in afterwards, each tile would have its
    // fonts, palette and style worked out twice.
    auto* tile = new TItemPanel(m_box.viewport());
    tile->hide();
    tile->OnImageButClick = [this](TItemPanel* sender) {
        const int index = dealOf(sender);
        if (index >= 0 && onTileClick)
            onTileClick(sender, index);
    };
    tile->installEventFilter(this);
    return tile;
}

void TDealGrid::focusDeal(int index) {
    if (index < 0 || index >= dealCount())
        return;
    const int top = CellOrigin(index).y() - kMargin;
    const int bottom = CellOrigin(index).y() + TItemPanel::kHeight + kMargin;
    QScrollBar* bar = m_box.verticalScrollBar();
    const int viewHeight = m_box.viewport()->height();
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + viewHeight)
        bar->setValue(std::min(bottom - viewHeight, top));
    layOut();
    if (TItemPanel* tile = tileOf(index))
        tile->setFocus(Qt::TabFocusReason);
}

bool TDealGrid::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const int from = dealOf(static_cast<TItemPanel*>(watched));
    const int step = FocusStepOfKey(*key, kColumns);
    if (from < 0 || step == 0)
        return false;
    const int to = from + step;
    if (to < 0 || to >= dealCount()) {
        // Past either end Tab leaves the grid as usual, and an arrow keeps the focus where it is.
        return key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab;
    }
    focusDeal(to);
    return true;
}

namespace {

// The tile property that takes each value: the one map from the deal's values to the setters.
void GiveValue(TItemPanel& tile, const DealRecord& deal, DealValue value) {
    switch (value) {
        case DealValue::Nick:
            return tile.setNick(deal.Nick);
        case DealValue::Short_Title:
            return tile.setShort_Title(deal.Short_Title);
        case DealValue::Full_Title:
            return tile.setFull_Title(deal.Full_Title);
        case DealValue::Price:
            return tile.setPrice(deal.Price);
        case DealValue::SPrice:
            return tile.setSPrice(deal.SPrice);
        case DealValue::Num_iid:
            return tile.setNum_iid(deal.Num_iid);
        case DealValue::ItemUrl:
            return tile.setItemUrl(deal.ItemUrl);
        case DealValue::Sales_Num:
            return tile.setSales_Num(deal.Sales_Num);
        case DealValue::Stock:
            return tile.setStock(deal.Stock);
        case DealValue::Imagefile:
            return tile.setImagefile(deal.Imagefile);
        case DealValue::Stop_time:
            return tile.setStop_time(deal.Stop_time);
    }
}

}  // namespace

void TDealGrid::bind(Slot& slot, int index) {
    // The order of the feed: a display that combines two values is worked out once both are in.
    // The deal was admitted (AdmitDeal), so the tile takes every value it is given.
    const DealRecord deal = m_deals[static_cast<size_t>(index)];
    TItemPanel& tile = *slot.tile;
    slot.deal = index;
    for (const DealValueField& field : kDealValues)
        GiveValue(tile, deal, field.value);
    if (onTileBound)
        onTileBound(&tile, index);
}

std::vector<TItemPanel*> TDealGrid::tiles() const {
    std::vector<const Slot*> bound;
    for (const Slot& slot : m_slots)
        if (slot.deal >= 0)
            bound.push_back(&slot);
    std::sort(bound.begin(), bound.end(),
              [](const Slot* a, const Slot* b) { return a->deal < b->deal; });
    std::vector<TItemPanel*> result;
    result.reserve(bound.size());
    for (const Slot* slot : bound)
        result.push_back(slot->tile);
    return result;
}

int TDealGrid::dealOf(const TItemPanel* tile) const {
    for (const Slot& slot : m_slots)
        if (slot.tile == tile)
            return slot.deal;
    return -1;
}

TItemPanel* TDealGrid::tileOf(int index) const {
    for (const Slot& slot : m_slots)
        if (slot.deal == index && index >= 0)
            return slot.tile;
    return nullptr;
}

void TDealGrid::setSalesNum(int index, int32_t count) {
    if (index < 0 || index >= dealCount())
        return;
    m_deals.setSalesNum(static_cast<size_t>(index), count);
    if (TItemPanel* tile = tileOf(index)) {
        tile->setSales_Num(count);
        tile->setStock(tile->Stock());
    }
}

void TDealGrid::showPicture(const std::string& url, const QImage& picture) {
    for (const Slot& slot : m_slots)
        if (slot.deal >= 0 && slot.tile->Imagefile() == url)
            slot.tile->showPicture(picture);
}
