#include "deals/deal_feed.h"

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "services/errors.h"

namespace {

// The feed comes from the network: nothing it names outside itself may ever be opened, whatever
// parser options somebody adds later. libxml2 asks this loader for every external DTD, entity
// and parameter entity it wants to read.
xmlParserInputPtr RefuseExternalResource(const char*, const char*, xmlParserCtxtPtr) {
    return nullptr;
}

class ExternalLoaderRefusal {
public:
    ExternalLoaderRefusal() : m_previous(xmlGetExternalEntityLoader()) {
        xmlSetExternalEntityLoader(RefuseExternalResource);
    }
    ~ExternalLoaderRefusal() { xmlSetExternalEntityLoader(m_previous); }
    ExternalLoaderRefusal(const ExternalLoaderRefusal&) = delete;
    ExternalLoaderRefusal& operator=(const ExternalLoaderRefusal&) = delete;

private:
    xmlExternalEntityLoader m_previous;
};

// Keeps libxml2 from printing to stderr while a feed is read. The parser's own NOERROR and
// NOWARNING options do not reach messages raised outside the parser context (the encoding
// converter reports through the process-wide handlers), and a feed that cannot be read is
// refused silently; the error text travels in the exception instead.
void IgnoreLibxmlMessage(void*, const char*, ...) {}
void IgnoreLibxmlError(void*, xmlErrorPtr) {}

class LibxmlMessagesSilenced {
public:
    LibxmlMessagesSilenced()
        : m_generic(xmlGenericError),
          m_genericContext(xmlGenericErrorContext),
          m_structured(xmlStructuredError),
          m_structuredContext(xmlStructuredErrorContext) {
        xmlSetGenericErrorFunc(nullptr, IgnoreLibxmlMessage);
        xmlSetStructuredErrorFunc(nullptr, IgnoreLibxmlError);
    }
    ~LibxmlMessagesSilenced() {
        xmlSetGenericErrorFunc(m_genericContext, m_generic);
        xmlSetStructuredErrorFunc(m_structuredContext, m_structured);
    }
    LibxmlMessagesSilenced(const LibxmlMessagesSilenced&) = delete;
    LibxmlMessagesSilenced& operator=(const LibxmlMessagesSilenced&) = delete;

private:
    xmlGenericErrorFunc m_generic;
    void* m_genericContext;
    xmlStructuredErrorFunc m_structured;
    void* m_structuredContext;
};

// The body as the parser gets it: up to its first NUL, every line break written CR LF. The
// parser reads it a piece at a time through this reader, as the pieces come, so neither a
// prepared copy of the body nor the parser's own copy of it is ever held: a huge feed costs its
// bytes once, or not at all when its pieces are handed over as they arrive.
class BodyReader {
public:
    explicit BodyReader(const FeedPieces& pieces) : m_pieces(pieces) { advance(); }

    bool empty() const { return m_at >= m_body.size(); }

    static int Read(void* context, char* buffer, int length) {
        if (length <= 0)
            return 0;
        return static_cast<BodyReader*>(context)->read(buffer, static_cast<size_t>(length));
    }

private:
    // Copies whole runs between line breaks: a byte at a time, the copy would cost as much as
    // the parse of a large feed.
    int read(char* buffer, size_t length) {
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
        return static_cast<int>(written);
    }
    // The next piece that holds a byte; false at the end of the body or past its first NUL.
    bool advance() {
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
    size_t nextLineBreak() {
        if (m_nextCarriageReturn < m_at)
            m_nextCarriageReturn = std::min(m_body.find('\r', m_at), m_body.size());
        if (m_nextLineFeed < m_at)
            m_nextLineFeed = std::min(m_body.find('\n', m_at), m_body.size());
        return std::min(m_nextCarriageReturn, m_nextLineFeed);
    }

    const FeedPieces& m_pieces;
    std::string_view m_body;  // the piece being read
    size_t m_at = 0;
    bool m_lastPiece = false;
    bool m_lineFeedDue = false;
    bool m_lineFeedEnds = false;
    size_t m_nextCarriageReturn = 0;
    size_t m_nextLineFeed = 0;
};

// Only entities, elements and text of the document are ever read; nothing external is loaded
// (no NOENT, DTDLOAD, DTDATTR, DTDVALID, XINCLUDE). HUGE lifts the parser's own limits on one
// text (10 MB): past those the whole document would fail, and every deal with it. The reader
// bounds each value itself instead (kMaxValueBytes), refusing only the deal that holds the
// overlong value, and the reply limit bounds the rest. HUGE also lifts the parser's guard
// against entity amplification; the reader never lets the parser expand an entity (see
// FeedEntities), so that guard is not needed.
constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE;

// A value is one text; anything that would expand to more than this is not a deal value.
constexpr size_t kMaxValueBytes = 8u << 20;
// A reference costs a few bytes of the feed and may stand for megabytes. Without a limit for the
// whole document, a few hundred kilobytes of references to one large entity, spread over many
// values each below the value limit, would expand to gigabytes that the deal tiles then keep.
constexpr size_t kMaxExpandedBytesPerDocument = 64u << 20;
constexpr int kMaxEntityDepth = 40;

const char kNotSingleTextNode[] = "Element does not contain a single text node";
const char kValueTooLarge[] = "Value too large";
const char kExpansionTooLarge[] = "Entity expansion too large";

bool IsBlank(const xmlChar* text, int length) {
    for (int i = 0; i < length; ++i) {
        const xmlChar c = text[i];
        if (c != 0x20 && c != 0x09 && c != 0x0A && c != 0x0D)
            return false;
    }
    return true;
}

const char* Text(const xmlChar* text) {
    return reinterpret_cast<const char*>(text);
}

}  // namespace

// What comes right after a run of blanks inside a value: that decides whether the run is text
// of the value or the layout around its markup (see DealValueText::settleBlanks).
enum class AfterBlanks { Markup, EndTag, LineBreak, Reference, Text };

// What the document's declarations say of an element's blank text: an element declared with
// element content holds none, one declared otherwise keeps it all; undeclared, the layout decides
// (DealValueText::settleBlanks).
enum class DeclaredBlanks { Undeclared, Layout, Text };

// One child element of a deal, read as the text it holds as the events come: text runs and
// entity text join into one text, each CDATA section is a section of its own, and anything else
// (an element, a comment, a processing instruction) makes the value unreadable.
struct DealValueText {
    enum class Child { None, Text, Cdata, Reference, Other };

    std::string localName;
    std::string prefix;
    std::optional<std::string> uri;

    std::string text;
    size_t bytes = 0;  // text met in the value, kept or not
    int nodes = 0;     // text runs and sections
    bool inTextRun = false;
    bool mixed = false;
    const char* refusal = nullptr;  // why the value was not kept whole
    // The kinds of the first and last child so far, which decide what blank text is.
    Child first = Child::None;
    Child last = Child::None;
    DeclaredBlanks declared = DeclaredBlanks::Undeclared;
    std::string blanks;  // a run of blanks whose fate the next event decides
    bool blanksPending = false;
    long blanksEnd = -1;  // where in the feed the run ended

    void refuse(const char* reason) {
        if (refusal == nullptr)
            refusal = reason;
        text.clear();
        text.shrink_to_fit();
    }
    void noteChild(Child kind) {
        if (first == Child::None)
            first = kind;
        last = kind;
    }
    // Counts text of the feed itself against kMaxValueBytes and keeps it while the value is
    // still readable; false once it is not.
    bool kept(const char* data, size_t length) {
        bytes += length;
        if (refusal != nullptr)
            return false;
        if (bytes > kMaxValueBytes) {
            refuse(kValueTooLarge);
            return false;
        }
        if (!mixed)
            text.append(data, length);
        return true;
    }
    void keepText(const char* data, size_t length) {
        if (!kept(data, length))
            return;
        if (!inTextRun)
            ++nodes;
        inTextRun = true;
        noteChild(Child::Text);
    }
    void keepCdata(const char* data, size_t length) {
        if (!kept(data, length))
            return;
        ++nodes;
        inTextRun = false;
        noteChild(Child::Cdata);
    }
    void markup() {
        mixed = true;
        text.clear();
        noteChild(Child::Other);
    }
    // Blank text beside markup is layout, not text: a run of blanks is dropped when markup or a
    // line break follows it and the value holds no text yet, unless the value ends right there
    // (a value of blanks only). So "<v>\n  <![CDATA[x]]>\n</v>" reads as "x" and "<v>  </v>" as
    // its two blanks.
    void settleBlanks(AfterBlanks next) {
        if (!blanksPending)
            return;
        blanksPending = false;
        bool keep = true;
        if (declared != DeclaredBlanks::Undeclared) {
            keep = declared == DeclaredBlanks::Text;
        } else if (next == AfterBlanks::Markup || next == AfterBlanks::LineBreak ||
                   next == AfterBlanks::EndTag) {
            if (next == AfterBlanks::EndTag && first == Child::None)
                keep = true;
            else if (last == Child::None)
                keep = false;
            else
                keep = last == Child::Text || first == Child::Text;
        }
        if (keep)
            keepText(blanks.data(), blanks.size());
        blanks.clear();
    }
    // A line break (CR LF in what the parser reads) ends a run of text, and the next run begins
    // with its LF one byte further on; a character reference to a line feed is a run of that one
    // character, several bytes further on. position() is where in the feed the text ends; it is
    // asked only where that decides.
    template <typename Position>
    void characters(const xmlChar* data, int length, Position position) {
        const bool afterLineBreak = blanksPending && length > 0 && data[0] == '\n' &&
                                    (length > 1 || position() - length == blanksEnd + 1);
        settleBlanks(afterLineBreak ? AfterBlanks::LineBreak : AfterBlanks::Text);
        if (IsBlank(data, length)) {
            blanks.assign(Text(data), static_cast<size_t>(length));
            blanksPending = true;
            blanksEnd = position();
            return;
        }
        keepText(Text(data), static_cast<size_t>(length));
    }
};

struct StreamedDeal {
    std::optional<std::string> uri;
    std::vector<DealValueText> values;
};

namespace {

bool NameMatches(const DealValueText& value, std::string_view wanted) {
    if (value.localName == wanted)
        return true;
    if (value.prefix.empty())
        return false;
    // "prefix:local", compared in place.
    return wanted.size() == value.prefix.size() + 1 + value.localName.size() &&
           wanted.starts_with(value.prefix) && wanted[value.prefix.size()] == ':' &&
           wanted.ends_with(value.localName);
}

bool InNamespaceOf(const DealValueText& value, const StreamedDeal& deal) {
    if (!deal.uri)
        return true;
    return value.uri == deal.uri;
}

std::string ParseErrorText(xmlParserCtxtPtr context) {
    const xmlError* error = context != nullptr ? xmlCtxtGetLastError(context) : nullptr;
    std::string text = "The feed is not a well-formed XML document";
    if (error != nullptr && error->message != nullptr) {
        std::string message = error->message;
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
            message.pop_back();
        if (!message.empty())
            text += ": " + message;
    }
    return text;
}

}  // namespace

std::string FeedDeal::value(const char* name) const {
    return std::string(text(name));
}

std::string_view FeedDeal::text(const char* name) const {
    const std::string_view wanted(name);
    for (const DealValueText& value : m_deal->values) {
        if (!NameMatches(value, wanted) || !InNamespaceOf(value, *m_deal))
            continue;
        if (value.refusal != nullptr)
            throw ZorviaError(value.refusal);
        if (value.mixed || value.nodes > 1)
            throw ZorviaError(kNotSingleTextNode);
        return value.text;
    }
    return {};
}

// The entities a feed declares. The parser is never given one to expand: it gets a stand-in of
// each general entity (an internal one with no text, an external one as declared, which it never
// loads), so a reference costs it nothing and reaches the reader as a reference. The reader
// expands a reference in a value itself, from the declared entity parsed once, within the value's
// and the document's bounds. Parameter entities are the parser's, as declared.
class FeedEntities {
public:
    FeedEntities() = default;
    FeedEntities(const FeedEntities&) = delete;
    FeedEntities& operator=(const FeedEntities&) = delete;
    ~FeedEntities() {
        for (auto& [name, content] : m_content)
            xmlFreeNodeList(content);
        if (m_declared != nullptr)
            xmlFreeDoc(m_declared);
        if (m_standIns != nullptr)
            xmlFreeDoc(m_standIns);
    }

    void beginDeclarations(const xmlChar* name, const xmlChar* externalId,
                           const xmlChar* systemId) {
        if (m_declared != nullptr)
            return;
        m_declared = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
        m_standIns = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
        if (m_declared == nullptr || m_standIns == nullptr)
            throw std::bad_alloc();
        xmlCreateIntSubset(m_declared, name, externalId, systemId);
        xmlCreateIntSubset(m_standIns, name, externalId, systemId);
    }

    void declare(const xmlChar* name, int type, const xmlChar* publicId, const xmlChar* systemId,
                 const xmlChar* content) {
        if (m_declared == nullptr)
            return;
        if (xmlAddDocEntity(m_declared, name, type, publicId, systemId, content) == nullptr)
            return;  // declared before: the first declaration binds
        switch (type) {
            case XML_INTERNAL_GENERAL_ENTITY:
                xmlAddDocEntity(m_standIns, name, type, nullptr, nullptr,
                                reinterpret_cast<const xmlChar*>(""));
                break;
            case XML_EXTERNAL_GENERAL_PARSED_ENTITY:
            case XML_EXTERNAL_GENERAL_UNPARSED_ENTITY:
                xmlAddDocEntity(m_standIns, name, type, publicId, systemId, content);
                break;
            default:
                break;
        }
    }

    xmlEntityPtr standIn(const xmlChar* name) const { return xmlGetDocEntity(m_standIns, name); }

    // The parser refuses a document whose attribute names an entity that holds a "<", directly or
    // through the entities it names; the stand-ins hold nothing, so this looks at what the
    // attribute values name. Throws ZorviaError for such a value.
    void checkAttributeValue(std::string_view value) const {
        std::set<std::string> seen;
        checkNamedEntities(value, seen, 0);
    }

    bool declaresAny() const { return m_declared != nullptr; }
    xmlEntityPtr parameter(const xmlChar* name) const {
        return m_declared != nullptr ? xmlGetParameterEntity(m_declared, name) : nullptr;
    }
    // The declared internal entity of that name, or nullptr (undeclared, or external: an external
    // entity is never loaded and reads as nothing).
    const xmlEntity* internal(const xmlChar* name) const {
        if (m_declared == nullptr)
            return nullptr;
        const xmlEntity* entity = xmlGetDocEntity(m_declared, name);
        return entity != nullptr && entity->etype == XML_INTERNAL_GENERAL_ENTITY ? entity : nullptr;
    }
    // The entity's content as nodes, parsed at its first use. Throws ZorviaError when it is not
    // well-formed (the document is not then).
    const xmlNode* content(const xmlEntity& entity) {
        const std::string name = Text(entity.name);
        if (auto found = m_content.find(name); found != m_content.end())
            return found->second;
        xmlNodePtr nodes = nullptr;
        if (entity.content != nullptr && entity.content[0] != 0 &&
            xmlParseBalancedChunkMemory(m_declared, nullptr, nullptr, 0, entity.content, &nodes) !=
                0) {
            xmlFreeNodeList(nodes);
            std::string message =
                "The feed is not a well-formed XML document: entity '" + name + "' cannot be read";
            if (const xmlError* error = xmlGetLastError();
                error != nullptr && error->message != nullptr) {
                message += ": ";
                message += error->message;
                while (message.back() == '\n' || message.back() == '\r')
                    message.pop_back();
            }
            throw ZorviaError(message);
        }
        m_content.emplace(name, nodes);
        return nodes;
    }

private:
    void checkNamedEntities(std::string_view value, std::set<std::string>& seen,
                            int nesting) const {
        if (nesting > kMaxEntityDepth)
            throw ZorviaError(
                "The feed is not a well-formed XML document: entity references "
                "nested too deeply");
        for (size_t at = value.find('&'); at != std::string_view::npos;
             at = value.find('&', at + 1)) {
            const size_t end = value.find(';', at);
            if (end == std::string_view::npos || at + 1 == end || value[at + 1] == '#')
                continue;
            std::string name(value.substr(at + 1, end - at - 1));
            if (!seen.insert(name).second)
                continue;  // looked at already
            const xmlEntity* entity = internal(reinterpret_cast<const xmlChar*>(name.c_str()));
            if (entity == nullptr || entity->content == nullptr)
                continue;
            if (xmlStrchr(entity->content, '<') != nullptr)
                throw ZorviaError("The feed is not a well-formed XML document: '<' in entity '" +
                                  name + "' is not allowed in attributes values");
            checkNamedEntities(Text(entity->content), seen, nesting + 1);
        }
    }

    xmlDocPtr m_declared = nullptr;
    xmlDocPtr m_standIns = nullptr;
    std::map<std::string, xmlNodePtr> m_content;
};

// The state of one streamed read, the user data of the parser's callbacks.
struct FeedStreamState {
    xmlParserCtxtPtr parser = nullptr;
    const std::function<void(const FeedDeal&)>* onDeal = nullptr;
    FeedEntities entities;
    int depth = 0;  // elements open: 1 in the root, 2 in a deal, 3 in a value
    bool root = false;
    StreamedDeal deal;
    DealValueText* value = nullptr;  // the value element open, if any
    size_t expandedBytes = 0;        // entity text taken into values so far
    std::map<std::string, DeclaredBlanks> declaredElements;
    std::exception_ptr failure;

    void fail() {
        if (!failure)
            failure = std::current_exception();
        xmlStopParser(parser);
    }
    void hand() {
        if (failure)
            return;
        try {
            (*onDeal)(FeedDeal(&deal));
        } catch (...) {
            fail();
        }
        deal.values.clear();
    }
    // A reference in a value: the declared entity's text, read as the value's own.
    void expand(DealValueText& into, const xmlChar* name) {
        const xmlEntity* entity = entities.internal(name);
        if (entity != nullptr)
            take(into, entities.content(*entity), 1);
    }
    void take(DealValueText& into, const xmlNode* first, int nesting) {
        if (nesting > kMaxEntityDepth) {
            into.refuse("Entity references nested too deeply");
            return;
        }
        for (const xmlNode* node = first; node != nullptr && into.refusal == nullptr && !into.mixed;
             node = node->next) {
            switch (node->type) {
                case XML_TEXT_NODE:
                    if (!into.inTextRun)
                        ++into.nodes;
                    into.inTextRun = true;
                    takeText(into, node->content);
                    break;
                case XML_CDATA_SECTION_NODE:
                    ++into.nodes;
                    into.inTextRun = false;
                    takeText(into, node->content);
                    break;
                case XML_ENTITY_REF_NODE:
                    if (const xmlEntity* nested = xmlGetDocEntity(node->doc, node->name)) {
                        if (nested->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
                            if (!into.inTextRun)
                                ++into.nodes;
                            into.inTextRun = true;
                            takeText(into, nested->content);
                        } else {
                            take(into, nested->children, nesting + 1);
                        }
                    }
                    break;
                default:
                    into.mixed = true;
                    into.text.clear();
                    break;
            }
        }
    }
    void takeText(DealValueText& into, const xmlChar* content) {
        if (content == nullptr)
            return;
        const size_t length = static_cast<size_t>(xmlStrlen(content));
        if (length > kMaxValueBytes - std::min(into.bytes, kMaxValueBytes) ||
            length > kMaxExpandedBytesPerDocument - expandedBytes) {
            into.refuse(kExpansionTooLarge);
            return;
        }
        expandedBytes += length;
        into.bytes += length;
        into.text.append(Text(content), length);
    }
};

namespace {

FeedStreamState& StateOf(void* userData) {
    return *static_cast<FeedStreamState*>(userData);
}

// The value element whose own content an event at this depth belongs to, if any.
DealValueText* ValueContent(FeedStreamState& state) {
    return state.depth == 3 ? state.value : nullptr;
}

void StreamStartElement(void* userData, const xmlChar* localname, const xmlChar* prefix,
                        const xmlChar* uri, int, const xmlChar**, int attributeCount,
                        int defaultedCount, const xmlChar** attributes) {
    // No value is an attribute: they are never kept, whatever their size.
    FeedStreamState& state = StateOf(userData);
    if (state.entities.declaresAny()) {
        try {
            for (int i = 0; i < attributeCount - defaultedCount; ++i) {
                const xmlChar* begin = attributes[i * 5 + 3];
                const xmlChar* end = attributes[i * 5 + 4];
                state.entities.checkAttributeValue(
                    std::string_view(Text(begin), static_cast<size_t>(end - begin)));
            }
        } catch (...) {
            state.fail();
            return;
        }
    }
    if (state.depth == 0) {
        state.root = true;
    } else if (state.depth == 1) {
        state.deal.values.clear();
        state.deal.uri.reset();
        if (uri != nullptr)
            state.deal.uri = Text(uri);
    } else if (state.depth == 2) {
        DealValueText& value = state.deal.values.emplace_back();
        value.localName = Text(localname);
        if (prefix != nullptr)
            value.prefix = Text(prefix);
        if (uri != nullptr)
            value.uri = Text(uri);
        if (auto declared = state.declaredElements.find(value.localName);
            declared != state.declaredElements.end())
            value.declared = declared->second;
        state.value = &value;
    } else if (DealValueText* value = ValueContent(state)) {
        value->settleBlanks(AfterBlanks::Markup);
        value->markup();
    }
    ++state.depth;
}

void StreamEndElement(void* userData, const xmlChar*, const xmlChar*, const xmlChar*) {
    FeedStreamState& state = StateOf(userData);
    if (DealValueText* value = ValueContent(state)) {
        value->settleBlanks(AfterBlanks::EndTag);
        state.value = nullptr;
    }
    --state.depth;
    if (state.depth == 1)
        state.hand();
}

// Under the root and in a deal beside its values, text is never read and not kept. Within a
// value, text is kept up to kMaxValueBytes; past that nothing more of it is kept, so a value of
// any size costs at most the bound.
void StreamCharacters(void* userData, const xmlChar* text, int length) {
    FeedStreamState& state = StateOf(userData);
    if (DealValueText* value = ValueContent(state))
        value->characters(text, length, [&] { return xmlByteConsumed(state.parser); });
    else if (state.depth > 3 && state.value != nullptr)
        state.value->bytes += static_cast<size_t>(length);
}

// The parser's ignorable white space, which it never finds without a tree of its own.
void StreamBlanks(void* userData, const xmlChar* text, int length) {
    StreamCharacters(userData, text, length);
}

void StreamCdataBlock(void* userData, const xmlChar* text, int length) {
    FeedStreamState& state = StateOf(userData);
    if (DealValueText* value = ValueContent(state)) {
        value->settleBlanks(AfterBlanks::Markup);
        value->keepCdata(Text(text), static_cast<size_t>(length));
    } else if (state.depth > 3 && state.value != nullptr) {
        state.value->bytes += static_cast<size_t>(length);
    }
}

// Inside a value, a comment or processing instruction makes the value unreadable by being
// there; what it says is never read. Elsewhere they are nothing of the feed.
void StreamComment(void* userData, const xmlChar*) {
    if (DealValueText* value = ValueContent(StateOf(userData))) {
        value->settleBlanks(AfterBlanks::Markup);
        value->markup();
    }
}

void StreamProcessingInstruction(void* userData, const xmlChar*, const xmlChar*) {
    StreamComment(userData, nullptr);
}

void StreamReference(void* userData, const xmlChar* name) {
    FeedStreamState& state = StateOf(userData);
    DealValueText* value = ValueContent(state);
    if (value == nullptr)
        return;  // a deal's values are its elements; a reference beside them is none
    value->settleBlanks(AfterBlanks::Reference);
    value->noteChild(DealValueText::Child::Reference);
    if (value->refusal != nullptr || value->mixed)
        return;
    try {
        state.expand(*value, name);
    } catch (...) {
        state.fail();
    }
}

void StreamInternalSubset(void* userData, const xmlChar* name, const xmlChar* externalId,
                          const xmlChar* systemId) {
    FeedStreamState& state = StateOf(userData);
    try {
        state.entities.beginDeclarations(name, externalId, systemId);
    } catch (...) {
        state.fail();
    }
}

void StreamEntityDeclaration(void* userData, const xmlChar* name, int type, const xmlChar* publicId,
                             const xmlChar* systemId, xmlChar* content) {
    StateOf(userData).entities.declare(name, type, publicId, systemId, content);
}

void StreamUnparsedEntityDeclaration(void* userData, const xmlChar* name, const xmlChar* publicId,
                                     const xmlChar* systemId, const xmlChar* notationName) {
    StateOf(userData).entities.declare(name, XML_EXTERNAL_GENERAL_UNPARSED_ENTITY, publicId,
                                       systemId, notationName);
}

void StreamElementDeclaration(void* userData, const xmlChar* name, int type, xmlElementContentPtr) {
    if (xmlStrchr(name, ':') != nullptr)
        return;  // looked up by local name only, as the blank text of a prefixed element never is
    StateOf(userData).declaredElements.emplace(Text(name), type == XML_ELEMENT_TYPE_ELEMENT
                                                               ? DeclaredBlanks::Layout
                                                               : DeclaredBlanks::Text);
}

xmlEntityPtr StreamGetEntity(void* userData, const xmlChar* name) {
    return StateOf(userData).entities.standIn(name);
}

xmlEntityPtr StreamGetParameterEntity(void* userData, const xmlChar* name) {
    return StateOf(userData).entities.parameter(name);
}

// The document the parser makes of the feed holds nothing but what it needs of its own: the
// elements are never added to it. With it, the parser keeps no second document of entity
// declarations that it would leave behind when it stops early.
void StreamStartDocument(void* userData) {
    xmlSAX2StartDocument(StateOf(userData).parser);
}

xmlSAXHandler FeedSaxHandler() {
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startDocument = StreamStartDocument;
    sax.internalSubset = StreamInternalSubset;
    sax.entityDecl = StreamEntityDeclaration;
    sax.unparsedEntityDecl = StreamUnparsedEntityDeclaration;
    sax.elementDecl = StreamElementDeclaration;
    sax.getEntity = StreamGetEntity;
    sax.getParameterEntity = StreamGetParameterEntity;
    sax.startElementNs = StreamStartElement;
    sax.endElementNs = StreamEndElement;
    sax.characters = StreamCharacters;
    // Blank text is the reader's to judge (DealValueText::settleBlanks): the parser hands it
    // over as text. A handler of its own (the parser compares the two) has the parser say where
    // a run of blanks ends when it hands it over.
    sax.ignorableWhitespace = StreamBlanks;
    sax.cdataBlock = StreamCdataBlock;
    sax.comment = StreamComment;
    sax.processingInstruction = StreamProcessingInstruction;
    sax.reference = StreamReference;
    return sax;
}

}  // namespace

// The body is taken, not borrowed: a feed of many megabytes is freed the moment it is read.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
bool ReadFeedStream(std::string body, const std::function<void(const FeedDeal&)>& onDeal) {
    return ReadFeedStream(WholeBody(body), onDeal);
}

FeedPieces WholeBody(std::string_view body) {
    return [body, given = false]() mutable -> std::string_view {
        if (given)
            return {};
        given = true;
        return body;
    };
}

bool ReadFeedStream(const FeedPieces& pieces, const std::function<void(const FeedDeal&)>& onDeal) {
    BodyReader reader(pieces);
    if (reader.empty())
        return false;

    ExternalLoaderRefusal refusal;
    LibxmlMessagesSilenced quiet;
    FeedStreamState state;
    state.onDeal = &onDeal;
    xmlSAXHandler sax = FeedSaxHandler();
    // A parser context for the handler and the state, given nothing yet; it reads the body
    // through the reader, a piece at a time.
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&sax, &state, nullptr, 0, nullptr);
    if (context == nullptr)
        throw ZorviaError("Out of memory while reading the feed");
    state.parser = context;
    xmlDocPtr doc =
        xmlCtxtReadIO(context, BodyReader::Read, nullptr, &reader, nullptr, nullptr, kParseOptions);
    const bool wellFormed = doc != nullptr;
    std::string message;
    if (!wellFormed && !state.failure)
        message = ParseErrorText(context);
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(context);
    if (state.failure)
        std::rethrow_exception(state.failure);
    if (!wellFormed)
        throw ZorviaError(message);
    return state.root;
}
