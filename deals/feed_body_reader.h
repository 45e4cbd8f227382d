#pragma once
// The body as the parser gets it: up to its first NUL, every line break written CR LF. The
// parser reads it a piece at a time through this reader, as the pieces come, so neither a
// prepared copy of the body nor the parser's own copy of it is ever held: a huge feed costs its
// bytes once, or not at all when its pieces are handed over as they arrive.

#include <cstddef>
#include <string_view>

#include "deals/deal_feed.h"

class FeedBodyReader {
public:
    explicit FeedBodyReader(const FeedPieces& pieces);

    bool empty() const { return m_at >= m_body.size(); }
    // Fills buffer with up to length bytes of the body as the parser gets it; 0 at its end.
    size_t read(char* buffer, size_t length);
    // The bytes handed out by read so far.
    size_t given() const { return m_given; }

private:
    bool advance();
    size_t nextLineBreak();

    const FeedPieces& m_pieces;
    std::string_view m_body;  // the piece being read
    size_t m_at = 0;
    size_t m_given = 0;
    bool m_lastPiece = false;
    bool m_lineFeedDue = false;
    bool m_lineFeedEnds = false;
    size_t m_nextCarriageReturn = 0;
    size_t m_nextLineFeed = 0;
};
