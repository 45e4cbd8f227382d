// libFuzzer harness for chunked bodies: arbitrary bytes as what follows the head of a reply with
// "Transfer-Encoding: chunked", fed from memory in pieces whose size the first input byte picks.
// The client's decoder must agree with the plain reference decoder below, written straight from
// the grammar (chunk = chunk-size [ chunk-ext ] CRLF chunk-data CRLF, then the last chunk, the
// trailer fields and an empty line), on the outcome and on every byte of the body.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/errors.h"
#include "services/http/byte_stream.h"
#include "services/http/reply_reader.h"

namespace {

// Small, so that inputs of a few KiB cross it.
constexpr std::size_t kTrailerBound = 2048;

enum class Outcome {
    Whole,         // the last chunk and the empty line after the trailers came
    WholeUnended,  // the last chunk came, the stream ended among the trailers
    Cut,           // the stream ended before the last chunk
    BadFraming,    // a size line that is no size, or data longer than its size
    LineTooLong,   // a line beyond kMaxLineLength before its LF
    TrailersTooLarge,
};

struct Decoded {
    Outcome outcome;
    std::string body;
};

// The reference: one pass over the bytes, no buffering, no pieces.
class Reference {
public:
    explicit Reference(std::string_view in) : m_in(in) {}

    Decoded Decode() {
        std::string body;
        for (;;) {
            std::string_view line;
            if (auto end = NextLine(line))
                return {*end == Outcome::Whole ? Outcome::Cut : *end, body};
            std::optional<unsigned long long> size = SizeOf(line);
            if (!size)
                return {Outcome::BadFraming, body};
            if (*size == 0)
                break;
            if (m_in.size() - m_pos < *size)
                return {Outcome::Cut, body};
            body.append(m_in.substr(m_pos, static_cast<std::size_t>(*size)));
            m_pos += static_cast<std::size_t>(*size);
            if (auto end = NextLine(line))
                return {*end == Outcome::Whole ? Outcome::Cut : *end, body};
            if (!line.empty())
                return {Outcome::BadFraming, body};
        }
        std::size_t trailerBytes = 0;
        for (;;) {
            std::string_view line;
            if (auto end = NextLine(line))
                return {*end == Outcome::Whole ? Outcome::WholeUnended : *end, body};
            trailerBytes += m_lastRaw;
            if (trailerBytes > kTrailerBound)
                return {Outcome::TrailersTooLarge, body};
            if (line.empty())
                return {Outcome::Whole, body};
        }
    }

private:
    // A line without its LF and a CR before it; nullopt when one was read, else Whole for the
    // end of the input, or LineTooLong.
    std::optional<Outcome> NextLine(std::string_view& line) {
        const std::size_t lf = m_in.find('\n', m_pos);
        const std::size_t length = (lf == std::string_view::npos ? m_in.size() : lf) - m_pos;
        if (length > kMaxLineLength)
            return Outcome::LineTooLong;
        if (lf == std::string_view::npos)
            return Outcome::Whole;
        line = m_in.substr(m_pos, length);
        m_lastRaw = length + 1;
        m_pos = lf + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return std::nullopt;
    }

    static std::optional<unsigned long long> SizeOf(std::string_view line) {
        unsigned long long size = 0;
        std::size_t i = 0;
        for (; i < line.size(); ++i) {
            const char c = line[i];
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                break;
            // Once past 2^62 it stays past: no need to keep the whole number.
            if (size > (1ULL << 62) / 16)
                return std::nullopt;
            size = size * 16 + static_cast<unsigned>(digit);
            if (size > (1ULL << 62))
                return std::nullopt;
        }
        if (i == 0)
            return std::nullopt;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i < line.size() && line[i] != ';')
            return std::nullopt;
        return size;
    }

    std::string_view m_in;
    std::size_t m_pos = 0;
    std::size_t m_lastRaw = 0;
};

Decoded ClientDecode(const std::string& bytes, std::size_t piece) {
    MemoryStream stream(bytes, piece);
    ReplyReader reader(stream);
    ReplyHeaders headers;
    headers.fields.emplace_back("Transfer-Encoding", "chunked");
    std::string body;
    StringSink sink(body);
    try {
        switch (ReadReplyBody(reader, headers, sink, -1, kTrailerBound)) {
            case BodyEnd::Framed:
                return {Outcome::Whole, body};
            case BodyEnd::Unframed:
                return {Outcome::WholeUnended, body};
            case BodyEnd::Broken:
                return {Outcome::Cut, body};
            default:
                __builtin_trap();  // an unbounded sink is never full; chunks are never "short"
        }
    } catch (const FramingError&) {
        return {Outcome::BadFraming, body};
    } catch (const ZorviaError& e) {
        const std::string what = e.what();
        if (what == "Max line length exceeded.")
            return {Outcome::LineTooLong, body};
        if (what == kHeadersTooLarge)
            return {Outcome::TrailersTooLarge, body};
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t piece = data[0] % 17;  // 0: everything in one read
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const Decoded expected = Reference(bytes).Decode();
    const Decoded got = ClientDecode(bytes, piece);
    if (got.outcome != expected.outcome)
        __builtin_trap();
    // A body counts only when whole; then it must be the reference's to the byte.
    const bool whole = got.outcome == Outcome::Whole || got.outcome == Outcome::WholeUnended;
    if (whole && got.body != expected.body)
        __builtin_trap();
    // Whatever the outcome, nothing but chunk data ever reaches the body.
    if (got.body.size() > bytes.size())
        __builtin_trap();
    return 0;
}
