#pragma once
// Reading the deal feed: an XML document whose root's element children are the deals, read as a
// stream, one deal at a time.

#include <functional>
#include <string>
#include <string_view>

class FeedDeal;
struct StreamedDeal;

// Reads the feed: cuts the body at its first NUL, makes every line break CR LF and parses it
// with its declared encoding; white space between elements is dropped, nothing external is ever
// loaded. onDeal is called for every element under the root in document order (the other nodes
// there have no values and are passed over), and each deal is released once the call returns, so
// the whole document is never held (its entity declarations are). Returns whether
// the document has a root. Throws ZorviaError when it is not well-formed, possibly after some
// deals were handed out: a caller that must not act on half a feed collects them first. An
// exception from onDeal stops the reading and comes out unchanged.
bool ReadFeedStream(std::string body, const std::function<void(const FeedDeal&)>& onDeal);
// The feed's bytes as they come: each call gives the next piece, valid until the next call; an
// empty piece is the end. Nothing is asked for once the reading has stopped (the first NUL, the
// end of the document, a failure).
using FeedPieces = std::function<std::string_view()>;
// A body held whole, as one piece; it outlives the pieces.
FeedPieces WholeBody(std::string_view body);
// The same, reading the body as its pieces come.
bool ReadFeedStream(const FeedPieces& pieces, const std::function<void(const FeedDeal&)>& onDeal);

// One element under the root, as read: the texts of its child elements, each bounded.
class FeedDeal {
public:
    // The text (UTF-8) of the first child element whose qualified or local name is `name` within
    // the deal's namespace; "" when there is none or it is empty. Throws ZorviaError("Element does
    // not contain a single text node") for mixed content, and ZorviaError when the value holds or
    // expands to more than one value may (8 MiB): such a value was never kept whole.
    std::string value(const char* name) const;
    // The same text without a copy, valid while the deal is being handed out.
    std::string_view text(const char* name) const;

private:
    friend struct FeedStreamState;
    explicit FeedDeal(const StreamedDeal* deal) : m_deal(deal) {}
    const StreamedDeal* m_deal;
};
