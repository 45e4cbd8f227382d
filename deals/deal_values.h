#pragma once
// A deal's values in the one order in which a tile takes them: for each, the feed element it is
// read from and how its text is read. The feed reader (ReadFeedDeals), the admission of a deal
// (AdmitDeal) and the binding of a tile (TDealGrid) all walk this table, so none of them can
// hand a tile a value in another order, or one the others do not know.

#include <cstddef>
#include <iterator>

// Each value by the name of the DealRecord field and of the tile property that hold it.
enum class DealValue {
    Nick,
    Short_Title,
    Full_Title,
    Price,
    SPrice,
    Num_iid,
    ItemUrl,
    Sales_Num,
    Stock,
    Imagefile,
    Stop_time,
};

// How a value's text is read (services/number_text.h, services/date_text.h).
enum class ValueReading {
    Text,         // taken as it is; empty is a value
    Money,        // ReadMoney
    Count,        // ReadCount, 32 bits
    DateAndTime,  // ReadDateTime, the regional form
};

struct DealValueField {
    DealValue value;
    const char* element;
    ValueReading reading;
};

// A tile shows a display that combines two values once both are in: the discount after "sprice"
// (from the "price" before it), the sold-out look after "stock" (from "sales_num").
inline constexpr DealValueField kDealValues[] = {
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
inline constexpr size_t kDealValueCount = std::size(kDealValues);

// A value's place in the table (and in anything kept in its order, such as DealTexts).
constexpr size_t PlaceOf(DealValue value) {
    return static_cast<size_t>(value);
}

constexpr bool TableFollowsTheEnum() {
    for (size_t i = 0; i < kDealValueCount; ++i)
        if (PlaceOf(kDealValues[i].value) != i)
            return false;
    return true;
}
static_assert(TableFollowsTheEnum(), "kDealValues lists each DealValue once, in its own order");

// Calls take with the record's field that holds value: the one place where a value meets its
// field. Record is DealRecord or const DealRecord.
template <typename Record, typename Take>
void WithField(Record& deal, DealValue value, Take&& take) {
    switch (value) {
        case DealValue::Nick:
            return take(deal.Nick);
        case DealValue::Short_Title:
            return take(deal.Short_Title);
        case DealValue::Full_Title:
            return take(deal.Full_Title);
        case DealValue::Price:
            return take(deal.Price);
        case DealValue::SPrice:
            return take(deal.SPrice);
        case DealValue::Num_iid:
            return take(deal.Num_iid);
        case DealValue::ItemUrl:
            return take(deal.ItemUrl);
        case DealValue::Sales_Num:
            return take(deal.Sales_Num);
        case DealValue::Stock:
            return take(deal.Stock);
        case DealValue::Imagefile:
            return take(deal.Imagefile);
        case DealValue::Stop_time:
            return take(deal.Stop_time);
    }
}
