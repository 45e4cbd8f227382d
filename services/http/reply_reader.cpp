#include "services/http/reply_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "services/errors.h"
#include "services/http/http_client.h"
#include "services/text_utils.h"

namespace {

[[noreturn]] void ThrowClosed() {
    throw ZorviaError(kCutShort);
}

[[noreturn]] void ThrowBadFraming() {
    throw FramingError(kBadFraming);
}

// The items of a header list ("a, b,c"), blanks around them dropped and empty ones skipped.
void AppendListItems(std::string_view value, std::vector<std::string_view>& items) {
    std::size_t pos = 0;
    while (pos <= value.size()) {
        std::size_t comma = value.find(',', pos);
        if (comma == std::string_view::npos)
            comma = value.size();
        std::string_view item = value.substr(pos, comma - pos);
        while (!item.empty() && IsBlank(item.front()))
            item.remove_prefix(1);
        while (!item.empty() && IsBlank(item.back()))
            item.remove_suffix(1);
        if (!item.empty())
            items.push_back(item);
        pos = comma + 1;
    }
}

// Every item of every field of that name, in arrival order.
std::vector<std::string_view> ListOf(const ReplyHeaders& headers, std::string_view name) {
    std::vector<std::string_view> items;
    for (const auto& [fieldName, value] : headers.fields)
        if (EqualsIgnoringCase(fieldName, name))
            AppendListItems(value, items);
    return items;
}

// A decimal number of digits only; nullopt for anything else, or a number beyond 64 bits.
std::optional<unsigned long long> DecimalOf(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    unsigned long long value = 0;
    for (char c : text) {
        if (!IsAsciiDigit(c))
            return std::nullopt;
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (value > (~0ULL - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// How the body of a reply is delimited, decided from its headers before a byte of it is read.
struct Framing {
    enum class Kind { Chunked, Length, ToClose } kind = Kind::ToClose;
    unsigned long long length = 0;
    // A length beside a transfer coding: two readers could see two different replies.
    bool ambiguous = false;
};

// Transfer-Encoding and Content-Length as HTTP/1.1 reads them. The client asks for no coding,
// so the only one it can undo is chunked, last, with at most "identity" beside it; any other
// fails the request, as does a length that is no number or several different lengths (a list
// of equal ones is that one length).
Framing FramingOf(const ReplyHeaders& headers) {
    Framing framing;
    const bool hasCoding = headers.Find("Transfer-Encoding") != nullptr;
    const bool hasLength = headers.Find("Content-Length") != nullptr;
    framing.ambiguous = hasCoding && hasLength;

    bool chunked = false;
    const std::vector<std::string_view> codings = ListOf(headers, "Transfer-Encoding");
    for (std::size_t i = 0; i < codings.size(); ++i) {
        if (EqualsIgnoringCase(codings[i], "identity"))
            continue;
        if (!EqualsIgnoringCase(codings[i], "chunked") || chunked)
            ThrowBadFraming();
        chunked = true;
    }
    if (chunked) {
        if (!EqualsIgnoringCase(codings.back(), "chunked"))
            ThrowBadFraming();
        framing.kind = Framing::Kind::Chunked;
        return framing;
    }

    if (!hasLength)
        return framing;
    const std::vector<std::string_view> lengths = ListOf(headers, "Content-Length");
    if (lengths.empty())
        ThrowBadFraming();
    for (std::string_view text : lengths) {
        const std::optional<unsigned long long> value = DecimalOf(text);
        if (!value || (framing.kind == Framing::Kind::Length && *value != framing.length))
            ThrowBadFraming();
        framing.kind = Framing::Kind::Length;
        framing.length = *value;
    }
    return framing;
}

}  // namespace

std::optional<unsigned long long> ChunkSizeOf(std::string_view line) {
    std::size_t pos = 0;
    unsigned long long value = 0;
    for (; pos < line.size(); ++pos) {
        const int digit = HexDigitValue(line[pos]);
        if (digit < 0)
            break;
        if (value > (kMaxChunkSize - static_cast<unsigned>(digit)) / 16)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    if (pos == 0)
        return std::nullopt;
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    // An extension follows a ";"; its names and values mean nothing to this client.
    if (pos < line.size() && line[pos] != ';')
        return std::nullopt;
    return value;
}

namespace {

// Reads exactly `count` bytes into the sink: Framed when they all came, Short when the stream
// ended first, Stopped when the sink filled up.
BodyEnd CopyExactly(ReplyReader& reader, unsigned long long count, BodySink& sink, char* block,
                    int waitLimitMs) {
    while (count > 0) {
        std::size_t want =
            count < kRecvBlockSize ? static_cast<std::size_t>(count) : kRecvBlockSize;
        std::size_t got = reader.ReadSome(block, want, waitLimitMs);
        if (got == 0)
            return BodyEnd::Short;
        sink.Append(block, got);
        count -= got;
        if (sink.Full())
            return count == 0 ? BodyEnd::Framed : BodyEnd::Stopped;
    }
    return BodyEnd::Framed;
}

// A body of an announced length. The length is only a hint until its bytes arrive: a liar must
// not make us reserve gigabytes, so at most kMaxUpfrontReserve is reserved up front. Once that
// much has arrived the server has shown it sends what it says, and the rest is reserved in one
// step (within the sink's own bound): a large body is then written once, not copied again each
// time its buffer doubles.
BodyEnd CopyAnnounced(ReplyReader& reader, unsigned long long length, BodySink& sink, char* block,
                      int waitLimitMs) {
    const unsigned long long first = std::min<unsigned long long>(length, kMaxUpfrontReserve);
    sink.Reserve(static_cast<std::size_t>(first));
    const BodyEnd end = CopyExactly(reader, first, sink, block, waitLimitMs);
    if (end != BodyEnd::Framed || first == length)
        return end;
    if (sink.Full())
        return BodyEnd::Stopped;
    const unsigned long long rest = length - first;
    sink.Reserve(static_cast<std::size_t>(
        std::min<unsigned long long>(rest, std::numeric_limits<std::size_t>::max())));
    return CopyExactly(reader, rest, sink, block, waitLimitMs);
}

BodyEnd ReadChunked(ReplyReader& reader, BodySink& sink, char* block, int waitLimitMs,
                    std::size_t maxTrailerBytes) {
    for (;;) {
        std::optional<std::string> sizeLine = reader.ReadLine(waitLimitMs);
        if (!sizeLine)
            return BodyEnd::Broken;
        const std::optional<unsigned long long> size = ChunkSizeOf(*sizeLine);
        if (!size)
            ThrowBadFraming();
        if (*size == 0)
            break;
        // Unlike a short Content-Length body, a chunked body that stops mid-way is known to be
        // incomplete, and is not passed off as the whole body.
        BodyEnd end = CopyExactly(reader, *size, sink, block, waitLimitMs);
        if (end == BodyEnd::Short)
            return BodyEnd::Broken;
        if (end == BodyEnd::Stopped || sink.Full())
            return BodyEnd::Stopped;
        std::optional<std::string> dataEnd = reader.ReadLine(waitLimitMs);
        if (!dataEnd)
            return BodyEnd::Broken;
        // More data than the size said: the sizes cannot be trusted for the rest either.
        if (!dataEnd->empty())
            ThrowBadFraming();
    }
    // Trailer fields, up to the empty line that ends the reply, within the bound of a header
    // block; none of them means anything to this client. An end of the stream among them
    // loses no body byte, but leaves the connection unfit for another reply.
    std::size_t trailerBytes = 0;
    for (;;) {
        std::optional<std::string> line = reader.ReadLine(waitLimitMs);
        if (!line)
            return BodyEnd::Unframed;
        trailerBytes += reader.lastLineBytes();
        if (trailerBytes > maxTrailerBytes)
            throw ZorviaError(kHeadersTooLarge);
        if (line->empty())
            return BodyEnd::Framed;
    }
}

bool SaysClose(const std::string* value) {
    return value != nullptr && EqualsIgnoringCase(TrimText(*value), "close");
}

}  // namespace

const std::string* ReplyHeaders::Find(std::string_view name) const {
    for (const auto& field : fields)
        if (EqualsIgnoringCase(field.first, name))
            return &field.second;
    return nullptr;
}

ReplyReader::ReplyReader(ByteStream& stream) : m_stream(stream), m_buf(kRecvBlockSize) {}

void StringSink::Reserve(std::size_t bytes) {
    m_out.reserve(m_out.size() + std::min(bytes, m_limit - std::min(m_limit, m_out.size())));
}

void StringSink::Append(const char* data, std::size_t len) {
    std::size_t room = m_limit - std::min(m_limit, m_out.size());
    if (len > room) {
        if (!m_stopAtLimit)
            throw ZorviaError(kReplyTooLarge);
        len = room;
        m_full = true;
    }
    m_out.append(data, len);
    if (m_out.size() >= m_limit)
        m_full = m_stopAtLimit;
}

bool ReplyReader::Fill(int waitLimitMs) {
    if (m_endSeen)
        return false;
    if (m_begin == m_end)
        m_begin = m_end = 0;
    std::size_t got = m_stream.Read(m_buf.data() + m_end, m_buf.size() - m_end, waitLimitMs);
    if (got == 0) {
        m_endSeen = true;
        return false;
    }
    m_end += got;
    return true;
}

std::optional<std::string> ReplyReader::ReadLine(int waitLimitMs) {
    std::string line;
    m_lastLineBytes = 0;
    for (;;) {
        const char* start = m_buf.data() + m_begin;
        std::size_t avail = m_end - m_begin;
        const char* lf = static_cast<const char*>(std::memchr(start, '\n', avail));
        std::size_t take = lf != nullptr ? static_cast<std::size_t>(lf - start) : avail;
        // Checked before waiting for more, so an endless line never grows the memory.
        if (line.size() + take > kMaxLineLength)
            throw ZorviaError("Max line length exceeded.");
        line.append(start, take);
        if (lf != nullptr) {
            m_begin += take + 1;
            m_lastLineBytes = line.size() + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        m_begin = m_end;
        if (!Fill(waitLimitMs))
            return std::nullopt;
    }
}

std::size_t ReplyReader::ReadSome(char* buf, std::size_t len, int waitLimitMs) {
    if (len == 0)
        return 0;
    if (m_begin == m_end) {
        if (m_endSeen)
            return 0;
        // Large reads go straight into the caller's block, saving a copy on big bodies.
        if (len >= m_buf.size()) {
            std::size_t got = m_stream.Read(buf, len, waitLimitMs);
            if (got == 0)
                m_endSeen = true;
            return got;
        }
        if (!Fill(waitLimitMs))
            return 0;
    }
    std::size_t n = std::min(len, m_end - m_begin);
    std::memcpy(buf, m_buf.data() + m_begin, n);
    m_begin += n;
    return n;
}

int StatusCodeOf(std::string_view line) {
    std::size_t pos = 0;
    auto nextToken = [&]() -> std::string_view {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        std::size_t begin = pos;
        while (pos < line.size() && line[pos] != ' ')
            ++pos;
        return line.substr(begin, pos - begin);
    };
    nextToken();  // the protocol
    std::string_view code = nextToken();
    if (code.empty() || code.size() > 9)
        return -1;
    int value = 0;
    for (char c : code) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool IsStatusLine(std::string_view line) {
    const int code = StatusCodeOf(line);
    return line.substr(0, 5) == "HTTP/" && code >= 100 && code <= 999;
}

ReplyHead ReadReplyHead(ReplyReader& reader, std::size_t maxHeaderBytes) {
    std::size_t headerBytes = 0;
    auto nextLine = [&]() {
        std::optional<std::string> line = reader.ReadLine(-1);
        headerBytes += reader.lastLineBytes();
        if (headerBytes > maxHeaderBytes)
            throw ZorviaError(kHeadersTooLarge);
        return line;
    };
    bool afterInterim = false;
    for (;;) {
        ReplyHead head;
        std::optional<std::string> status = nextLine();
        if (!status)
            ThrowClosed();
        head.statusLine = std::move(*status);
        head.code = StatusCodeOf(head.statusLine);
        // Only a reply may follow an interim one; anything else fails here rather than being
        // read as headers that may never end.
        if (afterInterim && !IsStatusLine(head.statusLine))
            throw ZorviaError(kNotAReply);
        for (;;) {
            std::optional<std::string> line = nextLine();
            if (!line) {
                head.closedInHeaders = true;
                break;
            }
            if (line->empty())
                break;
            if ((*line)[0] == ' ' || (*line)[0] == '\t') {
                // A folded line carries on the previous header; one before any header has
                // nothing to continue and is dropped. Appended in place: thousands of folded
                // lines cost no more than one long header.
                if (!head.headers.fields.empty()) {
                    std::string piece = TrimText(*line);
                    std::string& value = head.headers.fields.back().second;
                    if (!piece.empty()) {
                        if (!value.empty())
                            value += ' ';
                        value += piece;
                    }
                }
                continue;
            }
            std::size_t colon = line->find(':');
            std::string name = TrimText(std::string_view(*line).substr(0, colon));
            std::string value =
                colon == std::string::npos ? std::string() : TrimText(line->substr(colon + 1));
            head.headers.fields.emplace_back(std::move(name), std::move(value));
        }
        // Interim replies (100 Continue, 102, 103 Early Hints, ...) precede the reply and carry
        // nothing for this client; 101 hands the connection to another protocol and is final.
        if (head.code < 100 || head.code > 199 || head.code == 101)
            return head;
        afterInterim = true;
    }
}

BodyEnd ReadReplyBody(ReplyReader& reader, const ReplyHeaders& headers, BodySink& sink,
                      int waitLimitMs, std::size_t maxTrailerBytes) {
    const Framing framing = FramingOf(headers);
    std::unique_ptr<char[]> block(new char[kRecvBlockSize]);
    BodyEnd end = BodyEnd::Framed;
    switch (framing.kind) {
        case Framing::Kind::Chunked:
            end = ReadChunked(reader, sink, block.get(), waitLimitMs, maxTrailerBytes);
            break;
        case Framing::Kind::Length:
            if (framing.length == 0)
                break;
            end = CopyAnnounced(reader, framing.length, sink, block.get(), waitLimitMs);
            break;
        case Framing::Kind::ToClose:
            for (;;) {
                std::size_t got = reader.ReadSome(block.get(), kRecvBlockSize, waitLimitMs);
                if (got == 0) {
                    // Only the end itself says the body is whole: an end that may have been
                    // forged on the way is a body cut short.
                    return reader.endConfirmed() ? BodyEnd::Unframed : BodyEnd::Broken;
                }
                sink.Append(block.get(), got);
                if (sink.Full())
                    return BodyEnd::Stopped;
            }
    }
    return end == BodyEnd::Framed && framing.ambiguous ? BodyEnd::Unframed : end;
}

ReplyOutcome ReadReply(ReplyReader& reader, BodySink& sink,
                       const std::function<void(const std::string&)>& storeCookie,
                       const ReplyLimits& limits) {
    ReplyHead head = ReadReplyHead(reader, limits.maxHeaderBytes);
    if (storeCookie) {
        for (const auto& [name, value] : head.headers.fields)
            if (EqualsIgnoringCase(name, "Set-Cookie") || EqualsIgnoringCase(name, "Set-Cookie2"))
                storeCookie(value);
    }

    // The connection now speaks another protocol: nothing on it is a reply.
    if (head.code == 101)
        throw HttpStatusError(head.statusLine, head.code, "");

    const std::string* location = head.headers.Find("Location");
    bool redirect = (head.code >= 300 && head.code <= 399 && head.code != 304) ||
                    (location != nullptr && !location->empty());
    if (redirect || head.code < 200 || head.code > 299) {
        // Only the start of such a body is of any use; a server sending more (or sending for
        // ever) is left with the rest, and the connection goes with it.
        std::string body;
        StringSink bodySink(body, limits.maxErrorBodyBytes, true);
        try {
            if (!head.closedInHeaders)
                ReadReplyBody(reader, head.headers, bodySink, limits.errorBodyWaitMs,
                              limits.maxHeaderBytes);
        } catch (const FramingError&) {
            // A body framed past reading is no detail worth keeping; the status stays the
            // failure. Anything else (the program closing, a time-out) ends the request as is.
            body.clear();
        }
        throw HttpStatusError(head.statusLine, head.code, std::move(body));
    }
    if (head.closedInHeaders)
        throw ZorviaError("Undefined situation");

    BodyEnd end = BodyEnd::Framed;
    if (head.code != 204)
        end = ReadReplyBody(reader, head.headers, sink, -1, limits.maxHeaderBytes);
    if (end == BodyEnd::Broken)
        ThrowClosed();

    ReplyOutcome outcome;
    outcome.code = head.code;
    outcome.complete = end == BodyEnd::Framed || end == BodyEnd::Unframed;
    outcome.keepOpen = end == BodyEnd::Framed && !reader.endSeen() && reader.bufferEmpty() &&
                       !SaysClose(head.headers.Find("Connection")) &&
                       !SaysClose(head.headers.Find("Proxy-Connection"));
    return outcome;
}
