// A deal tile without a mouse: one focusable button named with its deal, pressed by Return,
// Space or a screen reader to the same effect as a click on its picture.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <vector>

#include "views/activatable.h"
#include "views/item_panel.h"
#include "views/label.h"
#include "views/picture_box.h"

namespace {

// The tile is filled through its setters alone, with no feed, window or server involved.
void Fill(TItemPanel& tile, const char* title, double price, double sprice, int sales, int stock) {
    tile.setShort_Title(title);
    tile.setPrice(price);
    tile.setSPrice(sprice);
    tile.setSales_Num(sales);
    tile.setStock(stock);
}

// The name joins the title, the price as ￥ with two decimals, the original price, the discount
// price/sprice*10 with one decimal, and the buyer count. For example 99/199 gives 4.97, shown as
// 5.0折. ", 卖光了" is added once sales reach stock, as in 50 of 50. Markup and "|" in a title stay
// verbatim.
TEST(TileAccess, OneButtonNamedWithWhatTheTileShows) {
    const struct {
        const char* title;
        double price, sprice;
        int sales, stock;
        const char* name;
    } cases[] = {
        {"羊毛围巾", 99, 199, 10, 100, "羊毛围巾, ￥99.00, 原价 199.00元 5.0折, 10人已购买"},
        {"卖完的茶", 30, 100, 50, 50, "卖完的茶, ￥30.00, 原价 100.00元 3.0折, 50人已购买, 卖光了"},
        {"<b>x</b>|后半", 1, 2, 0, 1, "<b>x</b>|后半, ￥1.00, 原价 2.00元 5.0折, 0人已购买"},
    };
    for (const auto& c : cases) {
        TItemPanel tile;
        Fill(tile, c.title, c.price, c.sprice, c.sales, c.stock);
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&tile);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->role(), QAccessible::Button);
        EXPECT_EQ(reader->text(QAccessible::Name), QString::fromUtf8(c.name));
        ASSERT_NE(reader->actionInterface(), nullptr);
        EXPECT_TRUE(reader->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
    }
}

// Three tiles sit in one shown, active window with sales 0, 1 and 2 against stock 2. Each press
// appends its sender to pressed.
class TileKeys : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(800, 300);
        for (int i = 0; i < 3; ++i) {
            auto* tile = new TItemPanel(&window);
            tile->setObjectName(QStringLiteral("tile%1").arg(i));
            tile->move(5 + 265 * i, 5);
            Fill(*tile, "标题", 10, 20, i, 2);  // the third is sold out
            tile->OnImageButClick = [this](TItemPanel* sender) { pressed.push_back(sender); };
            tiles.push_back(tile);
        }
        window.show();
        window.activateWindow();
        // This waits until the window is active, since key events reach only the focus widget of
        // the active window.
        QTRY_COMPARE(QApplication::activeWindow(), &window);
    }
    QWidget window;
    std::vector<TItemPanel*> tiles;
    std::vector<TItemPanel*> pressed;
};

TEST_F(TileKeys, TabStopsAtEachTileOnlyAndEveryWayOfPressingOpensIt) {
    tiles[0]->setFocus(Qt::TabFocusReason);
    // Tab from tile i lands on tile i+1, and step % 3 wraps from the third tile back to the first.
    for (int step = 1; step <= 3; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), tiles[static_cast<size_t>(step % 3)])
            << "no part of a tile is a stop of its own";
    }
    // Each tile is pressed three times, by Return, Space and the accessibility press, so the
    // expected list holds each tile three times in that order.
    for (TItemPanel* tile : tiles) {
        tile->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tile, Qt::Key_Return);
        QTest::keyClick(tile, Qt::Key_Space);
        QAccessible::queryAccessibleInterface(tile)->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());
    }
    const std::vector<TItemPanel*> expected = {tiles[0], tiles[0], tiles[0], tiles[1], tiles[1],
                                               tiles[1], tiles[2], tiles[2], tiles[2]};
    EXPECT_EQ(pressed, expected) << "a sold-out tile opens as its picture does";
}

TEST_F(TileKeys, TheFocusFrameIsDrawnOnlyForTheKeyboard) {
    auto grabbed = [](TItemPanel* tile) { return tile->grab().toImage(); };
    const QImage plain = grabbed(tiles[1]);
    // A click on the picture opens the deal and leaves the focus where it was.
    QTest::mouseClick(tiles[1]->DealImage, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_NE(QApplication::focusWidget(), tiles[1]);
    EXPECT_EQ(grabbed(tiles[1]), plain);

    tiles[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), tiles[1]);
    EXPECT_TRUE(Activatable::Of(tiles[1])->showsFocusFrame());
    EXPECT_NE(grabbed(tiles[1]), plain);
    // Once focus leaves by keyboard, tile 1 drops the frame and renders as before.
    tiles[2]->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(grabbed(tiles[1]), plain);
}

}  // namespace
