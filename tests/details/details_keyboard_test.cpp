// The details window without a mouse: its four controls are named buttons and a link for
// screen readers, reached by Tab, and Return, Space or a reader's press do what a click does.
#include <QAccessible>
#include <QAccessibleActionInterface>

#include "deals/marketplace_pages.h"
#include "details_support.h"
#include "views/activatable.h"

namespace details_test {
namespace {

class DetailsKeyboardTest : public DetailsWindowTest {
protected:
    // One sale against a stock of five, unlike the nine of nine in the sold-out test below, where
    // the join button is no Tab stop.
    void Fill() {
        form->setSales_Num(1);
        form->setStock(5);
        form->setNick("小店A");
        form->setNum_iid("77");
        form->setCurTime(Noon());
    }
    QWidget* control(const char* name) const {
        // Looks up the widget by object name. A missing name gives nullptr, which the tests assert
        // against before using it.
        return form->findChild<QWidget*>(QLatin1String(name));
    }
    QString focused() const {
        // Gives an empty name when no widget has focus, so a comparison fails with a readable
        // value instead of dereferencing null.
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    }
    // The id 77 matches setNum_iid in Fill. These are the exact addresses that opened must hold
    // after each control acts.
    const std::string itemPage = MarketplaceItemPageUrl() + "/item.htm?id=77";
    const std::string shopPage =
        MarketplaceShopPageUrl() + "/view_shop.htm?shop_nick=%E5%B0%8F%E5%BA%97A";
    const std::string chatPage = MarketplaceChatPageUrl() +
                                 "/webchat/?ver=1&&touid=cnmarket%E5%B0%8F%E5%BA%97A&siteid="
                                 "cnmarket&status=2&portalId=&gid=77&itemsId=";
};

struct ControlCase {
    const char* objectName;
    QAccessible::Role role;
    const char* name;
    // Closing is checked through form->closing() after the control acts.
    bool closes;  // the window closes after it (the item page and exit)
};

// This table is in the same order as the Tab order checked in TabCyclesTheControlsInReadingOrder.
const ControlCase kControls[] = {
    {"ImageJoin", QAccessible::Button, "参团", true},
    {"Label14", QAccessible::Link, "小店A", false},
    {"Image5", QAccessible::Button, "和我联系", false},
    {"ImageExit", QAccessible::Button, "退出", true},
};

// One way of acting on a control without the mouse.
enum class Way { ReaderPress, ReturnKey, SpaceKey, EnterKey };

TEST_F(DetailsKeyboardTest, EachControlIsNamedAndActsAsItsClickWhicheverWayItIsPressed) {
    for (const Way way : {Way::ReaderPress, Way::ReturnKey, Way::SpaceKey, Way::EnterKey}) {
        for (const ControlCase& c : kControls) {
            SCOPED_TRACE(std::string(c.objectName) + " way " + std::to_string(int(way)));
            // The window is deleted and rebuilt for each of the sixteen way-and-control pairs, so
            // a window closed by the join or exit button never carries over into the next case.
            delete form.data();
            form = new TfrmItem(&mainWindow);
            Fill();
            ShowActive();
            // Cleared after showing, so only what the pressed control hands on is compared.
            opened.clear();
            QWidget* widget = control(c.objectName);
            ASSERT_NE(widget, nullptr);
            QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(reader, nullptr);
            EXPECT_EQ(reader->role(), c.role);
            EXPECT_EQ(reader->text(QAccessible::Name), QString::fromUtf8(c.name));
            ASSERT_NE(reader->actionInterface(), nullptr);
            EXPECT_TRUE(reader->actionInterface()->actionNames().contains(
                QAccessibleActionInterface::pressAction()));
            // A bitwise test, because StrongFocus also includes the TabFocus bit.
            EXPECT_TRUE(widget->focusPolicy() & Qt::TabFocus);

            switch (way) {
                case Way::ReaderPress:
                    reader->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                    break;
                case Way::ReturnKey:
                    // Each key way first gives focus with TabFocusReason, as arriving by Tab
                    // would, then presses the key on that widget.
                    widget->setFocus(Qt::TabFocusReason);
                    QTest::keyClick(widget, Qt::Key_Return);
                    break;
                case Way::SpaceKey:
                    widget->setFocus(Qt::TabFocusReason);
                    QTest::keyClick(widget, Qt::Key_Space);
                    break;
                case Way::EnterKey:
                    widget->setFocus(Qt::TabFocusReason);
                    // KeypadModifier makes this the keypad's Enter key rather than Return.
                    QTest::keyClick(widget, Qt::Key_Enter, Qt::KeypadModifier);
                    break;
            }
            const std::string name = c.objectName;
            const std::vector<std::string> expected =
                name == "ImageJoin" ? std::vector<std::string>{itemPage}
                : name == "Label14" ? std::vector<std::string>{shopPage}
                : name == "Image5"  ? std::vector<std::string>{chatPage}
                                    : std::vector<std::string>{};
            EXPECT_EQ(opened, expected);
            EXPECT_EQ(form->closing(), c.closes);
        }
    }
}

TEST_F(DetailsKeyboardTest, TabCyclesTheControlsInReadingOrderAndOnlyTheKeyboardDrawsAFrame) {
    Fill();
    ShowActive();
    const QStringList order = {"ImageJoin", "Label14", "Image5", "ImageExit"};
    // The window's activation puts the focus on its first control, with no frame drawn: a mouse
    // user sees the window as before.
    ASSERT_EQ(focused(), QStringLiteral("ImageJoin"));
    EXPECT_FALSE(Activatable::Of(control("ImageJoin"))->showsFocusFrame());
    // Starting at step 1, the first Tab lands on Label14 and step 4 wraps to ImageJoin, so eight
    // steps go round twice. The picture taken before the Tab must differ from the one after it,
    // which shows the frame being drawn.
    for (int step = 1; step <= 8; ++step) {
        QWidget* next = control(order[step % 4].toLatin1().constData());
        const QImage unfocused = next->grab().toImage();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(focused(), order[step % 4]) << "after " << step << " tabs";
        EXPECT_TRUE(Activatable::Of(next)->showsFocusFrame());
        EXPECT_NE(next->grab().toImage(), unfocused) << "a frame shows where the focus is";
    }
    // After eight Tabs the focus is back on ImageJoin, so Shift+Backtab must wrap backwards to
    // ImageExit.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), QStringLiteral("ImageExit"));

    // A click acts without taking the focus.
    QTest::mouseClick(control("Image5"), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(opened, std::vector<std::string>{chatPage});
    EXPECT_EQ(focused(), QStringLiteral("ImageExit"));

    // Escape still closes the window from any control.
    opened.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ExpectClosedAsByTheExitButton();
}

// Nine sales of nine in stock: the join button is no stop, so focus starts at Label14, and three
// Tabs (Label14, Image5, ImageExit) lead back to it.
TEST_F(DetailsKeyboardTest, SoldOutTheJoinButtonIsNoStopAndTheValuesAreReadable) {
    form->setPrice(100);
    form->setSPrice(30);
    form->setSales_Num(9);
    form->setStock(9);
    form->setTitle("全标题");
    form->setNick("小店A");
    form->setCurTime(Noon());
    ShowActive();
    EXPECT_EQ(focused(), QStringLiteral("Label14"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focused(), QStringLiteral("Label14")) << "three stops around";

    // Prices, buyers and the title are read as they are shown.
    for (const char* name : {"LabelPrice", "Label7"}) {
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(label(name));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->role(), QAccessible::StaticText) << name;
        // A reader must announce the same text the label shows, and it must not be empty.
        EXPECT_EQ(reader->text(QAccessible::Name), label(name)->caption()) << name;
        EXPECT_FALSE(reader->text(QAccessible::Name).isEmpty()) << name;
    }
    QAccessibleInterface* title = QAccessible::queryAccessibleInterface(memo());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(QAccessible::Name), memo()->text());
}

}  // namespace
}  // namespace details_test
