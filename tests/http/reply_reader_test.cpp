// The reply reader on exact bytes: framing, header reading, line limits and the decision
// whether the connection may carry another request, each reply also fed in small pieces.
#include <gtest/gtest.h>

#include "services/errors.h"
#include "services/http/byte_stream.h"
#include "services/http/http_client.h"
#include "services/http/reply_reader.h"

namespace {

// One reply as raw bytes, with the body or error message it must produce.
struct ReaderCase {
    // The defaults make a case with only name, bytes and body a success with no check on keepOpen.
    // The true and false given in the table convert to 1 and 0.
    ReaderCase(const char* name_, std::string bytes_, std::string body_, std::string error_ = "",
               int keepOpen_ = -1)
        : name(name_),
          bytes(std::move(bytes_)),
          body(std::move(body_)),
          error(std::move(error_)),
          keepOpen(keepOpen_) {}
    const char* name;
    std::string bytes;
    std::string body;   // on success
    std::string error;  // empty: success expected
    // On success: 1 or 0 for whether the connection may carry another request; -1 where bytes
    // follow the body, which a reader can only notice when they arrive together with it.
    int keepOpen = -1;
};

// Builds a header line of exactly `bytes` characters before `end`, padding after the
// seven-character "X-Pad: ". For example, Line(16383, "\r\n") is 16383 characters and then CRLF.
// `bytes` must be at least 7.
std::string Line(std::size_t bytes, const char* end) {
    std::string text = "X-Pad: ";
    text.append(bytes - text.size(), 'p');
    return text + end;
}

// The unit again and again, past the header bound.
std::string Repeated(const std::string& unit) {
    std::string many;
    // Stops on the first size past kMaxHeaderBlock, so the result exceeds the bound by at most one
    // unit.
    while (many.size() <= kMaxHeaderBlock)
        many += unit;
    return many;
}

std::vector<ReaderCase> ReaderCases() {
    // The limit cases fix where the line bound falls. It counts the bytes before the LF, a CR
    // included. "HTTP/1.1 200 " is 13 characters, so StatusLineAtLimit has 16384 before its bare
    // LF and passes. StatusLineOverLimit adds a CR and reaches 16385, which fails. In the same
    // way, HeaderLineAtLimitWithCrLf has 16383 + CR = 16384 and passes, while the over-limit
    // header line has 16385. The chunk-size line of 16385 zeros fails too. Messages such as
    // "Connection Closed Gracefully." are compared as exact text.
    return {
        {"LengthFramedKeepsConnection", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", "abc",
         "", true},
        {"ConnectionCloseInAnyCase",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection:  CLOSE \r\n\r\nabc", "abc", "",
         false},
        {"ProxyConnectionClose",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nProxy-Connection: close\r\n\r\nabc", "abc", "",
         false},
        {"ConnectionKeepAliveValue",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: keep-alive\r\n\r\nabc", "abc", "",
         true},
        {"BytesBeyondTheBodyStayUnread", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef",
         "abc", "", -1},
        {"CloseDelimitedNeverKept", "HTTP/1.1 200 OK\r\n\r\nuntil the end", "until the end", "",
         false},
        {"NamesIgnoreCaseValuesTrimmed",
         "HTTP/1.1 200 OK\r\ncOnTeNt-LeNgTh: \t 4 \t\r\n\r\nabcdefg", "abcd", "", -1},
        {"FoldedHeaderJoinsWithOneSpace",
         "HTTP/1.1 200 OK\r\nContent-Length:\r\n \t 5\r\n\r\nabcdefg", "abcde", "", -1},
        {"FoldedLineBeforeAnyHeaderIgnored", "HTTP/1.1 200 OK\r\n  Content-Length: 1\r\n\r\nabc",
         "abc", "", false},
        {"TwoDifferentLengthsFail",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 4\r\n\r\nabcd", "", kBadFraming},
        {"EqualLengthsInTwoFieldsAndAListReadAsOne",
         "HTTP/1.1 200 OK\r\nContent-Length: 2,2\r\nContent-Length: 2\r\n\r\nab", "ab", "", true},
        {"BareLineEnds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", "ok", "", true},
        {"NegativeLengthFails", "HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\nabcdef", "",
         kBadFraming},
        {"LengthTooBigForAnyNumberFails",
         "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nxyz", "", kBadFraming},
        {"LengthZeroIgnoresWhatFollows", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nxyz", "", "",
         -1},
        // Two framings at once: chunked is what HTTP/1.1 reads, and since a reader going by the
        // length would see another reply, the connection is never used again.
        {"ChunkedBeatsLengthAndEndsConnection",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: "
         "chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         "abc", "", false},
        {"CodingNamesIgnoreCase",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\nContent-Length: 3\r\n\r\n3\r\nabc\r\n0"
         "\r\n\r\n",
         "abc", "", false},
        {"CodingTheClientCannotUndoFails",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", "",
         kBadFraming},
        {"ChunkSizesInBothCases",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
         "chunked\r\n\r\na\r\n0123456789\r\nB\r\nabcdefghijk\r\n0\r\n\r\n",
         "0123456789abcdefghijk", "", true},
        {"ChunkSizeThenBlanksAndExtension",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3 \t;x=y\r\nabc\r\n0;z\r\n\r\n",
         "abc", "", true},
        {"ChunkSizeWithTextAfterItFails",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3 ext\r\nabc\r\n0\r\n\r\n", "",
         kBadFraming},
        {"TrailersReadAndDropped",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-Sum: 1\r\n"
         "X-More: 2\n\r\n",
         "abc", "", true},
        {"ChunkedWithoutFinalLineKeepsBody",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n", "abc", "",
         false},
        {"ChunkedCutInsideAChunkFails",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc", "",
         "Connection Closed Gracefully."},
        {"ChunkedCutBeforeNextSizeFails",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", "",
         "Connection Closed Gracefully."},
        {"TwoContinueRepliesSkipped",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\nX: y\r\n\r\nHTTP/1.1 200 "
         "OK\r\nContent-Length: 1\r\n\r\nz",
         "z", "", true},
        // The interim replies share the bound of the headers: endless ones end the request.
        {"EndlessInterimReplies",
         Repeated("HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n"), "",
         kHeadersTooLarge},
        {"TrailersBeyondTheHeaderBound",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nz\r\n0\r\n" +
             Repeated(Line(1024, "\r\n")) + "\r\n",
         "", kHeadersTooLarge},
        {"InterimReplyThenNoReplyFails",
         "HTTP/1.1 102 Processing\r\n\r\nContent-Length: 1\r\n\r\nz", "", kNotAReply},
        {"ContinueThenNothing", "HTTP/1.1 100 Continue\r\n\r\n", "",
         "Connection Closed Gracefully."},
        {"EmptyStream", "", "", "Connection Closed Gracefully."},
        {"StatusLineWithoutEnd", "HTTP/1.1 200 OK", "", "Connection Closed Gracefully."},
        {"HeadersCutOffMidLine", "HTTP/1.1 200 OK\r\nContent-Le", "", "Undefined situation"},
        {"NoContentIgnoresBody", "HTTP/1.1 204 No Content\r\nContent-Length: 3\r\n\r\n", "", "",
         true},
        {"StatusLineAtLimit",
         "HTTP/1.1 200 " + std::string(16384 - 13, 'k') + "\nContent-Length: 1\r\n\r\n!", "!", "",
         true},
        {"StatusLineOverLimit", "HTTP/1.1 200 " + std::string(16384 - 13, 'k') + "\r\n\r\n", "",
         "Max line length exceeded."},
        {"HeaderLineAtLimitWithCrLf",
         "HTTP/1.1 200 OK\r\n" + Line(16383, "\r\n") + "Content-Length: 1\r\n\r\n!", "!", "", true},
        {"HeaderLineOverLimitWithCrLf", "HTTP/1.1 200 OK\r\n" + Line(16384, "\r\n") + "\r\n", "",
         "Max line length exceeded."},
        {"HeaderLineAtLimitWithBareLf",
         "HTTP/1.1 200 OK\r\n" + Line(16384, "\n") + "Content-Length: 1\r\n\r\n!", "!", "", true},
        {"EndlessHeaderLine", "HTTP/1.1 200 OK\r\nX: " + std::string(100000, 'e'), "",
         "Max line length exceeded."},
        {"ChunkSizeLineOverLimit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(16385, '0') + "\r\n",
         "", "Max line length exceeded."},
    };
}

// Each parameter pairs a reply with the piece size the stream hands it out in.
class ReplyReaderCases : public ::testing::TestWithParam<std::tuple<ReaderCase, std::size_t>> {};

TEST_P(ReplyReaderCases, ReadsAsFramed) {
    const auto& [c, piece] = GetParam();
    // With piece sizes 1 and 7, every token and line end arrives split across reads, so the reader
    // must carry partial input over between them.
    MemoryStream stream(c.bytes, piece);
    ReplyReader reader(stream);
    std::string body;
    StringSink sink(body);
    if (c.error.empty()) {
        // No cookie callback is given, so Set-Cookie values go nowhere.
        ReplyOutcome outcome = ReadReply(reader, sink, nullptr);
        EXPECT_EQ(body, c.body);
        // A keepOpen of -1 skips the check, because bytes after the body are only noticed when
        // they arrive with it.
        if (c.keepOpen >= 0) {
            EXPECT_EQ(outcome.keepOpen, c.keepOpen == 1);
        }
    } else {
        // Each error case expects a ZorviaError with exactly the case's message. A status failure,
        // or no failure at all, counts against the case.
        try {
            ReadReply(reader, sink, nullptr);
            ADD_FAILURE() << "no failure, body " << body;
        } catch (const HttpStatusError& e) {
            ADD_FAILURE() << "status failure " << e.what();
        } catch (const ZorviaError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

// Runs every case at piece sizes 0, 1 and 7, named for example
// "LengthFramedKeepsConnection_piece7".
INSTANTIATE_TEST_SUITE_P(Framing, ReplyReaderCases,
                         ::testing::Combine(::testing::ValuesIn(ReaderCases()),
                                            ::testing::Values(0u, 1u, 7u)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_piece" +
                                    std::to_string(std::get<1>(info.param));
                         });

// From the cases, the code is the second whitespace-separated token, read as plain decimal digits.
// A leading zero is accepted. A missing token, a sign, letters or a value past int give -1.
TEST(StatusCode, ReadsTheSecondToken) {
    struct {
        const char* line;
        int code;
    } cases[] = {
        {"HTTP/1.1 200 OK", 200},
        {"HTTP/1.1    404   Not Found", 404},
        {"HTTP/1.0 302", 302},
        {"HTTP/1.1 0200 OK", 200},
        {"HTTP/1.1", -1},
        {"HTTP/1.1 ", -1},
        {"HTTP/1.1 OK 200", -1},
        {"HTTP/1.1 2OO OK", -1},
        {"HTTP/1.1 +200 OK", -1},
        {"HTTP/1.1 99999999999 x", -1},
        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatusCodeOf(c.line), c.code) << c.line;
}

// Each reply here ends in HttpStatusError, even a 200 that carries Location, and a line with no
// code at all (-1). The error keeps the status line as its message and the body read so far. That
// holds also when the reply is cut inside a chunk or the headers.
TEST(StatusFailure, CarriesLineCodeAndBody) {
    struct {
        const char* reply;
        const char* line;
        int code;
        const char* body;
    } cases[] = {
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", "HTTP/1.1 404 Not Found", 404,
         "gone"},
        {"HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\nmoved", "HTTP/1.1 302 Found", 302, "moved"},
        {"HTTP/1.1 200 OK\r\nLocation: /elsewhere\r\nContent-Length: 2\r\n\r\nhi",
         "HTTP/1.1 200 OK", 200, "hi"},
        {"HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 304 Not Modified", 304,
         ""},
        {"HTTP/1.1 500 Oops\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nbad\r\n0\r\n\r\n",
         "HTTP/1.1 500 Oops", 500, "bad"},
        {"garbage\r\n\r\nbody", "garbage", -1, "body"},
        // Cut short, an error reply is still the error it said it was, with what came of it.
        {"HTTP/1.1 502 Bad Gateway\r\nTransfer-Encoding: chunked\r\n\r\n10\r\npartial",
         "HTTP/1.1 502 Bad Gateway", 502, "partial"},
        {"HTTP/1.1 503 Busy\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", "HTTP/1.1 503 Busy",
         503, "abc"},
        {"HTTP/1.1 404 Not Found\r\nX: cut", "HTTP/1.1 404 Not Found", 404, ""},
    };
    for (const auto& c : cases) {
        // The reply arrives three bytes at a time, so the status line and the framing are split
        // across reads.
        MemoryStream stream(c.reply, 3);
        ReplyReader reader(stream);
        std::string body;
        StringSink sink(body);
        try {
            ReadReply(reader, sink, nullptr);
            ADD_FAILURE() << c.reply;
        } catch (const HttpStatusError& e) {
            EXPECT_EQ(std::string(e.what()), c.line);
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.body(), c.body);
        }
        // On a status failure the body stays in the error only. The sink receives none of it.
        EXPECT_EQ(body, "") << "a failed reply's body never reaches the destination";
    }
}

// Values of Set-Cookie and Set-Cookie2 reach the callback in arrival order, with the name in any
// letter case, even on a 404. A longer name that only starts with Set-Cookie does not.
TEST(Cookies, HandedOverWhateverTheStatus) {
    MemoryStream stream(
        "HTTP/1.1 404 Not Found\r\nSet-Cookie: a=1\r\nset-cookie2: b=2\r\nSET-COOKIE: c=3\r\n"
        "Set-Cookie-Other: d=4\r\nContent-Length: 0\r\n\r\n");
    ReplyReader reader(stream);
    std::string body;
    StringSink sink(body);
    std::vector<std::string> seen;
    EXPECT_THROW(ReadReply(reader, sink, [&](const std::string& v) { seen.push_back(v); }),
                 HttpStatusError);
    EXPECT_EQ(seen, (std::vector<std::string>{"a=1", "b=2", "c=3"}));
}

// Records what the reader asks the destination to reserve.
class ReserveRecorder : public BodySink {
public:
    // Keeps the last request and the full sequence, so a test can check both the cap and the
    // number of steps.
    void Reserve(std::size_t bytes) override {
        reserved = bytes;
        asked.push_back(bytes);
    }
    void Append(const char* data, std::size_t len) override { body.append(data, len); }
    std::size_t reserved = 0;        // the last reservation asked for
    std::vector<std::size_t> asked;  // every one, in order
    std::string body;
};

// Whatever the announced length, up to 18446744073709551615, the first reservation never exceeds
// 1048576 bytes. The five bytes actually sent still arrive as the body.
TEST(AnnouncedLength, NeverReservedBeyondTheBound) {
    struct {
        const char* length;
        std::size_t reserved;
    } cases[] = {
        {"5", 5},
        {"1048576", 1048576},
        {"1048577", 1048576},
        {"1099511627776", 1048576},
        {"18446744073709551615", 1048576},
    };
    for (const auto& c : cases) {
        MemoryStream stream(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + c.length +
                            "\r\n\r\nshort");
        ReplyReader reader(stream);
        ReserveRecorder sink;
        ReadReply(reader, sink, nullptr);
        EXPECT_EQ(sink.reserved, c.reserved) << c.length;
        EXPECT_EQ(sink.body, "short") << c.length;
    }
}

// Up front the announced length buys one mebibyte; once that has arrived, the rest is reserved in
// one step, so that a large body is not copied each time its buffer doubles. A server that
// announces more than it sends only ever gets the first step.
TEST(AnnouncedLength, TheRestIsReservedOnceTheFirstMebibyteHasArrived) {
    // Worked cases: announcing 3 MiB + 7 and sending it all asks for 1 MiB, then the remaining 2
    // MiB + 7. Announcing 3 MiB but sending 1 MiB - 1 never completes the first step, so only 1
    // MiB is asked for. Announcing 2^40 after 1 MiB + 3 arrives asks for 2^40 - 1 MiB, since the
    // recorder sets no bound of its own.
    constexpr std::size_t kMiB = 1 << 20;
    struct {
        std::size_t announced;
        std::size_t sent;
        std::vector<std::size_t> asked;
    } cases[] = {
        {kMiB, kMiB, {kMiB}},
        {3 * kMiB + 7, 3 * kMiB + 7, {kMiB, 2 * kMiB + 7}},
        {3 * kMiB, kMiB - 1, {kMiB}},
        {1ULL << 40, kMiB + 3, {kMiB, (1ULL << 40) - kMiB}},
    };
    for (const auto& c : cases) {
        MemoryStream stream("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.announced) +
                                "\r\n\r\n" + std::string(c.sent, 'x'),
                            40000);
        ReplyReader reader(stream);
        ReserveRecorder sink;
        try {
            ReadReply(reader, sink, nullptr);
        } catch (const ZorviaError&) {
            // a body cut short fails the request; what was reserved on the way is what counts
        }
        EXPECT_EQ(sink.asked, c.asked) << c.announced << " announced, " << c.sent << " sent";
        EXPECT_EQ(sink.body.size(), c.sent) << c.announced << " announced";
    }
}

// The second step stays within what the destination keeps: a liar who sent the first mebibyte
// of a terabyte it announced gets no more room than the request's bound.
TEST(AnnouncedLength, TheSecondStepKeepsWithinTheBodyBound) {
    // The sink is given a 3 MiB bound. Its capacity may exceed that by 64 bytes, to leave the
    // string's allocator room to round up.
    constexpr std::size_t kBound = 3 << 20;
    MemoryStream stream("HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\n" +
                            std::string((1 << 20) + 5, 'x'),
                        40000);
    ReplyReader reader(stream);
    std::string body;
    StringSink sink(body, kBound);
    try {
        ReadReply(reader, sink, nullptr);  // cut short: the caller fails the request
    } catch (const ZorviaError&) {
    }
    EXPECT_LE(body.capacity(), kBound + 64);
    // Everything the server actually sent is kept, even though the reservation was capped.
    EXPECT_EQ(body.size(), (1u << 20) + 5);
}

TEST(BodyBytes, ArriveUnchanged) {
    std::string binary;
    // Since 7 is odd, i * 7 runs through all 256 values in each aligned block of 256. Adding the
    // constant i / 256 keeps that true, so every block holds each byte value once, CR, LF and NUL
    // included.
    for (int i = 0; i < 256 * 300; ++i)
        binary += static_cast<char>((i * 7 + i / 256) & 0xff);
    std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(binary.size()) + "\r\n\r\n" + binary;
    // A piece size of 4093 splits the body at shifting offsets, and 40000 delivers it in large
    // reads.
    for (std::size_t piece : {0u, 1u, 4093u, 40000u}) {
        MemoryStream stream(reply, piece);
        ReplyReader reader(stream);
        std::string body;
        StringSink sink(body);
        ReadReply(reader, sink, nullptr);
        EXPECT_TRUE(body == binary) << "piece " << piece;
    }
}

}  // namespace
