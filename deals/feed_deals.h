#pragma once
// A feed read once into what the program keeps of it: the records of the deals that get a tile,
// and the picture URL list that the pruning of the picture cache keeps.

#include <stop_token>
#include <string>
#include <vector>

#include "deals/deal_feed.h"
#include "deals/deal_records.h"
#include "services/errors.h"
#include "services/regional_settings.h"

struct FeedDeals {
    // In feed order, each one a tile.
    DealRecords deals;
    // The "imagefile" of every deal read as far as its picture (see DealAdmission), in feed
    // order, duplicates kept.
    std::vector<std::string> imageUrls;
};

// Streams the feed (ReadFeedStream) and admits each deal (AdmitDeal). Throws FeedNotReadable
// when the feed is not well-formed; nothing of it is kept then. An empty body holds no deal.
FeedDeals ReadFeedDeals(std::string body,
                        const RegionalSettings& settings = RegionalSettings::Current());
// The same, reading the body as its pieces come (see ReadFeedStream). Once `stop` is requested
// the reading gives up soon (well within a tenth of a second), whatever the feed holds, and
// throws FeedReadingStopped (deal_feed.h).
// `cost`, when given, counts the reading's work (FeedReading).
FeedDeals ReadFeedDeals(const FeedPieces& pieces,
                        const RegionalSettings& settings = RegionalSettings::Current(),
                        std::stop_token stop = {}, FeedReadingCost* cost = nullptr);

// The body is no feed this program can read (not well-formed XML, such as an error page): the
// same body will not read any better next time. The message is the reader's.
class FeedNotReadable : public ZorviaError {
public:
    using ZorviaError::ZorviaError;
};
