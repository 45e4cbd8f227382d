#pragma once
// The deal feed fetched and read at once. The calling thread makes the request (AntiFreeze keeps
// its events flowing meanwhile) while a thread of this function's own reads the bytes as they
// arrive: a large feed's reading overlaps its download, and its body is never held whole.
//
// The reading is on the request's clock. The calling thread never waits for the reading thread
// without dispatching events, and gives up at the start's feed deadline ("Read timed out.", as
// the request itself would) or once the client's program end is reached ("The program is
// closing."): the reading is then asked to stop, and its thread joined once it has.
// Where no thread can be made for the reading, the body is fetched whole and read on the
// calling thread after it, on the same clock.

#include <functional>
#include <stop_token>

#include "deals/feed_deals.h"
#include "services/regional_settings.h"

class HttpClient;
class StartBudget;

// How the feed's pieces become deals: ReadFeedDeals, which gives up soon once `stop` is
// requested. Another reading may be put in its place (a test's slow one).
using FeedReader = std::function<FeedDeals(const FeedPieces& pieces, std::stop_token stop)>;

// FetchDealFeed's request read by ReadFeedDeals. Throws what the request throws (first) or what
// the reading throws; nothing of the feed is kept then. The reading thread is joined before it
// returns or throws.
FeedDeals FetchFeedDeals(HttpClient& client, const StartBudget& budget,
                         const RegionalSettings& settings = RegionalSettings::Current());
// The same with another reading.
FeedDeals FetchFeedDeals(HttpClient& client, const StartBudget& budget, const FeedReader& read);
