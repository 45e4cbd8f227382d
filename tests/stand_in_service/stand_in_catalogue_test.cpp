// The stand-in's feed and pictures, read the way the program reads them.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue.h"
#include "deals/deal_feed.h"
#include "pictures.h"
#include "pictures/jpeg_image.h"
#include "services/date_text.h"
#include "services/number_text.h"
#include "tests/foundation/regional_fixtures.h"

namespace {

// Holds each field's text exactly as the streaming reader returned it, keyed by field name;
// value() uses at(), so asking for a field the callback did not copy throws std::out_of_range
// instead of quietly giving an empty string.
struct ReadDeal {
    std::map<std::string, std::string> values;
    std::string value(const char* name) const { return values.at(name); }
};

// One regional layout: name becomes the instantiated test's suffix through the name generator
// below, and settings is used both to write the feed and to read its numbers and dates back.
struct RegionCase {
    const char* name;
    RegionalSettings settings;
};

class FeedInRegionTest : public ::testing::TestWithParam<RegionCase> {};

// The start is late on 30 December, so any deal lasting more than about 26 hours stops in the next
// year, while ReadDateTime is still handed 2026; the round trip therefore has to carry the year
// over correctly.
TEST_P(FeedInRegionTest, EveryDealReadsBackWithTheProgramsReaders) {
    const RegionalSettings& regional = GetParam().settings;
    const DateTime start = EncodeDateTime(2026, 12, 30, 22, 15, 0);  // the year turns meanwhile
    const Catalogue catalogue(start);
    const std::string body =
        Utf8ToGbk(catalogue.FeedXml(0, "http://127.0.0.1:8787", "http://127.0.0.1:8787", regional));
    // rfind with position 0 only matches at the very beginning, so this checks that the GBK
    // declaration opens the body.
    ASSERT_EQ(body.rfind("<?xml version=\"1.0\" encoding=\"GBK\"?>", 0), 0u);

    // Every deal's values, as the program's streaming reader hands them out.
    std::vector<ReadDeal> feed;
    // The callback copies the eleven named fields of each deal in arrival order, so feed[i] pairs
    // with catalogue.deals()[i] in the loop below.
    ASSERT_TRUE(ReadFeedStream(body, [&](const FeedDeal& read) {
        ReadDeal& deal = feed.emplace_back();
        for (const char* name :
             {"nick", "short_title", "full_title", "price", "sprice", "sales_num", "stock",
              "num_iid", "itemurl", "imagefile", "stop_time"})
            deal.values[name] = read.value(name);
    }));
    // Equal counts keep that index pairing valid; at least 24 deals leaves room for every tally
    // checked at the end.
    ASSERT_EQ(feed.size(), catalogue.deals().size());
    ASSERT_GE(feed.size(), 24u);

    std::set<std::string> ids;
    int soldOut = 0, inStock = 0, withItemUrl = 0, withoutItemUrl = 0;
    // DateTime counts days here, so 1e9 is later than any stop time and the first deal always
    // replaces it, while 0 is earlier than any.
    DateTime earliest = 1e9, latest = 0;
    for (int i = 0; i < static_cast<int>(feed.size()); ++i) {
        const ReadDeal& deal = feed[static_cast<size_t>(i)];
        const CatalogueDeal& source = catalogue.deals()[static_cast<size_t>(i)];
        // Tags any failure inside this iteration with the item id, so a mismatch names its deal.
        SCOPED_TRACE(source.numIid);
        // GBK on the wire, the same characters after the parser.
        EXPECT_EQ(deal.value("nick"), source.nick);
        EXPECT_EQ(deal.value("short_title"), source.shortTitle);
        EXPECT_EQ(deal.value("full_title"), source.fullTitle);
        // At least one byte above 0x7F means the title is not plain ASCII, so the GBK encoding and
        // decoding above really gets exercised.
        EXPECT_NE(std::find_if(source.shortTitle.begin(), source.shortTitle.end(),
                               [](char c) { return static_cast<unsigned char>(c) > 0x7F; }),
                  source.shortTitle.end())
            << "a Chinese title";

        const double price = ReadMoney(deal.value("price"), regional);
        const double sprice = ReadMoney(deal.value("sprice"), regional);
        EXPECT_DOUBLE_EQ(price, source.price);
        // The struck-through price must be above the selling price.
        EXPECT_GT(sprice, price);
        const int sales = ReadCount(deal.value("sales_num"), regional);
        const int stock = ReadCount(deal.value("stock"), regional);
        EXPECT_GT(stock, 0);
        (sales >= stock ? soldOut : inStock)++;

        const std::string id = deal.value("num_iid");
        // insert returns false for a repeated id.
        EXPECT_TRUE(ids.insert(id).second) << "item ids are unique";
        const std::string itemUrl = deal.value("itemurl");
        // An empty item URL means the deal has no item page; a non-empty one must point at that
        // id's item page.
        if (itemUrl.empty()) {
            ++withoutItemUrl;
        } else {
            ++withItemUrl;
            EXPECT_EQ(itemUrl, "http://127.0.0.1:8787/market/item/item.htm?id=" + id);
        }
        EXPECT_EQ(deal.value("imagefile"), "http://127.0.0.1:8787/pic/" + id + ".jpg");

        const DateTime stop = ReadDateTime(deal.value("stop_time"), regional, 2026);
        // Stop times are text with seconds at most, so the tolerance is one second, 1/86400 of a
        // day; e.g. hoursLeft 36 must read back as start + 1.5.
        EXPECT_NEAR(stop, start + source.hoursLeft / 24.0, 1.0 / 86400) << deal.value("stop_time");
        earliest = std::min(earliest, stop);
        latest = std::max(latest, stop);
    }
    // The feed has to mix sold-out and in-stock deals, deals with and without item pages, and
    // short and long deadlines.
    EXPECT_GE(soldOut, 3);
    EXPECT_GE(inStock, 12);
    EXPECT_GE(withItemUrl, 3);
    EXPECT_GE(withoutItemUrl, 3);
    // 2.0 / 24 of a day is two hours.
    EXPECT_LT(earliest - start, 2.0 / 24) << "some deals end within the hour or two";
    EXPECT_GT(latest - start, 3.0) << "some run for days";
}

// Four layouts: the first two use a dot for decimals and a comma for grouping but differ in date
// order and separator, the German one swaps the two marks, and the Finnish one groups with a space
// and also separates the time with a dot.
INSTANTIATE_TEST_SUITE_P(
    Regions, FeedInRegionTest,
    ::testing::Values(
        RegionCase{"IsoDashes", Settings(".", ",", DateOrder::YearMonthDay, "-", ":")},
        RegionCase{"UsSlashes", Settings(".", ",", DateOrder::MonthDayYear, "/", ":")},
        RegionCase{"GermanDotsAndCommas", Settings(",", ".", DateOrder::DayMonthYear, ".", ":")},
        RegionCase{"FinnishTimeDots", Settings(",", " ", DateOrder::DayMonthYear, ".", ".")}),
    [](const ::testing::TestParamInfo<RegionCase>& info) { return std::string(info.param.name); });

// From the cases: one sale for each full secondsPerSale that has elapsed, capped at the stock.
// 39.9 s at 4 s a sale adds 9 to give 109, 40 s reaches 110, and a negative elapsed time leaves
// the starting count.
TEST(CatalogueSales, GrowWhileRunningAndStopAtTheStock) {
    CatalogueDeal deal{};
    deal.salesAtStart = 100;
    deal.stock = 110;
    deal.secondsPerSale = 4;
    const struct {
        double elapsed;
        int sales;
    } cases[] = {{0, 100}, {3.9, 100}, {4, 101}, {39.9, 109}, {40, 110}, {400, 110}, {-5, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(Catalogue::SalesAfter(deal, c.elapsed), c.sales) << c.elapsed;

    // Starting at the stock gives no further sales.
    deal.salesAtStart = 110;  // sold out from the start: stays as it is
    EXPECT_EQ(Catalogue::SalesAfter(deal, 1000), 110);
    deal.salesAtStart = 50;
    // Zero seconds per sale must not divide by zero; it means no sales at all.
    deal.secondsPerSale = 0;  // nobody buys any more
    EXPECT_EQ(Catalogue::SalesAfter(deal, 1000), 50);
}

// An hour in, every deal's count is written as plain digits, and ReadSalesCount must return the
// same number.
TEST(CatalogueSales, ServedCountsAreWhatTheProgramReads) {
    const Catalogue catalogue(EncodeDateTime(2026, 6, 1));
    for (const CatalogueDeal& deal : catalogue.deals()) {
        const std::string reply = std::to_string(Catalogue::SalesAfter(deal, 3600));
        EXPECT_EQ(ReadSalesCount(reply), Catalogue::SalesAfter(deal, 3600)) << reply;
    }
}

// Five kinds at two sizes each makes ten pictures, each encoded and then decoded by the program's
// own JPEG reader.
TEST(CataloguePictures, AreBaselineJpegsOfBothSizesThatLibjpegDecodes) {
    for (PictureKind kind : {PictureKind::Shirt, PictureKind::Mug, PictureKind::Phone,
                             PictureKind::Tea, PictureKind::Lamp}) {
        for (int size : {250, 310}) {
            const QByteArray jpeg =
                EncodeJpeg(DrawProductPicture(kind, 0x3A7BD5, size, QString::fromUtf8("3.4折")));
            ASSERT_GT(jpeg.size(), 1000) << size;
            EXPECT_TRUE(jpeg.startsWith("\xFF\xD8")) << "starts with a JPEG marker";
            EXPECT_TRUE(jpeg.contains(QByteArray("\xFF\xC0", 2))) << "a baseline frame";
            EXPECT_FALSE(jpeg.contains(QByteArray("\xFF\xC2", 2))) << "no progressive frame";
            const QImage decoded = TJPEGImage::Decode(jpeg);
            EXPECT_EQ(decoded.size(), QSize(size, size));
            // Not a blank square: the product stands out from the backdrop.
            EXPECT_NE(decoded.pixel(size / 2, size / 3), decoded.pixel(2, 2));
        }
    }
}

// Besides the usual four entities, a single quote becomes the numeric reference &#39;.
TEST(CatalogueText, MarkupIsEscapedAndGbkRefusesWhatItCannotHold) {
    EXPECT_EQ(EscapeMarkup("<a href=\"x\">&'</a>"),
              "&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;");
    EXPECT_EQ(Utf8ToGbk("暖阳"), "\xC5\xAF\xD1\xF4");
    EXPECT_EQ(Utf8ToGbk("ZorviaⅡ"), "Zorvia\xA2\xF2");
    // A four-byte UTF-8 sequence has no GBK form, and the conversion throws rather than
    // substituting a character.
    EXPECT_THROW(Utf8ToGbk("\xF0\x9F\x98\x80"), std::runtime_error) << "an emoji has no GBK form";
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Must be set before QApplication is constructed, because Qt picks its platform during
    // construction; offscreen lets the pictures be drawn without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
