#pragma once
// The deal feed fetched and read at once. The calling thread makes the request (AntiFreeze keeps
// its events flowing meanwhile) while a thread of this function's own reads the bytes as they
// arrive: a large feed's reading overlaps its download, and its body is never held whole.

#include "deals/feed_deals.h"
#include "services/regional_settings.h"

class HttpClient;
class StartBudget;

// FetchDealFeed's request read by ReadFeedDeals. Throws what the request throws (first) or what
// the reading throws; nothing of the feed is kept then. The reading thread is joined before it
// returns or throws.
FeedDeals FetchFeedDeals(HttpClient& client, const StartBudget& budget,
                         const RegionalSettings& settings = RegionalSettings::Current());
