#include "deals/feed_body_reader.h"

#include <algorithm>
#include <cstring>

FeedBodyReader::FeedBodyReader(const FeedPieces& pieces) : m_pieces(pieces) {
    advance();
}

// Copies whole runs between line breaks: a byte at a time, the copy would cost as much as the
// parse of a large feed.
size_t FeedBodyReader::read(char* buffer, size_t length) {
    size_t written = 0;
    while (written < length) {
        if (m_lineFeedDue) {
            buffer[written++] = '\n';
            m_lineFeedDue = false;
            continue;
        }
        if (m_at >= m_body.size() && !advance())
            break;
        // The LF of a CR LF whose CR ended the piece before.
        if (m_lineFeedEnds) {
            m_lineFeedEnds = false;
            if (m_body[m_at] == '\n') {
                ++m_at;
                continue;
            }
        }
        const size_t span = std::min(length - written, m_body.size() - m_at);
        const size_t run = std::min(span, nextLineBreak() - m_at);
        std::memcpy(buffer + written, m_body.data() + m_at, run);
        written += run;
        m_at += run;
        if (run == span)
            continue;
        if (m_body[m_at++] == '\r') {
            if (m_at >= m_body.size())
                m_lineFeedEnds = true;
            else if (m_body[m_at] == '\n')
                ++m_at;
        }
        buffer[written++] = '\r';
        m_lineFeedDue = true;
    }
    m_given += written;
    return written;
}

// The next piece that holds a byte; false at the end of the body or past its first NUL.
bool FeedBodyReader::advance() {
    while (!m_lastPiece) {
        std::string_view piece = m_pieces();
        if (piece.empty()) {
            m_lastPiece = true;
            break;
        }
        const size_t nul = piece.find('\0');
        if (nul != std::string_view::npos) {
            piece = piece.substr(0, nul);
            m_lastPiece = true;
        }
        if (piece.empty())
            continue;
        m_body = piece;
        m_at = 0;
        m_nextCarriageReturn = std::min(m_body.find('\r'), m_body.size());
        m_nextLineFeed = std::min(m_body.find('\n'), m_body.size());
        return true;
    }
    m_body = {};
    m_at = 0;
    return false;
}

// Where the next CR or LF at or after m_at is (the piece's size when none is left). Each is
// looked for again only once it has been passed, so the whole body is searched once.
size_t FeedBodyReader::nextLineBreak() {
    if (m_nextCarriageReturn < m_at)
        m_nextCarriageReturn = std::min(m_body.find('\r', m_at), m_body.size());
    if (m_nextLineFeed < m_at)
        m_nextLineFeed = std::min(m_body.find('\n', m_at), m_body.size());
    return std::min(m_nextCarriageReturn, m_nextLineFeed);
}
