#include "deals/feed_deals.h"

#include "deals/deal_admission.h"
#include "deals/deal_feed.h"
#include "services/date_time.h"

namespace {

// The values in a tile's order; reading stops at the first one that is not one text, as the
// tile would stop there.
DealTexts ReadTexts(const FeedDeal& deal) {
    DealTexts texts;
    for (const DealValueField& field : kDealValues) {
        try {
            texts[PlaceOf(field.value)] = deal.text(field.element);
        } catch (...) {
            break;
        }
    }
    return texts;
}

}  // namespace

// The body is taken, not borrowed: a feed of many megabytes is freed the moment it is read.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
FeedDeals ReadFeedDeals(std::string body, const RegionalSettings& settings) {
    return ReadFeedDeals(WholeBody(body), settings);
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): a stop token is a handle, passed by value.
FeedDeals ReadFeedDeals(const FeedPieces& pieces, const RegionalSettings& settings,
                        std::stop_token stop, FeedReadingCost* cost) {
    FeedDeals feed;
    // Asked once for the whole feed: the clock is read for every deal otherwise.
    const int currentYear = DecodeDateTime(CurrentLocalDateTime()).year;
    FeedReading reading;
    reading.stop = stop;
    reading.cost = cost;
    try {
        ReadFeedStream(
            pieces,
            [&](const FeedDeal& deal) {
                if (stop.stop_requested())
                    throw FeedReadingStopped();
                const DealTexts texts = ReadTexts(deal);
                DealAdmission admitted = AdmitDeal(texts, settings, currentYear);
                if (admitted.pictureListed)
                    feed.imageUrls.emplace_back(*texts[PlaceOf(DealValue::Imagefile)]);
                if (admitted.record)
                    feed.deals.push_back(*admitted.record);
            },
            reading);
    } catch (const FeedReadingStopped&) {
        throw;
    } catch (const ZorviaError& unreadable) {
        throw FeedNotReadable(unreadable.what());
    }
    // The list is kept for the whole run: without the room its growth left over.
    feed.imageUrls.shrink_to_fit();
    return feed;
}
