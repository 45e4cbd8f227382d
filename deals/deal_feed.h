#pragma once
// Reading the deal feed: an XML document whose root's element children are the deals, read as a
// stream, one deal at a time, in time linear in its bytes and in memory bounded by one deal,
// whatever its entities, attributes and nesting.

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "services/errors.h"

class FeedDeal;
struct StreamedDeal;

// The feed's bytes as they come: each call gives the next piece, valid until the next call; an
// empty piece is the end. Nothing is asked for once the reading has stopped (the first NUL, the
// end of the document, a failure).
using FeedPieces = std::function<std::string_view()>;
// A body held whole, as one piece; it outlives the pieces.
FeedPieces WholeBody(std::string_view body);

// What a reading has cost so far: every unit of work it did is one of these, so tests can hold
// the work to the size of the feed.
struct FeedReadingCost {
    // Parser events handled, entity pieces walked and entities judged.
    size_t steps = 0;
    // What expanding entities into values was charged, against kMaxExpandedBytesPerDocument.
    size_t expansionCharged = 0;
};

// How a reading is run: it ends soon after `stop` is requested, whatever the feed holds, by
// throwing FeedReadingStopped; `cost`, when given, is kept up to date as it goes.
struct FeedReading {
    std::stop_token stop;
    FeedReadingCost* cost = nullptr;
};

// The reading was asked to stop before the feed's end.
class FeedReadingStopped : public ZorviaError {
public:
    FeedReadingStopped() : ZorviaError("The feed's reading was stopped.") {}
};

// Reads the feed: cuts the body at its first NUL, makes every line break CR LF and parses it
// with its declared encoding; white space between elements is dropped, nothing external is ever
// loaded. onDeal is called for every element under the root in document order (the other nodes
// there have no values and are passed over), and each deal is released once the call returns, so
// the whole document is never held (its entity declarations are, once each). Returns whether
// the document has a root. Throws ZorviaError when it is not well-formed, possibly after some
// deals were handed out: a caller that must not act on half a feed collects them first. An
// exception from onDeal stops the reading and comes out unchanged.
bool ReadFeedStream(std::string body, const std::function<void(const FeedDeal&)>& onDeal);
// The same, reading the body as its pieces come.
bool ReadFeedStream(const FeedPieces& pieces, const std::function<void(const FeedDeal&)>& onDeal,
                    const FeedReading& reading = {});

// One element under the root, as read: the texts of the child elements the deal-value table
// (deals/deal_values.h) names, each bounded. Other children are passed over with all they hold.
class FeedDeal {
public:
    // The text (UTF-8) of the first child element whose qualified or local name is `name` within
    // the deal's namespace; "" when there is none or it is empty, or when `name` is no value of
    // the table. Throws ZorviaError("Element does not contain a single text node") for mixed
    // content, and ZorviaError when the value holds or expands to more than one value may
    // (8 MiB): such a value was never kept whole.
    std::string value(const char* name) const;
    // The same text without a copy, valid while the deal is being handed out.
    std::string_view text(const char* name) const;

private:
    friend struct FeedStreamState;
    explicit FeedDeal(const StreamedDeal* deal) : m_deal(deal) {}
    const StreamedDeal* m_deal;
};
