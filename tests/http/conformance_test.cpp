// Replies framed as HTTP/1.1 frames them. Every row is a server's bytes and the outcome the RFC
// text gives for them (RFC 9112 sections 6 and 7, RFC 9110 sections 8.6 and 15.2, the section
// named in the row); each row runs through FetchText and FetchToFile, over plain TCP and over TLS.
// A failure is any failure: what matters is that no body passes for whole when it is not, and
// that FetchToFile then leaves no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <tuple>

#include "loopback_server.h"
#include "services/errors.h"
#include "services/http/http_client.h"
#include "services/http/reply_reader.h"
#include "test_ca.h"
#include "test_peer.h"
#include "test_support.h"

namespace {

// How the scripted server ends its side after the reply; only the TLS path tells Closed and Cut
// apart, since plain TCP has no closure alert to leave out.
enum class Ending {
    Closed,    // the server closes (over TLS with close_notify)
    Cut,       // over TLS the TCP stream ends without close_notify; plain TCP as Closed
    HeldOpen,  // the server keeps the connection open after the reply
};

// One server reply and the outcome the RFC text named in rfc gives for it. Each row runs four
// times: through FetchText and FetchToFile, over plain TCP and over TLS.
struct Row {
    const char* name;
    const char* rfc;  // the text the expectation comes from
    std::string reply;
    // The expected body, or nullopt when every way of fetching must fail.
    std::optional<std::string> body;  // nullopt: the request fails
    Ending ending = Ending::Closed;
    // Where TLS differs: the outcome over TLS.
    std::optional<std::optional<std::string>> overTls = std::nullopt;
    // Empty accepts any failure message; it is compared only for FetchText, because FetchToFile
    // reports failure as false with no message.
    const char* error = "";  // a failure's exact message, where the row is about which one
};

// kOk is the status line alone, so each row adds its own header fields and the blank line that
// ends them.
const std::string kOk = "HTTP/1.1 200 OK\r\n";
const std::string kChunkedHead = kOk + "Transfer-Encoding: chunked\r\n\r\n";
const std::optional<std::string> kFails = std::nullopt;

// Built fresh on each call, so ValuesIn copies complete rows with their std::string members when
// the suite is instantiated.
std::vector<Row> Rows() {
    return {
        // RFC 9112 section 7.1: chunked transfer coding.
        {"Chunked", "7.1: the body is the chunk data, in order",
         kChunkedHead + "4\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n", "Wikipedia"},
        {"ChunkSizeHexInEitherCaseWithLeadingZeros", "7.1: chunk-size = 1*HEXDIG",
         kChunkedHead + "0a\r\n0123456789\r\n00B\r\nabcdefghijk\r\n0\r\n\r\n",
         "0123456789abcdefghijk"},
        {"ChunkExtensionsIgnored", "7.1.1: a recipient MUST ignore unrecognized chunk extensions",
         kChunkedHead + "4;name=value\r\nWiki\r\n5;a;b=\"q;x\"\r\npedia\r\n0;last\r\n\r\n",
         "Wikipedia"},
        {"ChunkExtensionAfterBlanks", "7.1.1: chunk-ext = *( BWS \";\" BWS chunk-ext-name ...)",
         kChunkedHead + "4 \t;x=y\r\nWiki\r\n0 ;z\r\n\r\n", "Wiki"},
        {"ChunkSizeWithoutDigitFails", "7.1: chunk-size = 1*HEXDIG",
         kChunkedHead + "xyz\r\nWiki\r\n0\r\n\r\n", kFails},
        {"ChunkSizeWithTextAfterItFails", "7.1: chunk = chunk-size [ chunk-ext ] CRLF ...",
         kChunkedHead + "4x\r\nWiki\r\n0\r\n\r\n", kFails},
        {"ChunkSizeBeyondAnyBodyFails",
         "7.1: recipients MUST anticipate potentially large hexadecimal numerals and prevent "
         "parsing errors due to integer conversion overflows",
         kChunkedHead + "10000000000000001\r\nWiki\r\n0\r\n\r\n", kFails},
        {"ChunkLongerThanItsSizeFails", "7.1: chunk = chunk-size ... CRLF chunk-data CRLF",
         kChunkedHead + "4\r\nWikipedia\r\n0\r\n\r\n", kFails},
        {"TrailerFieldsDropped",
         "7.1.2: a recipient that removes the chunked coding MAY discard the trailer fields",
         kChunkedHead + "4\r\nWiki\r\n0\r\nExpires: never\r\nX-Sum: 1\r\n\r\n", "Wiki"},
        {"ChunkedCutInsideDataFails",
         "8: a message ... ended by a closed connection before the chunked transfer coding has "
         "finished is incomplete",
         kChunkedHead + "9\r\nWiki", kFails},
        {"ChunkedWithoutLastChunkFails", "8: incomplete without the zero-length last chunk",
         kChunkedHead + "4\r\nWiki\r\n", kFails},
        {"ChunkedCompleteWithoutCloseNotify",
         "9.8: a client SHOULD treat as completed ... the terminal zero-length chunk",
         kChunkedHead + "4\r\nWiki\r\n0\r\n\r\n", "Wiki", Ending::Cut},

        // RFC 9112 section 6.1: Transfer-Encoding.
        {"CodingNameInCapitals",
         "6.1 / RFC 9110 10.1.4: transfer-coding names are case-insensitive",
         kOk + "Transfer-Encoding: CHUNKED\r\n\r\n4\r\nWiki\r\n0\r\n\r\n", "Wiki"},
        {"CodingListItemsTrimmed", "RFC 9110 5.6.1: #element lists with OWS around commas",
         kOk + "Transfer-Encoding: identity ,\t chunked \r\n\r\n4\r\nWiki\r\n0\r\n\r\n", "Wiki"},
        {"CodingTheClientCannotUndoFails",
         "6.1: gzip was applied to the content; RFC 9110 10.1.4: the client sent no TE, so "
         "it accepts no coding but chunked",
         kOk + "Transfer-Encoding: gzip, chunked\r\n\r\n4\r\nWiki\r\n0\r\n\r\n", kFails},
        {"ChunkedNotLastFails",
         "6.3 (4): chunked is not the final coding, so the body is not delimited by chunks",
         kOk + "Transfer-Encoding: chunked, gzip\r\n\r\n4\r\nWiki\r\n0\r\n\r\n", kFails},
        {"CodingFieldsCombineIntoOneList",
         "RFC 9110 5.3: several field lines combine into one list, in order",
         kOk +
             "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n4\r\nWiki\r\n0\r\n\r\n",
         kFails},
        {"CodingNameThatOnlyContainsChunkedFails", "6.1: transfer-coding names are tokens",
         kOk + "Transfer-Encoding: xchunked\r\n\r\n4\r\nWiki\r\n0\r\n\r\n", kFails},
        {"ChunkedWinsOverLength", "6.3 (3): Transfer-Encoding overrides the Content-Length",
         kOk + "Content-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n0\r\n\r\n",
         "Wiki"},

        // RFC 9110 section 8.6 and RFC 9112 section 6.3: Content-Length.
        {"LengthExact", "6.3 (6): the length in octets", kOk + "Content-Length: 4\r\n\r\nWiki",
         "Wiki"},
        {"LengthListOfEqualValues",
         "RFC 9110 8.6: a recipient MAY ... a list of identical decimal values (\"42, 42\")",
         kOk + "Content-Length: 4, 4\r\n\r\nWiki", "Wiki"},
        {"LengthTwoFieldsOfEqualValues", "RFC 9110 8.6: the same, in two field lines",
         kOk + "Content-Length: 4\r\nContent-Length: 04\r\n\r\nWiki", "Wiki"},
        {"LengthsThatDifferFail",
         "6.3 (5): multiple differing field values ... an unrecoverable error",
         kOk + "Content-Length: 4\r\nContent-Length: 6\r\n\r\nWikipedia", kFails},
        {"LengthListThatDiffersFails", "6.3 (5): the same, as one list",
         kOk + "Content-Length: 4, 6\r\n\r\nWikipedia", kFails},
        {"LengthNegativeFails", "RFC 9110 8.6: Content-Length = 1*DIGIT",
         kOk + "Content-Length: -4\r\n\r\nWiki", kFails},
        {"LengthSignedFails", "RFC 9110 8.6: Content-Length = 1*DIGIT",
         kOk + "Content-Length: +4\r\n\r\nWiki", kFails},
        {"LengthWithTextAfterItFails", "6.3 (5): an invalid value",
         kOk + "Content-Length: 6badness\r\n\r\nWikipedia", kFails},
        {"LengthEmptyFails", "6.3 (5): an invalid value", kOk + "Content-Length: \r\n\r\nWiki",
         kFails},
        {"LengthCutShortFails",
         "6.3 (6): the connection closed before the indicated number of octets: incomplete",
         kOk + "Content-Length: 9\r\n\r\nWiki", kFails},
        {"LengthCompleteWithoutCloseNotify",
         "9.8: a client SHOULD treat as completed ... as much data as Content-Length specifies",
         kOk + "Content-Length: 4\r\n\r\nWiki", "Wiki", Ending::Cut},
        {"NoLengthReadsToClose", "6.3 (8): the octets received until the server closes",
         kOk + "Content-Type: text/plain\r\n\r\nWikipedia", "Wikipedia"},
        {"NoLengthWithoutCloseNotify",
         "9.8: neither chunked nor Content-Length: complete only after a valid closure alert",
         kOk + "Content-Type: text/plain\r\n\r\nWikipedia", "Wikipedia", Ending::Cut, kFails},
        {"NoContentHasNoBody",
         "6.3 (1): a 204 response is always terminated by the end of the header section",
         "HTTP/1.1 204 No Content\r\nContent-Length: 4\r\n\r\n", ""},

        // RFC 9110 section 15.2: interim replies.
        {"EarlyHintsSkipped",
         "15.2: a client MUST be able to parse one or more 1xx responses before a final "
         "response, even if it does not expect one",
         "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n" + kOk +
             "Content-Length: 4\r\n\r\nWiki",
         "Wiki"},
        {"SeveralInterimRepliesSkipped", "15.2: one or more 1xx responses",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 199 Misc\r\n\r\n" +
             kOk + "Content-Length: 4\r\n\r\nWiki",
         "Wiki"},
        {"SwitchingProtocolsUnaskedFails",
         "15.2.2 / 7.8: a server MUST NOT switch to a protocol the request did not name",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n" + kOk +
             "Content-Length: 4\r\n\r\nWiki",
         kFails},
        {"NoReplyAfterInterimFailsAtOnce",
         "15.2 / RFC 9112 2.1: after a 1xx comes a response: status-line *( field-line CRLF )",
         "HTTP/1.1 100 Continue\r\n\r\nWiki\r\n", kFails, Ending::HeldOpen, std::nullopt,
         kNotAReply},
    };
}

// Which entry point a case drives: FetchText takes an explicit HttpClient, FetchToFile does not.
enum class Api { Text, File };
enum class Transport { Plain, Tls };

// One authority and one certificate for all rows; trusted while the suite runs.
class Conformance : public ::testing::TestWithParam<std::tuple<Row, Api, Transport>> {
protected:
    static void SetUpTestSuite() {
        s_ca = new TestCa;
        s_certificate = new TestCertificate(s_ca->Issue({"localhost"}, {"127.0.0.1"}));
        s_dir = new TempDir;
        WriteWholeFile(*s_dir / "ca.pem", s_ca->certPem());
        s_file = new ScopedEnv("SSL_CERT_FILE", (*s_dir / "ca.pem").c_str());
        s_folder = new ScopedEnv("SSL_CERT_DIR", s_dir->path().c_str());
    }
    // Deletes in reverse order of creation, so each object goes before those created ahead of it;
    // the two variables are dropped before the folder holding ca.pem.
    static void TearDownTestSuite() {
        delete s_folder;
        delete s_file;
        delete s_dir;
        delete s_certificate;
        delete s_ca;
    }
    // Raw static pointers, because the objects live from SetUpTestSuite to TearDownTestSuite and
    // not per case.
    static TestCa* s_ca;
    static TestCertificate* s_certificate;
    static TempDir* s_dir;
    static ScopedEnv* s_file;
    static ScopedEnv* s_folder;
};

TestCa* Conformance::s_ca = nullptr;
TestCertificate* Conformance::s_certificate = nullptr;
TempDir* Conformance::s_dir = nullptr;
ScopedEnv* Conformance::s_file = nullptr;
ScopedEnv* Conformance::s_folder = nullptr;

TEST_P(Conformance, ReplyReadsAsTheRfcSays) {
    // The tuple comes from the Combine in the instantiation below, in the order row, API,
    // transport.
    const auto& [row, api, transport] = GetParam();
    // Every failure in this case then prints the RFC text the expectation rests on.
    SCOPED_TRACE(row.rfc);
    const bool tls = transport == Transport::Tls;
    const bool heldOpen = row.ending == Ending::HeldOpen;
    // Picks the TLS override only when the case runs over TLS and the row has one; otherwise the
    // row's body holds for both transports.
    const std::optional<std::string> expected = tls && row.overTls ? *row.overTls : row.body;

    // Only one of the two servers exists per case; each lives until the case ends, so it outlasts
    // the fetch.
    std::unique_ptr<LoopbackServer> plain;
    std::unique_ptr<TestPeer> secure;
    std::string url;
    if (tls) {
        secure = std::make_unique<TestPeer>("127.0.0.1", 0, s_certificate);
        secure->setReply(row.reply, heldOpen);
        // Closed and HeldOpen rows send close_notify; only Cut rows end the TCP stream without it.
        secure->setCloseNotify(row.ending != Ending::Cut);
        // The URL uses the port the peer reports, not the 0 it was constructed with.
        url = "https://127.0.0.1:" + std::to_string(secure->port()) + "/x";
    } else {
        // Plain TCP has no closure alert, so here Cut needs nothing special and only HeldOpen
        // changes the canned reply.
        CannedReply reply = RawReply(row.reply);
        if (heldOpen)
            reply = KeptOpen(reply);
        plain = std::make_unique<LoopbackServer>(std::vector<CannedReply>{reply});
        url = plain->url("/x");
    }

    // got stays nullopt on any failure, which is what the checks below compare against a row's
    // kFails.
    std::optional<std::string> got;
    std::string error;
    if (api == Api::Text) {
        HttpClient client;
        try {
            got = FetchText(client, url);
        } catch (const ZorviaError& e) {
            error = e.what();
        }
    } else {
        // A fresh folder per case, so no file left by another case can satisfy the existence
        // checks.
        TempDir dir;
        const std::string path = dir / "picture.jpg";
        if (FetchToFile(url, path))
            got = ReadWholeFile(path);
        else
            error = "FetchToFile failed";
        // A failed download leaves nothing, under either name.
        EXPECT_EQ(std::filesystem::exists(path), got.has_value());
        // The working name PartialFileName gives for path must be gone after success as well as
        // after failure.
        EXPECT_FALSE(std::filesystem::exists(PartialFileName(path)));
    }

    if (expected) {
        // On a missing body the message shows which failure replaced the expected success.
        EXPECT_TRUE(got.has_value()) << "failed: " << error;
        if (got) {
            EXPECT_EQ(*got, *expected);
        }
    } else {
        // value_or("") only feeds the message; a body that is present and empty still fails the
        // check.
        EXPECT_FALSE(got.has_value()) << "succeeded with \"" << got.value_or("") << "\"";
        // Only rows that name a message are checked for it, and only through FetchText, whose
        // error holds the exception's own text.
        if (*row.error != '\0' && api == Api::Text) {
            EXPECT_EQ(error, row.error);
        }
    }
}

// The cross product gives every row four cases: two APIs times two transports.
INSTANTIATE_TEST_SUITE_P(Rfc, Conformance,
                         ::testing::Combine(::testing::ValuesIn(Rows()),
                                            ::testing::Values(Api::Text, Api::File),
                                            ::testing::Values(Transport::Plain, Transport::Tls)),
                         [](const auto& info) {
                             // Case names such as Chunked_Text_Tcp join the row's name with the
                             // API and transport, so row names must be unique identifiers without
                             // spaces.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Api::Text ? "_Text" : "_File") +
                                    (std::get<2>(info.param) == Transport::Plain ? "_Tcp" : "_Tls");
                         });

}  // namespace
