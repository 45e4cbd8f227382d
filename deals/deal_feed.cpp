/*
 * Reads deal values for callers; every reading, a whole body included as one piece, runs through
 * ReadFeedEvents.
 */
#include "deals/deal_feed.h"

#include "deals/feed_sax_reader.h"
#include "deals/feed_value_text.h"

std::string FeedDeal::value(const char* name) const {
    return std::string(text(name));
}

std::string_view FeedDeal::text(const char* name) const {
    const DealValueText* value = m_deal->find(name);
    if (value == nullptr)
        return {};
    // A refusal is reported before mixed content or extra nodes.
    if (value->refusal != nullptr)
        throw ZorviaError(value->refusal);
    if (value->mixed || value->nodes > 1)
        throw ZorviaError(kNotSingleTextNode);
    return value->text;
}

// The body is taken, not borrowed: a feed of many megabytes is freed the moment it is read.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
bool ReadFeedStream(std::string body, const std::function<void(const FeedDeal&)>& onDeal) {
    return ReadFeedStream(WholeBody(body), onDeal);
}

// Only a view is captured, so the text behind body must outlive the pieces; the first call gives
// it, every later one an empty piece, which ends the reading.
FeedPieces WholeBody(std::string_view body) {
    return [body, given = false]() mutable -> std::string_view {
        if (given)
            return {};
        given = true;
        return body;
    };
}

bool ReadFeedStream(const FeedPieces& pieces, const std::function<void(const FeedDeal&)>& onDeal,
                    const FeedReading& reading) {
    return ReadFeedEvents(pieces, onDeal, reading);
}
