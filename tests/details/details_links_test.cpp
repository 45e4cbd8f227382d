// The marketplace pages the window hands to the desktop, recorded byte for byte.
#include "deals/marketplace_pages.h"
#include "details_support.h"

namespace details_test {
namespace {

// One row of the join-button table: name labels the trace, itemUrl and numIid go to the window's
// setters, and expected is the only URL the click may hand to the desktop opener.
struct ItemPageCase {
    const char* name;
    std::string itemUrl, numIid;
    std::string expected;
};

// Four fixed rows, then one row per rejected address; each must fall back to the marketplace page
// for id 520123, exactly like an empty address.
std::vector<ItemPageCase> ItemPageCases() {
    std::vector<ItemPageCase> cases = {
        {"no item address: the marketplace's page of the id", "", "520123",
         MarketplaceItemPageUrl() + "/item.htm?id=520123"},
        {"the feed's own address, unchanged", "http://detail.example.test/x?a=1&b=%E5 c", "520123",
         "http://detail.example.test/x?a=1&b=%E5 c"},
        {"neither: nothing after id=", "", "", MarketplaceItemPageUrl() + "/item.htm?id="},
        {"a secure address in capitals, unchanged", "HTTPS://Shop.Example.Test/p", "520123",
         "HTTPS://Shop.Example.Test/p"},
    };
    // The feed comes over plain HTTP: nothing but a web page may reach the desktop, so these are
    // taken as no address at all.
    for (const char* hostile :
         {"file:///etc/passwd", "/usr/share/applications/org.example.Tool.desktop", "apt:vim",
          "javascript:alert(1)", "-v", "http:///etc/passwd", "http://", "http://@:80/",
          "ftp://files.example.test/x", " http://leading.space.test/", "http:/one.slash.test",
          "http://line.break.test/\nx"}) {
        // The address doubles as the case name, so a failing trace shows exactly which string got
        // through.
        cases.push_back(
            {hostile, hostile, "520123", MarketplaceItemPageUrl() + "/item.htm?id=520123"});
    }
    return cases;
}

TEST_F(DetailsWindowTest, JoinButtonOpensTheItemPageAndClosesTheWindow) {
    for (const ItemPageCase& c : ItemPageCases()) {
        SCOPED_TRACE(c.name);
        opened.clear();
        // On the first pass this deletes the window made in SetUp; later passes find the pointer
        // already null, as checked at the end of the previous pass, and deleting null does
        // nothing.
        delete form.data();
        form = new TfrmItem(&mainWindow);
        // One sold against a stock of two keeps the deal in stock, so ImageJoin is shown and can
        // be clicked.
        form->setSales_Num(1);
        form->setStock(2);
        form->setItemUrl(c.itemUrl);
        form->setNum_iid(c.numIid);
        form->setCurTime(Noon());
        ShowActive();
        QTest::mouseClick(button("ImageJoin"), Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_EQ(opened, std::vector<std::string>{c.expected});
        EXPECT_TRUE(form->closing());
        EXPECT_TRUE(form->isHidden());
        EXPECT_FALSE(timer()->isActive());
        // The window's removal is queued; only once queued deletions run does the QPointer become
        // null.
        FlushDeletions();
        EXPECT_TRUE(form.isNull());
    }
}

TEST_F(DetailsWindowTest, SoldOutPictureStillOpensTheItemPageAndClosesTheWindow) {
    // 128 sold of 128 in stock gives the sold-out look, which hides ImageJoin; a click on the big
    // picture must still open the page for id 77.
    form->setSales_Num(128);
    form->setStock(128);
    form->setNum_iid("77");
    ShowActive();
    ASSERT_TRUE(button("ImageJoin")->isHidden());
    QTest::mouseClick(picture("Image4"), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(opened, std::vector<std::string>{MarketplaceItemPageUrl() + "/item.htm?id=77"});
    EXPECT_TRUE(form->closing());
    FlushDeletions();
    EXPECT_TRUE(form.isNull());
}

struct NickCase {
    const char* name;
    std::string nick;
    std::string encoded;
};

// Every byte except ASCII letters and digits becomes %XX, even the unreserved -._~, and a space
// becomes +; the empty nickname leaves both fields empty.
const NickCase kNicks[] = {
    // UTF-8 bytes of 小店, a space, A: each byte on its own.
    {"Chinese and a space", "小店 A", "%E5%B0%8F%E5%BA%97+A"},
    {"marks that would break the query", "a&b=c?d#e%f+g", "a%26b%3Dc%3Fd%23e%25f%2Bg"},
    {"unreserved marks too", "x-y.z_w~v", "x%2Dy%2Ez%5Fw%7Ev"},
    {"empty", "", ""},
};

TEST_F(DetailsWindowTest, ShopAndChatPagesCarryTheNicknameOnlyEncodedAndTheWindowStaysOpen) {
    for (const NickCase& c : kNicks) {
        SCOPED_TRACE(c.name);
        opened.clear();
        form->setNick(c.nick);
        form->setNum_iid("520123");
        // Both handlers run without the window shown, so opened records the shop page first and
        // the chat page second; the chat page's touid joins cnmarket to the encoded nickname with
        // no separator, and its gid is Num_iid.
        form->Label14Click();
        form->Image5Click();
        const std::vector<std::string> expected = {
            MarketplaceShopPageUrl() + "/view_shop.htm?shop_nick=" + c.encoded,
            MarketplaceChatPageUrl() + "/webchat/?ver=1&&touid=cnmarket" + c.encoded +
                "&siteid=cnmarket&status=2&portalId=&gid=520123&itemsId=",
        };
        EXPECT_EQ(opened, expected);
        EXPECT_FALSE(form->closing());
    }
}

// The same pages reached through real mouse clicks on a shown window; afterwards it must still be
// visible and the active window.
TEST_F(DetailsWindowTest, ClicksOnTheNameAndTheChatButtonOpenTheirPagesAndKeepTheWindow) {
    form->setNick("Shop");
    form->setNum_iid("9");
    ShowActive();
    QTest::mouseClick(label("Label14"), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseClick(picture("Image5"), Qt::LeftButton, {}, QPoint(5, 5));
    const std::vector<std::string> expected = {
        MarketplaceShopPageUrl() + "/view_shop.htm?shop_nick=Shop",
        MarketplaceChatPageUrl() +
            "/webchat/?ver=1&&touid=cnmarketShop&siteid=cnmarket&status=2&portalId=&gid=9&itemsId=",
    };
    EXPECT_EQ(opened, expected);
    EXPECT_FALSE(form->closing());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), form.data());
}

}  // namespace
}  // namespace details_test
