// A grid of many deals: tile widgets only near the view, each showing the deal of its cell
// wherever the view is, and a click opening the deal the tile shows at that moment.
#include <QApplication>
#include <QScrollBar>

#include "views/frm_item.h"
#include "views/picture_box.h"
#include "window_fixture.h"

namespace {

// Fixture whose window is opened over a feed of kDeals numbered deals; the tests read each tile's
// values against the deal number of the cell it sits in.
class ManyDeals : public WindowTest {
protected:
    static constexpr int kDeals = 10000;

    void SetUp() override {
        WindowTest::SetUp();
        server().release();
        // The feed is served before open(true), so the window's load reads all kDeals deals.
        serveFeed(FeedDocumentText(NumberedDeals(kDeals)));
        open(true);
    }

    QScrollBar& bar() { return *window->ScrollBox1->verticalScrollBar(); }

    // The deal whose cell holds the tile's top-left corner at the present view.
    int DealInCell(const TItemPanel& tile) {
        // A tile's position is relative to the viewport; adding the scroll offset gives its place
        // in the whole grid, which is what the cell arithmetic needs.
        const QPoint at = tile.pos() + window->ScrollBox1->offset();
        // Both remainders must be zero: a tile off a cell corner would otherwise be truncated into
        // a neighbouring cell without notice.
        EXPECT_EQ((at.x() - TDealGrid::kMargin) % TDealGrid::kStep, 0);
        EXPECT_EQ((at.y() - TDealGrid::kMargin) % TDealGrid::kStep, 0);
        // Row times columns plus column: with three columns, a tile at kMargin+2·kStep across and
        // kMargin+kStep down is deal 1·3+2 = 5.
        return (at.y() - TDealGrid::kMargin) / TDealGrid::kStep * TDealGrid::kColumns +
               (at.x() - TDealGrid::kMargin) / TDealGrid::kStep;
    }

    // Only visible tiles count, so any hidden tile widgets left in the viewport do not enter the
    // checks.
    std::vector<TItemPanel*> ShownTiles() {
        std::vector<TItemPanel*> shown;
        for (TItemPanel* tile : window->ScrollBox1->viewport()->findChildren<TItemPanel*>())
            if (tile->isVisible())
                shown.push_back(tile);
        return shown;
    }
};

TEST_F(ManyDeals, EveryCellInViewShowsItsOwnDeal) {
    ASSERT_EQ(window->grid().dealCount(), kDeals);
    // Rounds up to whole rows of three: 10000 deals make 3334 rows, so the extent is 3334·265 =
    // 883510 high.
    const int rows = (kDeals + 2) / 3;
    EXPECT_EQ(window->ScrollBox1->extent(), QSize(795, (rows - 1) * 265 + 265));
    // Maximum plus page step must equal the whole height, so the bar can bring the last row into
    // view.
    EXPECT_EQ(bar().maximum() + bar().pageStep(), (rows - 1) * 265 + 265)
        << "the range of every deal";
    EXPECT_EQ(bar().singleStep(), 8);

    // Top, a middle position off any row boundary, and the bottom.
    for (const int position : {0, bar().maximum() / 2 + 123, bar().maximum()}) {
        SCOPED_TRACE("scrolled to " + std::to_string(position));
        bar().setValue(position);
        const std::vector<TItemPanel*> shown = ShownTiles();
        // Fifteen is five rows of three tiles.
        EXPECT_LE(shown.size(), 15u) << "tiles for the rows in view and one either side";
        const auto [first, last] = window->grid().dealsInView();
        // Marks each deal that has a shown tile; the loop below then requires one for every deal
        // in the half-open range [first, last).
        std::vector<bool> covered(kDeals, false);
        for (TItemPanel* tile : shown) {
            const int deal = DealInCell(*tile);
            ASSERT_GE(deal, 0);
            ASSERT_LT(deal, kDeals);
            EXPECT_EQ(window->grid().dealOf(tile), deal);
            EXPECT_EQ(tile->Short_Title(), "deal " + std::to_string(deal));
            EXPECT_EQ(tile->TitleBox->text(),
                      QString::fromStdString("deal " + std::to_string(deal)));
            EXPECT_EQ(tile->Num_iid(), std::to_string(1000 + deal));
            EXPECT_EQ(tile->SalesNumLabel->caption(), QString::number(deal));
            EXPECT_TRUE(tile->inStockLook());
            covered[static_cast<size_t>(deal)] = true;
        }
        ASSERT_LT(first, last);
        for (int deal = first; deal < last; ++deal)
            EXPECT_TRUE(covered[static_cast<size_t>(deal)]) << "no tile for deal " << deal;
    }
    // The last position tried was the maximum, so the view ends at the last deal.
    EXPECT_EQ(window->grid().dealsInView().second, kDeals) << "the last row is reached";
}

TEST_F(ManyDeals, WheelAndKeysMoveTheWholeRange) {
    QScrollBar& b = bar();
    // One single step from the top moves exactly singleStep, 8.
    b.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(b.value(), 8);
    QTest::keyClick(window.get(), Qt::Key_End);
    EXPECT_EQ(b.value(), b.maximum());
    EXPECT_EQ(window->grid().tileOf(kDeals - 1)->Short_Title(), "deal 9999");
    QTest::keyClick(window.get(), Qt::Key_Home);
    EXPECT_EQ(b.value(), 0);
    EXPECT_EQ(window->grid().tileOf(0)->Short_Title(), "deal 0");
}

TEST_F(ManyDeals, AClickOpensTheDealTheTileShowsNow) {
    TItemPanel* tile = ScrollToDeal(*window, 4500);
    ASSERT_NE(tile, nullptr);
    // A screen and more further down the same widget shows another deal.
    TItemPanel* rebound = nullptr;
    int deal = -1;
    // Scrolls one row at a time, up to nineteen rows, until the same widget is visible again and
    // bound past 4502; deals 4500 to 4502 share the tile's first row, so a larger deal means the
    // widget was reused.
    for (int step = 1; step < 20 && rebound == nullptr; ++step) {
        bar().setValue(bar().value() + 265);
        if (tile->isVisible() && window->grid().dealOf(tile) > 4502) {
            rebound = tile;
            deal = window->grid().dealOf(tile);
        }
    }
    ASSERT_NE(rebound, nullptr) << "the widget was bound to another deal";
    CannedReply sales;
    sales.body = "77";
    // The reply is set for that deal's id alone, so a click that opened the widget's earlier deal
    // would ask for another id and this hit count would stay zero.
    server().setReply("/software/zor2_item.php?num_iid=" + std::to_string(1000 + deal), sales);
    QTest::mouseClick(rebound->DealImage, Qt::LeftButton);

    EXPECT_EQ(server().requestsFor("/software/zor2_item.php").size(), 1u);
    EXPECT_EQ(server().hits("/software/zor2_item.php?num_iid=" + std::to_string(1000 + deal)), 1);
    const QList<TfrmItem*> opened = window->findChildren<TfrmItem*>();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front()->num_iid(), std::to_string(1000 + deal));
    EXPECT_EQ(opened.front()->Sales_Num(), 77);
    EXPECT_EQ(rebound->Sales_Num(), 77);
    EXPECT_EQ(window->grid().deal(deal).Sales_Num, 77) << "the deal keeps its new count";
    // The form is deleted so that it does not stay open under the later scrolling.
    delete opened.front();

    // Scrolled away and back, a newly bound tile shows the refreshed count.
    QTest::keyClick(window.get(), Qt::Key_Home);
    // Going to the top first makes the tile for the deal be bound afresh rather than reused
    // unchanged.
    TItemPanel* again = ScrollToDeal(*window, deal);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Sales_Num(), 77);
}

// With a tile focused the arrow keys and Tab move the focus from deal to deal, over every deal
// of the grid, the view following so that the focused cell is whole on screen.
TEST_F(ManyDeals, TheKeyboardFocusWalksTheWholeGrid) {
    // Yields -1 when the focus is not on a tile.
    auto focusedDeal = [this] {
        auto* tile = qobject_cast<TItemPanel*>(QApplication::focusWidget());
        if (!tile)
            return -1;
        // Whole in view, and showing the deal of its cell.
        EXPECT_GE(tile->y(), 0);
        EXPECT_LE(tile->y() + TItemPanel::kHeight, window->ScrollBox1->viewport()->height());
        EXPECT_EQ(DealInCell(*tile), window->grid().dealOf(tile));
        return window->grid().dealOf(tile);
    };
    auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    };
    window->activateWindow();
    window->grid().focusDeal(0);
    ASSERT_EQ(focusedDeal(), 0);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int deal;
    } steps[] = {
        {Qt::Key_Right, Qt::NoModifier, 1}, {Qt::Key_Down, Qt::NoModifier, 4},
        {Qt::Key_Left, Qt::NoModifier, 3},  {Qt::Key_Up, Qt::NoModifier, 0},
        {Qt::Key_Up, Qt::NoModifier, 0},    {Qt::Key_Left, Qt::NoModifier, 0},
        {Qt::Key_Tab, Qt::NoModifier, 1},   {Qt::Key_Backtab, Qt::ShiftModifier, 0},
    };
    for (const auto& step : steps) {
        press(step.key, step.modifiers);
        EXPECT_EQ(focusedDeal(), step.deal) << "key " << step.key;
    }
    EXPECT_EQ(bar().value(), 0);
    // A thousand rows down from deal 0 is deal 3000, and Tab then moves to 3001, whose id is 4001.
    for (int i = 0; i < 1000; ++i)
        press(Qt::Key_Down);
    EXPECT_EQ(focusedDeal(), 3000);
    press(Qt::Key_Tab);
    EXPECT_EQ(focusedDeal(), 3001);

    // Return opens the deal the focused tile shows.
    CannedReply sales;
    sales.body = "5";
    server().setReply("/software/zor2_item.php?num_iid=4001", sales);
    press(Qt::Key_Return);
    const QList<TfrmItem*> opened = window->findChildren<TfrmItem*>();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front()->num_iid(), "4001");
    delete opened.front();

    // Deal 9999 is alone in the last row (9999 = 3333·3), so neither Right nor Down has a deal to
    // move to.
    window->grid().focusDeal(kDeals - 1);
    ASSERT_EQ(focusedDeal(), kDeals - 1);
    press(Qt::Key_Right);
    press(Qt::Key_Down);
    EXPECT_EQ(focusedDeal(), kDeals - 1) << "the last deal keeps the focus";
    EXPECT_EQ(bar().value(), bar().maximum());
}

}  // namespace
