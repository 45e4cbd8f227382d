// The one table of a deal's values: the order in which a tile takes them, the feed element each
// is read from and how. The feed reader, the admission of a deal and the tile binding all walk
// it, so this is where their order is held.
#include <gtest/gtest.h>

#include <iterator>

#include "deals/deal_admission.h"
#include "deals/deal_values.h"
#include "services/date_time.h"

namespace {

TEST(DealValues, InTheOrderATileTakesThem) {
    struct Row {
        DealValue value;
        const char* element;
        ValueReading reading;
    };
    const Row expected[] = {
        {DealValue::Nick, "nick", ValueReading::Text},
        {DealValue::Short_Title, "short_title", ValueReading::Text},
        {DealValue::Full_Title, "full_title", ValueReading::Text},
        {DealValue::Price, "price", ValueReading::Money},
        {DealValue::SPrice, "sprice", ValueReading::Money},
        {DealValue::Num_iid, "num_iid", ValueReading::Text},
        {DealValue::ItemUrl, "itemurl", ValueReading::Text},
        {DealValue::Sales_Num, "sales_num", ValueReading::Count},
        {DealValue::Stock, "stock", ValueReading::Count},
        {DealValue::Imagefile, "imagefile", ValueReading::Text},
        {DealValue::Stop_time, "stop_time", ValueReading::DateAndTime},
    };
    ASSERT_EQ(std::size(kDealValues), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].element);
        EXPECT_EQ(kDealValues[i].value, expected[i].value);
        EXPECT_STREQ(kDealValues[i].element, expected[i].element);
        EXPECT_EQ(kDealValues[i].reading, expected[i].reading);
    }

    // Each reading lands in its own field: a deal whose every value reads is admitted whole.
    const DealTexts texts{"shop",
                          "short",
                          "full",
                          "19.9",
                          "39.8",
                          "1001",
                          "http://a/item",
                          "7",
                          "50",
                          "http://a/p.jpg",
                          "2030-01-02 03:04:05"};
    const DealAdmission admitted = AdmitDeal(texts, RegionalSettings{});
    ASSERT_TRUE(admitted.record);
    EXPECT_TRUE(admitted.pictureListed);
    const DealRecord& deal = *admitted.record;
    EXPECT_EQ(deal.Nick, "shop");
    EXPECT_EQ(deal.Short_Title, "short");
    EXPECT_EQ(deal.Full_Title, "full");
    EXPECT_EQ(deal.Price, 19.9);
    EXPECT_EQ(deal.SPrice, 39.8);
    EXPECT_EQ(deal.Num_iid, "1001");
    EXPECT_EQ(deal.ItemUrl, "http://a/item");
    EXPECT_EQ(deal.Sales_Num, 7);
    EXPECT_EQ(deal.Stock, 50);
    EXPECT_EQ(deal.Imagefile, "http://a/p.jpg");
    EXPECT_EQ(deal.Stop_time, EncodeDateTime(2030, 1, 2, 3, 4, 5));
}

}  // namespace
