#pragma once
// The parser's side of reading the feed: libxml2's SAX events turned into deals, one at a time,
// with the stop request and the reading's bounds looked at as the events come.

#include <functional>

#include "deals/deal_feed.h"

// ReadFeedStream's work (see there).
bool ReadFeedEvents(const FeedPieces& pieces, const std::function<void(const FeedDeal&)>& onDeal,
                    const FeedReading& reading);
