#include "deals/feed_deals.h"

#include "deals/deal_admission.h"
#include "deals/deal_feed.h"

namespace {

// The values in a tile's order; reading stops at the first one that is not one text, as the
// tile would stop there.
DealTexts ReadTexts(const FeedDeal& deal) {
    DealTexts texts;
    std::optional<std::string>* const fields[] = {
        &texts.nick,   &texts.short_title, &texts.full_title, &texts.price,
        &texts.sprice, &texts.num_iid,     &texts.itemurl,    &texts.sales_num,
        &texts.stock,  &texts.imagefile,   &texts.stop_time};
    const char* const names[] = {"nick",   "short_title", "full_title", "price",
                                 "sprice", "num_iid",     "itemurl",    "sales_num",
                                 "stock",  "imagefile",   "stop_time"};
    static_assert(std::size(fields) == std::size(names));
    for (size_t i = 0; i < std::size(names); ++i) {
        try {
            *fields[i] = deal.value(names[i]);
        } catch (...) {
            break;
        }
    }
    return texts;
}

}  // namespace

FeedDeals ReadFeedDeals(std::string body, const RegionalSettings& settings) {
    FeedDeals feed;
    ReadFeedStream(std::move(body), [&](const FeedDeal& deal) {
        const DealTexts texts = ReadTexts(deal);
        DealAdmission admitted = AdmitDeal(texts, settings);
        if (admitted.pictureListed)
            feed.imageUrls.push_back(*texts.imagefile);
        if (admitted.record)
            feed.deals.push_back(*admitted.record);
    });
    // The list is kept for the whole run: without the room its growth left over.
    feed.imageUrls.shrink_to_fit();
    return feed;
}
