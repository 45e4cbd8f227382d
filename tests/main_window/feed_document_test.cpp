// The feed document reader on its own: what the parser is given, what a deal's values read as,
// and that nothing outside the document is ever opened.
#include <gtest/gtest.h>
#include <libxml/entities.h>
#include <libxml/parser.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "deals/deal_feed.h"
#include "deals/entity_expansion.h"
#include "deals/feed_deals.h"
#include "deals/feed_limits.h"
#include "hostile_feeds.h"
#include "services/date_time.h"
#include "services/errors.h"
#include "test_support.h"

namespace {

std::string Wrap(const std::string& dealContent) {
    return "<deals><deal>" + dealContent + "</deal></deals>";
}

// The index-th deal's value of name, read while the stream hands the deal out.
std::string ValueOf(const std::string& body, const char* name, int index = 0) {
    std::optional<std::string> value;
    int seen = 0;
    ReadFeedStream(body, [&](const FeedDeal& deal) {
        if (seen++ == index)
            value = deal.value(name);
    });
    if (!value)
        throw std::out_of_range("no such deal");
    return *value;
}

// The same, the body handed to the reader in pieces of pieceSize bytes as they would come from
// the network: a line break, a character or a NUL may fall across two pieces.
std::string ValueOfPieces(const std::string& body, const char* name, size_t pieceSize) {
    std::optional<std::string> value;
    size_t at = 0;
    std::string piece;
    const FeedPieces pieces = [&]() -> std::string_view {
        piece = body.substr(std::min(at, body.size()), pieceSize);
        at += pieceSize;
        return piece;
    };
    bool first = true;
    ReadFeedStream(pieces, [&](const FeedDeal& deal) {
        if (first)
            value = deal.value(name);
        first = false;
    });
    if (!value)
        throw std::out_of_range("no such deal");
    return *value;
}

struct Shape {
    bool root = false;
    int deals = 0;
};

Shape ShapeOf(const std::string& body) {
    Shape shape;
    shape.root = ReadFeedStream(body, [&](const FeedDeal&) { ++shape.deals; });
    return shape;
}

struct ValueCase {
    const char* label;
    std::string body;
    const char* name;
    std::string expected;
};

class FeedValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(FeedValueTest, ReadsTheValue) {
    const ValueCase& c = GetParam();
    EXPECT_EQ(ValueOf(c.body, c.name), c.expected) << c.label;
}

TEST_P(FeedValueTest, ReadsTheSameValueFromPiecesAsTheyCome) {
    const ValueCase& c = GetParam();
    for (const size_t pieceSize : {1u, 2u, 3u, 7u, 4096u})
        EXPECT_EQ(ValueOfPieces(c.body, c.name, pieceSize), c.expected)
            << c.label << ", pieces of " << pieceSize;
}

const std::vector<ValueCase> kValueCases{
    ValueCase{"plain text", Wrap("<nick>shop</nick>"), "nick", "shop"},
    ValueCase{"missing element", Wrap("<nick>shop</nick>"), "itemurl", ""},
    ValueCase{"empty element", Wrap("<itemurl/>"), "itemurl", ""},
    ValueCase{"empty pair", Wrap("<itemurl></itemurl>"), "itemurl", ""},
    ValueCase{"first of two", Wrap("<price>1.5</price><price>2.5</price>"), "price", "1.5"},
    ValueCase{"order of elements is free", Wrap("<b>2</b><price>7</price><a>1</a>"), "price", "7"},
    ValueCase{"name is case-sensitive", Wrap("<Price>1.5</Price>"), "price", ""},
    ValueCase{"attribute is no value", "<deals><deal price=\"3\"/></deals>", "price", ""},
    ValueCase{"cdata section", Wrap("<full_title><![CDATA[a <b> & c]]></full_title>"), "full_title",
              "a <b> & c"},
    ValueCase{"entity and character references", Wrap("<nick>a&amp;b&#x4E2D;&#25991;&lt;</nick>"),
              "nick", "a&b中文<"},
    ValueCase{"internal entity joins the text",
              "<!DOCTYPE deals [<!ENTITY shop \"Big Shop\">]>" + Wrap("<nick>my &shop;!</nick>"),
              "nick", "my Big Shop!"},
    ValueCase{
        "nested internal entities",
        "<!DOCTYPE deals [<!ENTITY a \"A\"><!ENTITY b \"&a;&a;\">]>" + Wrap("<nick>&b;-&b;</nick>"),
        "nick", "AA-AA"},
    ValueCase{"blank value stays", Wrap("<nick>  </nick>"), "nick", "  "},
    ValueCase{"long cdata section is one section",
              Wrap("<full_title><![CDATA[" + std::string(9000, 'y') + "]]></full_title>"),
              "full_title", std::string(9000, 'y')},
    ValueCase{"line breaks across the reader's pieces",
              Wrap("<nick>" + std::string(4095, 'a') + "\r\n" + std::string(4094, 'b') +
                   "\r\rc\n</nick>"),
              "nick", std::string(4095, 'a') + "\n" + std::string(4094, 'b') + "\n\nc\n"},
    ValueCase{"utf-8 text", Wrap("<nick>小店</nick>"), "nick", "小店"},
    ValueCase{"lone CR becomes a line break", Wrap("<nick>a\rb</nick>"), "nick", "a\nb"},
    ValueCase{"lone LF", Wrap("<nick>a\nb</nick>"), "nick", "a\nb"},
    ValueCase{"CR LF", Wrap("<nick>a\r\nb</nick>"), "nick", "a\nb"},
    ValueCase{"body ends at its first NUL",
              std::string("<deals><deal><nick>x</nick></deal></deals>\0<junk", 47), "nick", "x"},
    ValueCase{"default namespace on deal and values",
              "<deals xmlns=\"urn:z\"><deal><price>4</price></deal></deals>", "price", "4"},
    ValueCase{"prefixed value found by local name",
              "<z:deals xmlns:z=\"urn:z\"><z:deal><z:price>4</z:price></z:deal></z:deals>", "price",
              "4"},
    ValueCase{"prefixed value found by qualified name",
              "<z:deals xmlns:z=\"urn:z\"><z:deal><z:price>4</z:price></z:deal></z:deals>",
              "z:price", "4"},
    ValueCase{"value outside the deal's namespace is not seen",
              "<z:deals xmlns:z=\"urn:z\"><z:deal><price>4</price></z:deal></z:deals>", "price",
              ""},
    ValueCase{"other namespace is skipped for a later match",
              "<deals xmlns:o=\"urn:o\"><deal xmlns=\"urn:z\"><o:price>1</o:price>"
              "<price>2</price></deal></deals>",
              "price", "2"},
    ValueCase{"deal without namespace sees prefixed values",
              "<deals xmlns:o=\"urn:o\"><deal><o:price>1</o:price></deal></deals>", "price", "1"}};

INSTANTIATE_TEST_SUITE_P(Values, FeedValueTest, ::testing::ValuesIn(kValueCases),
                         [](const ::testing::TestParamInfo<ValueCase>& info) {
                             std::string name;
                             for (const char* p = info.param.label; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

struct MixedCase {
    const char* label;
    std::string content;
};

TEST(FeedValue, MixedContentIsAnError) {
    const MixedCase cases[] = {
        {"child element", "<price><b>1</b></price>"},
        {"comment beside text", "<price>1<!-- c -->2</price>"},
        {"comment alone", "<price><!-- c --></price>"},
        {"two cdata sections", "<price><![CDATA[1]]><![CDATA[2]]></price>"},
        {"text and cdata", "<price>1<![CDATA[2]]></price>"},
        {"processing instruction", "<price><?pi x?></price>"},
    };
    for (const MixedCase& c : cases) {
        try {
            ValueOf(Wrap(c.content), "price");
            ADD_FAILURE() << c.label << ": no error";
        } catch (const ZorviaError& error) {
            EXPECT_STREQ(error.what(), "Element does not contain a single text node") << c.label;
        }
    }
}

TEST(FeedValue, OnlyElementsAreDeals) {
    // Other nodes under the root have no values: they would never make a tile.
    const std::string body = "<deals><!-- c --><deal><price>3</price></deal><?pi x?>text</deals>";
    EXPECT_EQ(ShapeOf(body).deals, 1);
    EXPECT_EQ(ValueOf(body, "price"), "3");
}

struct ShapeCase {
    const char* label;
    std::string body;
    bool root;
    int deals;
};

TEST(FeedDocumentShape, RootChildrenInDocumentOrder) {
    const ShapeCase cases[] = {
        {"empty body", "", false, 0},
        {"body that starts with NUL", std::string("\0<deals/>", 9), false, 0},
        {"root without children", "<deals/>", true, 0},
        {"any root name and attributes", "<list version=\"2\"><a/><b/></list>", true, 2},
        {"blank text between deals is dropped", "<deals>\r\n  <deal/>\r\n  <deal/>\r\n</deals>",
         true, 2},
        {"blank text with LF only", "<deals>\n\t<deal/>\n\t<deal/>\n</deals>", true, 2},
        {"comment between deals is passed over", "<deals><deal/><deal/><!-- c --><deal/></deals>",
         true, 3},
        {"text between deals is passed over", "<deals><deal/> x <deal/></deals>", true, 2},
        {"text before the first and after the last deal", "<deals>a<deal/>b</deals>", true, 1},
    };
    for (const ShapeCase& c : cases) {
        const Shape shape = ShapeOf(c.body);
        EXPECT_EQ(shape.root, c.root) << c.label;
        EXPECT_EQ(shape.deals, c.deals) << c.label;
    }
}

TEST(FeedDocumentShape, NotWellFormedIsAnError) {
    const std::string bodies[] = {"<deals><deal></deals>", "just text", "<deals></deals><x/>",
                                  "<?xml version=\"1.0\" encoding=\"no-such-code\"?><deals/>",
                                  "   "};
    for (const std::string& body : bodies)
        EXPECT_THROW(ShapeOf(body), ZorviaError) << body;
}

TEST(FeedDocumentEncoding, DeclaredGbkIsDecoded) {
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<deals><deal><short_title>" +
        ToGbk("新款夏季连衣裙") + "</short_title><nick>" + ToGbk("旗舰店") +
        "</nick></deal></deals>";
    EXPECT_EQ(ValueOf(body, "short_title"), "新款夏季连衣裙");
    for (const size_t pieceSize : {1u, 3u})
        EXPECT_EQ(ValueOfPieces(body, "short_title", pieceSize), "新款夏季连衣裙") << pieceSize;
    EXPECT_EQ(ValueOf(body, "nick"), "旗舰店");
}

TEST(FeedDocumentEncoding, Utf8ByteOrderMarkAndNoDeclaration) {
    EXPECT_EQ(ValueOf("\xEF\xBB\xBF<deals><deal><nick>店</nick></deal></deals>", "nick"), "店");
    EXPECT_EQ(ValueOf("<deals><deal><nick>店</nick></deal></deals>", "nick"), "店");
}

TEST(FeedDocumentEncoding, SixteenBitDocumentCannotBeRead) {
    // UTF-16 has NUL bytes in every ASCII character: the body is cut after its first byte.
    const std::string utf16("<\0d\0/\0>\0", 8);
    EXPECT_THROW(ShapeOf(utf16), ZorviaError);
}

// What the process writes to its standard error while fn runs.
template <typename Fn>
std::string StderrDuring(Fn fn) {
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    const int saved = dup(fileno(stderr));
    dup2(fileno(capture), fileno(stderr));
    fn();
    std::fflush(stderr);
    dup2(saved, fileno(stderr));
    close(saved);
    std::string text;
    std::rewind(capture);
    for (int c; (c = std::fgetc(capture)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(capture);
    return text;
}

TEST(FeedDocumentEncoding, UnreadableBytesAreRefusedWithoutAWordOnStderr) {
    // Bytes that are no GBK at all, and a declared encoding that does not exist: both are
    // refused, and the program says nothing about it on its own.
    const std::string bodies[] = {
        "<?xml version=\"1.0\" encoding=\"GBK\"?><deals><deal><nick>\xFF\xFF\x81</nick>"
        "</deal></deals>",
        "<?xml version=\"1.0\" encoding=\"no-such-code\"?><deals/>"};
    for (const std::string& body : bodies) {
        const std::string printed = StderrDuring([&] { EXPECT_THROW(ShapeOf(body), ZorviaError); });
        EXPECT_EQ(printed, "") << body;
    }
}

// Nothing outside the document is read, whichever way the feed asks for it.
class ExternalResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = MakeTempFolder("zorvia-xxe-");
        m_secret = m_folder + "/secret.txt";
        std::ofstream(m_secret) << "TOPSECRET";
        std::ofstream(m_folder + "/evil.dtd")
            << "<!ENTITY leak \"TOPSECRET\"><!ENTITY % inner SYSTEM \"file://" + m_secret + "\">";
    }
    void TearDown() override { RemoveFolder(m_folder); }

    std::string m_folder;
    std::string m_secret;
};

TEST_F(ExternalResourceTest, NoExternalEntityOrDtdIsLoaded) {
    const std::string url = "file://" + m_secret;
    const std::string dtd = "file://" + m_folder + "/evil.dtd";
    const std::string bodies[] = {
        "<!DOCTYPE deals [<!ENTITY xxe SYSTEM \"" + url + "\">]>" + Wrap("<nick>&xxe;</nick>"),
        "<!DOCTYPE deals [<!ENTITY xxe SYSTEM \"" + m_secret + "\">]>" +
            Wrap("<nick>a&xxe;b</nick>"),
        "<!DOCTYPE deals [<!ENTITY % ext SYSTEM \"" + dtd + "\"> %ext;]>" +
            Wrap("<nick>&leak;</nick>"),
        "<!DOCTYPE deals SYSTEM \"" + dtd + "\">" + Wrap("<nick>&leak;</nick>"),
        "<!DOCTYPE deals [<!ENTITY xxe PUBLIC \"-//x//y\" \"" + url + "\">]>" +
            Wrap("<nick>&xxe;</nick>"),
    };
    const xmlExternalEntityLoader before = xmlGetExternalEntityLoader();
    for (const std::string& body : bodies) {
        try {
            ReadFeedStream(body, [&](const FeedDeal& deal) {
                EXPECT_EQ(deal.value("nick").find("TOPSECRET"), std::string::npos) << body;
            });
        } catch (const ZorviaError&) {
            // Refusing the document is as good as not reading the file.
        }
        EXPECT_EQ(xmlGetExternalEntityLoader(), before) << "the loader is put back";
    }
}

TEST(FeedDocumentEntities, BillionLaughsEndsWithoutExpanding) {
    std::string body = "<?xml version=\"1.0\"?><!DOCTYPE deals [<!ENTITY lol \"lol\">";
    body += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
    for (int i = 2; i <= 9; ++i) {
        const std::string prev = "&lol" + std::to_string(i - 1) + ";";
        std::string def;
        for (int k = 0; k < 10; ++k)
            def += prev;
        body += "<!ENTITY lol" + std::to_string(i) + " \"" + def + "\">";
    }
    // In a value or in an attribute, the parser's own limits refuse it at once, long before the
    // 3 GB it names: a document that declares entities is read under them.
    for (const char* deal : {"<deal><nick>&lol9;</nick><price>1</price></deal>",
                             "<deal at=\"&lol9;\"><nick>&lol8;</nick><price>1</price></deal>"})
        EXPECT_THROW(ShapeOf(body + "]><deals>" + deal + "</deals>"), ZorviaError) << deal;
}

TEST(FeedDocumentEntities, QuadraticBlowupIsBounded) {
    // One large entity referenced many times: no nesting, but a big expansion.
    const std::string big(20000, 'x');
    std::string refs;
    for (int i = 0; i < 2000; ++i)
        refs += "&big;";
    const std::string body =
        "<!DOCTYPE deals [<!ENTITY big \"" + big + "\">]>" + Wrap("<nick>" + refs + "</nick>");
    // 40 MB of text is not a deal value: the reader stops instead of building it.
    int deals = 0;
    ReadFeedStream(body, [&](const FeedDeal& deal) {
        ++deals;
        EXPECT_THROW(deal.value("nick"), ZorviaError);
        EXPECT_EQ(deal.value("price"), "") << "the other values stay readable";
    });
    EXPECT_EQ(deals, 1);
}

TEST(FeedDocumentEntities, ValuesBelowTheLimitCannotMultiplyTheFeedWithoutEnd) {
    // Each deal's nick expands to 8 MB, just below what one value may be; twenty of them would
    // turn a 130 kB feed into 160 MB that the deal tiles keep.
    const std::string big(100000, 'x');
    std::string refs;
    for (int i = 0; i < 80; ++i)
        refs += "&big;";
    std::string body = "<!DOCTYPE deals [<!ENTITY big \"" + big + "\">]><deals>";
    const int deals = 20;
    for (int i = 0; i < deals; ++i)
        body += "<deal><nick>" + refs + "</nick><price>" + std::to_string(i) + "</price></deal>";
    body += "</deals>";

    size_t expanded = 0;
    int refusedFrom = -1;
    int i = 0;
    ReadFeedStream(body, [&](const FeedDeal& deal) {
        try {
            const std::string nick = deal.value("nick");
            if (i == 0) {
                EXPECT_EQ(nick.size(), 8000000u) << "a large value on its own still reads";
                EXPECT_EQ(nick.find_first_not_of('x'), std::string::npos);
            }
            expanded += nick.size();
        } catch (const ZorviaError& error) {
            EXPECT_STREQ(error.what(), "Entity expansion too large") << i;
            if (refusedFrom < 0)
                refusedFrom = i;
        }
        EXPECT_EQ(deal.value("price"), std::to_string(i)) << "values without entities";
        ++i;
    });
    EXPECT_EQ(i, deals);
    EXPECT_GT(refusedFrom, 0) << "every nick was expanded in full";
    EXPECT_LT(expanded, static_cast<size_t>(deals) * 8000000u);
}

// The list that keeps pictures from pruning and the records that become tiles, read in one pass:
// a deal refused before its picture is in neither, one refused after it (its stop time) keeps
// its picture listed, and the deals after a refused one go on.
TEST(FeedDeals, PicturesListedAsFarAsEachDealWasTaken) {
    const std::vector<FeedDealValues> deals = NumberedDeals(5, "http://127.0.0.1:1/pic");
    std::vector<std::string> all;
    for (const FeedDealValues& deal : deals)
        all.push_back(deal.imagefile);
    const FeedDeals whole = ReadFeedDeals(FeedDocumentText(deals));
    EXPECT_EQ(whole.imageUrls, all);
    ASSERT_EQ(whole.deals.size(), 5u);
    EXPECT_EQ(whole.deals[4].Num_iid, "1004");
    EXPECT_EQ(whole.deals[4].Stop_time, EncodeDateTime(2030, 1, 2, 3, 4, 5));
    EXPECT_THROW(ReadFeedDeals("<deals>"), ZorviaError) << "not well-formed";
    EXPECT_TRUE(ReadFeedDeals("").deals.empty());

    struct Case {
        const char* what;
        void (*spoil)(FeedDealValues&);
        bool listed;  // read as far as its picture
    };
    const Case cases[] = {
        {"unreadable price", [](FeedDealValues& d) { d.price = "cheap"; }, false},
        {"deal price of nothing", [](FeedDealValues& d) { d.sprice = "0"; }, false},
        {"discount beyond any number", [](FeedDealValues& d) { d.sprice = "1e-320"; }, false},
        {"unreadable stock", [](FeedDealValues& d) { d.stock = ""; }, false},
        {"count beyond 32 bits", [](FeedDealValues& d) { d.sales_num = "4294967296"; }, false},
        {"mixed content title", [](FeedDealValues& d) { d.short_title = "a<!-- c -->b"; }, false},
        {"unreadable end time, read after the picture",
         [](FeedDealValues& d) { d.stop_time = "soon"; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FeedDealValues> spoilt = deals;
        c.spoil(spoilt[1]);
        c.spoil(spoilt[3]);
        const FeedDeals feed = ReadFeedDeals(FeedDocumentText(spoilt));
        std::vector<std::string> tiles;
        for (const DealRecord& deal : feed.deals)
            tiles.push_back(deal.Imagefile);
        const std::vector<std::string> kept{all[0], all[2], all[4]};
        EXPECT_EQ(tiles, kept) << "the deals after a refused one go on";
        EXPECT_EQ(feed.imageUrls, c.listed ? all : kept);
    }
}

// A value of any size, up to what one reply may hold, refuses its own deal at most: the deals
// around it stay, whichever form the overlong text takes. What is never a value (an attribute,
// an element no tile reads) does not refuse the deal whatever its size.
TEST(FeedDeals, AnOverlongValueRefusesItsOwnDealOnly) {
    const std::vector<FeedDealValues> deals = NumberedDeals(3, "http://127.0.0.1:1/pic");
    struct Case {
        const char* what;
        size_t size;
        std::string (*form)(const std::string& text);  // nullptr: an attribute of the title
        bool dealKept;
    };
    const Case cases[] = {
        {"9 MB title", 9u << 20, [](const std::string& t) { return t; }, false},
        {"11 MB title", 11u << 20, [](const std::string& t) { return t; }, false},
        {"60 MB title", 60u << 20, [](const std::string& t) { return t; }, false},
        {"60 MB title with references", 60u << 20,
         [](const std::string& t) { return "&amp;" + t + "&#x41;"; }, false},
        {"11 MB CDATA title", 11u << 20,
         [](const std::string& t) { return "<![CDATA[" + t + "]]>"; }, false},
        {"60 MB CDATA title", 60u << 20,
         [](const std::string& t) { return "<![CDATA[" + t + "]]>"; }, false},
        {"11 MB comment in the title", 11u << 20,
         [](const std::string& t) { return "a<!--" + t + "-->"; }, false},
        {"11 MB attribute of the title", 11u << 20, nullptr, true},
        {"20 MB element no tile reads", 20u << 20,
         [](const std::string& t) {
             return "full deal 1</full_title><notes>" + t + "</notes><full_title>a second title";
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FeedDealValues> spoilt = deals;
        std::string body;
        if (c.form == nullptr) {
            body = FeedDocumentText(spoilt);
            const std::string title = "<full_title>full deal 1";
            body.replace(body.find(title), title.size(),
                         "<full_title at=\"" + std::string(c.size, 'y') + "\">full deal 1");
        } else {
            spoilt[1].full_title = c.form(std::string(c.size, 'y'));
            body = FeedDocumentText(spoilt);
        }
        const FeedDeals feed = ReadFeedDeals(std::move(body));
        std::vector<std::string> ids;
        for (const DealRecord& deal : feed.deals)
            ids.push_back(deal.Num_iid);
        const std::vector<std::string> expected =
            c.dealKept ? std::vector<std::string>{"1000", "1001", "1002"}
                       : std::vector<std::string>{"1000", "1002"};
        EXPECT_EQ(ids, expected);
        EXPECT_EQ(feed.imageUrls.size(), expected.size());
        if (c.dealKept) {
            ASSERT_EQ(feed.deals.size(), 3u);
            EXPECT_EQ(feed.deals[1].Full_Title, "full deal 1");
        }
    }
}

// What an entity may be, as the parser would judge it: one that names itself, a chain deeper
// than any feed needs, one that alone would expand beyond a reply, parameter entities that
// multiply the declarations, or a declaration longer than a feed holds, makes the document
// unreadable (when a value uses it), as the parser's own guards did.
TEST(FeedDocumentEntities, EntitiesNoParserWouldReadRefuseTheDocument) {
    std::string chain = "<!DOCTYPE deals [<!ENTITY e0 \"x\">";
    for (int i = 1; i <= 50; ++i)
        chain += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i - 1) + ";\">";
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"names itself", "<!DOCTYPE deals [<!ENTITY a \"x&a;\">]>" + Wrap("<nick>&a;</nick>")},
        {"names itself through another",
         "<!DOCTYPE deals [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]>" +
             Wrap("<zz>&a;</zz><nick>n</nick>")},
        {"a chain of 50", chain + "]>" + Wrap("<nick>&e50;</nick>")},
        {"expands beyond a reply", "<!DOCTYPE deals [<!ENTITY a \"" + std::string(1 << 20, 'x') +
                                       "\"><!ENTITY b \"" + hostile_feeds::Repeated("&a;", 65) +
                                       "\">]>" + Wrap("<nick>&b;</nick>")},
        {"not well-formed", "<!DOCTYPE deals [<!ENTITY a \"<b>\">]>" + Wrap("<nick>&a;</nick>")},
        {"parameter entities that multiply the declarations",
         "<!DOCTYPE deals [<!ENTITY % p \"" + hostile_feeds::Repeated("<!ENTITY a 'x'>", 1000) +
             "\">" + hostile_feeds::Repeated("%p;", 20000) + "]>" + Wrap("<nick>n</nick>")},
        {"entities holding more text than a feed may",
         "<!DOCTYPE deals [<!ENTITY a \"" + std::string(kMaxDeclaredEntityBytes / 2 + 1, 'x') +
             "\"><!ENTITY b \"" + std::string(kMaxDeclaredEntityBytes / 2 + 1, 'x') + "\">]>" +
             Wrap("<nick>n</nick>")},
        {"a declaration longer than a feed holds",
         "<!DOCTYPE deals [<!ENTITY a \"" + std::string(kMaxDeclarationBytes + 4096, 'x') +
             "\">]>" + Wrap("<nick>n</nick>")},
    };
    for (const auto& c : cases) {
        try {
            ShapeOf(c.body);
            ADD_FAILURE() << c.what << ": read";
        } catch (const ZorviaError& error) {
            EXPECT_EQ(
                std::string(error.what()).rfind("The feed is not a well-formed XML document", 0),
                0u)
                << c.what << ": " << error.what();
        }
    }
    // Beside those, a chain as deep as the parser allows and a large entity read as before.
    std::string deep = "<!DOCTYPE deals [<!ENTITY e0 \"x\">";
    for (int i = 1; i <= 30; ++i)
        deep += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i - 1) + ";\">";
    EXPECT_EQ(ValueOf(deep + "]>" + Wrap("<nick>&e30;</nick>"), "nick"), "x");
    const std::string large(kMaxDeclarationBytes - 4096, 'x');
    EXPECT_EQ(ValueOf("<!DOCTYPE deals [<!ENTITY a \"" + large + "\">]>" +
                          Wrap("<nick>n</nick><x a=\"&a;\"/>"),
                      "nick"),
              "n");
}

std::vector<std::string> IdsOf(const FeedDeals& feed) {
    std::vector<std::string> ids;
    for (const DealRecord& deal : feed.deals)
        ids.push_back(deal.Num_iid);
    return ids;
}

std::vector<std::string> Ids(size_t from, size_t to) {
    std::vector<std::string> ids;
    for (size_t i = from; i < to; ++i)
        ids.push_back(std::to_string(i));
    return ids;
}

// Feeds that cost a reader which works per use of an entity, per attribute or per child
// element minutes or gigabytes: each is read in steps within a constant of its bytes and of what
// expanding its entities was charged (itself bounded), with the deals it holds, and the
// refusals it must make.
TEST(FeedReadingCost, HostileShapesCostInProportionToTheirBytes) {
    namespace hf = hostile_feeds;
    constexpr size_t kReferences = 100000;
    // Each use of the entity of references is charged each reference it walks.
    const size_t usesThatFit = kMaxExpandedBytesPerDocument / (kReferences * kReferenceCharge);
    std::vector<std::string> referenceIds = Ids(0, 3);
    for (const std::string& id : Ids(100, 100 + usesThatFit))
        referenceIds.push_back(id);
    for (const std::string& id : Ids(3, 6))
        referenceIds.push_back(id);
    const struct {
        const char* shape;
        std::string body;
        std::vector<std::string> ids;
    } cases[] = {
        {"a 1 MiB entity named from 2,400 attributes",
         hf::EntityNamedFromAttributes(1u << 20, 2400), Ids(0, 6)},
        {"an entity of 100,000 references to an empty one, used 2,000 times",
         hf::ReferencesToAnEmptyEntity(kReferences, 2000), referenceIds},
        {"a deal with 500,000 empty children", hf::DealWithEmptyChildren(500000), Ids(0, 3)},
        {"a 2 MiB entity of markup and references in a nick",
         hf::EntityText(2u << 20, false),
         {"0", "2"}},
        {"a 9 MiB entity of text in a nick", hf::EntityText(9u << 20, true), {"0", "2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        FeedReadingCost cost;
        const FeedDeals feed = ReadFeedDeals(WholeBody(c.body), RegionalSettings(), {}, &cost);
        EXPECT_EQ(IdsOf(feed), c.ids);
        EXPECT_LE(cost.expansionCharged, kMaxExpandedBytesPerDocument);
        EXPECT_LE(cost.steps, 16 * c.body.size() + cost.expansionCharged)
            << cost.steps << " steps for " << c.body.size() << " bytes";
    }
}

// A stop request ends the reading within a few thousand steps wherever it comes: between the
// feed's pieces, inside a deal that has no end of children, and in the middle of expanding one
// entity into a value (a single event of the parser).
TEST(FeedReadingStop, AStopEndsTheReadingWithinAFewThousandSteps) {
    namespace hf = hostile_feeds;
    // 8,160,000 bytes in 100,000 steps, from an entity read (in a few thousand steps) by a deal
    // well before, which the parser has read by the time it asks for more.
    const std::string expanding =
        "<!DOCTYPE deals [<!ENTITY k \"" + std::string(80, 'k') + "\"><!ENTITY m \"" +
        hf::Repeated("&k;", 50) + "\"><!ENTITY huge \"" + hf::Repeated("&m;&k;", 2000) +
        "\">]><deals>" + hf::Deal(0, "", "&huge;") + hf::Repeated(hf::Deal(2), 200);
    const struct {
        const char* where;
        std::string body;
        size_t stopAt;  // the stop is asked for as the piece from here on is handed over
    } cases[] = {
        {"between deals", "<deals>" + hf::Repeated(hf::Deal(1), 20000) + "</deals>", 100000},
        {"among a deal's children", hf::DealWithEmptyChildren(2000000), 1000000},
        {"expanding an entity", expanding + hf::Deal(1, "", "&huge;") + "</deals>",
         expanding.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        std::stop_source stop;
        FeedReadingCost cost;
        size_t stepsWhenAsked = 0;
        int piece = 0;
        const FeedPieces pieces = [&]() -> std::string_view {
            switch (piece++) {
                case 0:
                    return std::string_view(c.body).substr(0, c.stopAt);
                case 1:
                    stop.request_stop();
                    stepsWhenAsked = cost.steps;
                    return std::string_view(c.body).substr(c.stopAt);
                default:
                    return {};
            }
        };
        // The reader itself, without the look at the stop between deals that ReadFeedDeals adds.
        FeedReading reading;
        reading.stop = stop.get_token();
        reading.cost = &cost;
        EXPECT_THROW(ReadFeedStream(
                         pieces, [](const FeedDeal&) {}, reading),
                     FeedReadingStopped);
        EXPECT_LE(piece, 3) << "at most the end is asked for once the stop was asked";
        EXPECT_LE(cost.steps - stepsWhenAsked, 10000u);
    }
}

const xmlChar* XmlText(const std::string& text) {
    return reinterpret_cast<const xmlChar*>(text.c_str());
}

// One reference may stand for a hundred thousand steps: a stop asked for while they are walked
// is seen among them, not after them.
TEST(FeedReadingStop, AStopIsSeenInTheMiddleOfOneExpansion) {
    FeedEntities entities;
    entities.beginDeclarations(XmlText("deals"), nullptr, nullptr);
    entities.declare(XmlText("k"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr,
                     XmlText(std::string(80, 'k')));
    entities.declare(XmlText("huge"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr,
                     XmlText(hostile_feeds::Repeated("&k;", 100000)));
    FeedReadingCost cost;
    entities.seal(cost);
    const std::stop_token unstopped;
    entities.content(entities.internal("huge"), cost, unstopped);  // read before the stop

    std::stop_source stop;
    stop.request_stop();
    const std::stop_token token = stop.get_token();
    EntityExpansion expansion(entities, cost, token);
    DealValueText value;
    const size_t before = cost.steps;
    EXPECT_THROW(expansion.expand(value, "huge"), FeedReadingStopped);
    EXPECT_LE(cost.steps - before, 5000u);

    EntityExpansion whole(entities, cost, unstopped);
    DealValueText read;
    whole.expand(read, "huge");
    EXPECT_EQ(read.text.size(), 8000000u) << "unstopped, the same expansion is read whole";
}

}  // namespace
