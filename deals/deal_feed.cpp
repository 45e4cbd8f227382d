#include "deals/deal_feed.h"

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <exception>
#include <unordered_set>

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
// parser reads it a piece at a time through this reader, so neither a prepared copy of the body
// nor the parser's own copy of it is ever held: a huge feed costs its bytes once.
class BodyReader {
public:
    explicit BodyReader(std::string_view body) : m_body(body.substr(0, body.find('\0'))) {}

    bool empty() const { return m_body.empty(); }

    static int Read(void* context, char* buffer, int length) {
        auto* reader = static_cast<BodyReader*>(context);
        int written = 0;
        while (written < length) {
            if (reader->m_lineFeedDue) {
                buffer[written++] = '\n';
                reader->m_lineFeedDue = false;
                continue;
            }
            if (reader->m_at >= reader->m_body.size())
                break;
            const char c = reader->m_body[reader->m_at++];
            if (c == '\r' || c == '\n') {
                if (c == '\r' && reader->m_at < reader->m_body.size() &&
                    reader->m_body[reader->m_at] == '\n')
                    ++reader->m_at;
                buffer[written++] = '\r';
                reader->m_lineFeedDue = true;
            } else {
                buffer[written++] = c;
            }
        }
        return written;
    }

private:
    std::string_view m_body;
    size_t m_at = 0;
    bool m_lineFeedDue = false;
};

// libxml2 joins a CDATA section to a CDATA section right before it, so "<![CDATA[a]]><![CDATA[b]]>"
// would read as one section. The joins are noted (StreamCdataBlock) so that such a value still
// counts as several sections.
struct ParseNotes {
    std::unordered_set<const xmlNode*> joinedCdata;
    // Text the document's entities have produced so far, over every value read from it.
    mutable size_t expandedBytes = 0;
};

// Blank text between elements is dropped by the parser; no option that loads, substitutes or
// validates anything is ever given (no NOENT, DTDLOAD, DTDATTR, DTDVALID, XINCLUDE): entity
// references stay references in the tree, and their text is bounded where it is read.
// HUGE lifts the parser's own limits on one text (10 MB): past those the whole document would
// fail, and every deal with it. The reader bounds each value itself instead (kMaxValueBytes),
// refusing only the deal that holds the overlong value, and the reply limit bounds the rest.
// HUGE also lifts libxml2's guard against entity amplification (an attribute naming nested
// entities is expanded in full to be checked), so a document that declares an entity of its own
// is read without it, under the parser's usual limits (StreamEntityDeclaration); without a
// declared entity nothing in a document can expand.
constexpr int kParseOptions =
    XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE;

// A value is one text; anything that would expand to more than this is not a deal value.
constexpr size_t kMaxValueBytes = 8u << 20;
// Marks (in the element's _private) a value element whose text passed kMaxValueBytes; the text
// past the bound was never kept, and the value reads as an error.
char g_overlongValue;
// libxml2 only limits how much entity text the parser itself builds; a reference that is left
// in the tree costs nothing there and is expanded by every read. Without a limit for the whole
// document, a few hundred kilobytes of references to one large entity, spread over many values
// each below the value limit, would expand to gigabytes that the deal tiles then keep.
constexpr size_t kMaxExpandedBytesPerDocument = 64u << 20;
constexpr int kMaxEntityDepth = 40;

const char kNotSingleTextNode[] = "Element does not contain a single text node";

bool SameName(const xmlChar* a, const char* b) {
    return xmlStrEqual(a, reinterpret_cast<const xmlChar*>(b)) != 0;
}

bool NameMatches(const xmlNode* child, const char* wanted) {
    if (SameName(child->name, wanted))
        return true;  // the local name
    if (child->ns == nullptr || child->ns->prefix == nullptr)
        return false;
    std::string qualified = reinterpret_cast<const char*>(child->ns->prefix);
    qualified += ':';
    qualified += reinterpret_cast<const char*>(child->name);
    return qualified == wanted;
}

bool InNamespaceOf(const xmlNode* child, const xmlNode* deal) {
    if (deal->ns == nullptr || deal->ns->href == nullptr)
        return true;
    return child->ns != nullptr && xmlStrEqual(child->ns->href, deal->ns->href);
}

// Gathers an element's content as the text it reads as. Entity references are resolved: their
// text joins the text around them, so "a&e;b" is one text node, as is a character reference.
// A CDATA section is a section of its own; anything else (an element, a comment, a processing
// instruction) makes the value unreadable.
class TextCollector {
public:
    explicit TextCollector(const ParseNotes& notes) : m_notes(notes) {}

    void collect(const xmlNode* first, int depth) {
        if (depth > kMaxEntityDepth)
            throw ZorviaError("Entity references nested too deeply");
        for (const xmlNode* node = first; node != nullptr; node = node->next) {
            switch (node->type) {
                case XML_TEXT_NODE:
                    if (!m_inTextRun)
                        ++m_nodes;
                    m_inTextRun = true;
                    append(node->content, depth > 0);
                    break;
                case XML_CDATA_SECTION_NODE:
                    m_nodes += m_notes.joinedCdata.count(node) != 0 ? 2 : 1;
                    m_inTextRun = false;
                    append(node->content, depth > 0);
                    break;
                case XML_ENTITY_REF_NODE:
                    expandEntity(node, depth);
                    break;
                default:
                    throw ZorviaError(kNotSingleTextNode);
            }
        }
    }

    std::string result() const {
        if (m_nodes > 1)
            throw ZorviaError(kNotSingleTextNode);
        return m_text;
    }

private:
    void append(const xmlChar* content, bool fromEntity) {
        if (content == nullptr)
            return;
        const size_t length = static_cast<size_t>(xmlStrlen(content));
        if (m_text.size() + length > kMaxValueBytes)
            throw ZorviaError("Entity expansion too large");
        if (fromEntity) {
            if (length > kMaxExpandedBytesPerDocument - m_notes.expandedBytes)
                throw ZorviaError("Entity expansion too large");
            m_notes.expandedBytes += length;
        }
        m_text.append(reinterpret_cast<const char*>(content), length);
    }

    void expandEntity(const xmlNode* reference, int depth) {
        const xmlEntity* entity = xmlGetDocEntity(reference->doc, reference->name);
        if (entity == nullptr)
            return;
        if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
            if (!m_inTextRun)
                ++m_nodes;
            m_inTextRun = true;
            append(entity->content, true);
            return;
        }
        // An external entity is never loaded, so it has no content and reads as nothing.
        collect(entity->children, depth + 1);
    }

    const ParseNotes& m_notes;
    std::string m_text;
    int m_nodes = 0;
    bool m_inTextRun = false;
};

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
    const auto* deal = static_cast<const xmlNode*>(m_node);
    if (deal == nullptr || deal->type != XML_ELEMENT_NODE)
        return {};
    for (const xmlNode* child = deal->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (!NameMatches(child, name) || !InNamespaceOf(child, deal))
            continue;
        if (child->_private == &g_overlongValue)
            throw ZorviaError("Value too large");
        TextCollector collector(*static_cast<const ParseNotes*>(m_notes));
        collector.collect(child->children, 0);
        return collector.result();
    }
    return {};
}

// The state of one streamed read, reached from the parser's callbacks through the context's
// _private. Entity text is parsed by libxml2 in contexts of its own that share these callbacks
// (and _private); only the document's own context, `parser`, hands out deals.
struct FeedStreamState {
    xmlParserCtxtPtr parser = nullptr;
    const std::function<void(const FeedDeal&)>* onDeal = nullptr;
    ParseNotes notes;
    bool root = false;
    std::exception_ptr failure;
    // Text bytes kept so far in the value element being read (the deal's child now open).
    size_t valueBytes = 0;

    void hand(const xmlNode* node) {
        if (failure)
            return;
        try {
            (*onDeal)(FeedDeal(node, &notes));
        } catch (...) {
            failure = std::current_exception();
            xmlStopParser(parser);
        }
    }
    // A deal is freed once handed out; the CDATA sections noted in it go with it, so that a node
    // allocated later at the same address is not taken for a joined one.
    void forgetNotesOf(const xmlNode* node) {
        if (notes.joinedCdata.empty())
            return;
        for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
            notes.joinedCdata.erase(child);
            if (child->type == XML_ELEMENT_NODE)
                forgetNotesOf(child);
        }
    }
};

namespace {

FeedStreamState* StreamOf(void* context) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    return parser != nullptr ? static_cast<FeedStreamState*>(parser->_private) : nullptr;
}

// The stream's state when the callback is for a node right under the root of the document.
FeedStreamState* AtRootLevel(void* context) {
    FeedStreamState* state = StreamOf(context);
    if (state == nullptr || state->parser != context || state->parser->nodeNr != 1)
        return nullptr;
    return state;
}

void StreamStartElement(void* context, const xmlChar* localname, const xmlChar* prefix,
                        const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                        int attributeCount, int defaultedCount, const xmlChar** attributes) {
    if (FeedStreamState* state = StreamOf(context); state != nullptr && state->parser == context) {
        if (state->parser->nodeNr == 0)
            state->root = true;
        else if (state->parser->nodeNr == 2)
            state->valueBytes = 0;  // a value element of a deal begins
    }
    // No value is an attribute: they are never kept, whatever their size.
    (void)attributeCount;
    (void)defaultedCount;
    (void)attributes;
    xmlSAX2StartElementNs(context, localname, prefix, uri, namespaceCount, namespaces, 0, 0,
                          nullptr);
}

void StreamEndElement(void* context, const xmlChar* localname, const xmlChar* prefix,
                      const xmlChar* uri) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    xmlNodePtr ended = parser->node;
    xmlSAX2EndElementNs(context, localname, prefix, uri);
    FeedStreamState* state = StreamOf(context);
    if (state == nullptr || state->parser != context)
        return;
    if (parser->nodeNr != 1 || ended == nullptr || ended->parent != parser->node)
        return;
    state->hand(ended);
    state->forgetNotesOf(ended);
    xmlUnlinkNode(ended);
    xmlFreeNode(ended);
}

// Whether text of this length, arriving now, is kept. A deal's values are its child elements:
// text beside them is never read and not kept. Within a value element, text is kept up to
// kMaxValueBytes; past that the element is marked overlong and nothing more of it is kept, so a
// value of any size costs at most the bound.
bool KeepsText(void* context, size_t length) {
    FeedStreamState* state = StreamOf(context);
    if (state == nullptr || state->parser != context)
        return true;  // an entity's own text, bounded by its declaration and where it is read
    const xmlParserCtxtPtr parser = state->parser;
    if (parser->nodeNr <= 2)
        return false;  // under the root, or in a deal beside its values
    xmlNodePtr value = parser->nodeTab[2];
    if (value->_private == &g_overlongValue)
        return false;
    if (length > kMaxValueBytes - state->valueBytes) {
        value->_private = &g_overlongValue;
        return false;
    }
    state->valueBytes += length;
    return true;
}

// Under the root only elements are deals: any other node there (text, a comment, a processing
// instruction, a reference) has no values, so it would never make a tile, and it is not stored.
void StreamCharacters(void* context, const xmlChar* text, int length) {
    if (!KeepsText(context, static_cast<size_t>(length)))
        return;
    xmlSAX2Characters(context, text, length);
}

bool OutsideAnyElement(void* context) {
    FeedStreamState* state = StreamOf(context);
    return state != nullptr && state->parser == context && state->parser->nodeNr == 0;
}

// Inside a value, a comment or processing instruction makes the value unreadable by being
// there; what it says is never read, so it is kept empty.
void StreamComment(void* context, const xmlChar* /*value*/) {
    if (AtRootLevel(context) != nullptr || OutsideAnyElement(context))
        return;  // beside the deals, or before or after the root: nothing of the feed
    xmlSAX2Comment(context, reinterpret_cast<const xmlChar*>(""));
}

void StreamProcessingInstruction(void* context, const xmlChar* target, const xmlChar* /*data*/) {
    if (AtRootLevel(context) != nullptr || OutsideAnyElement(context))
        return;
    xmlSAX2ProcessingInstruction(context, target, nullptr);
}

void StreamReference(void* context, const xmlChar* name) {
    if (AtRootLevel(context) != nullptr)
        return;
    xmlSAX2Reference(context, name);
}

// An entity declared by the document: from here on the parser's own limits hold again,
// entity amplification checks included (see kParseOptions).
void StreamEntityDeclaration(void* context, const xmlChar* name, int type, const xmlChar* publicId,
                             const xmlChar* systemId, xmlChar* content) {
    static_cast<xmlParserCtxtPtr>(context)->options &= ~XML_PARSE_HUGE;
    xmlSAX2EntityDecl(context, name, type, publicId, systemId, content);
}

void StreamCdataBlock(void* context, const xmlChar* value, int length) {
    if (!KeepsText(context, static_cast<size_t>(length)))
        return;
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    FeedStreamState* state = StreamOf(context);
    if (state != nullptr && parser->node != nullptr) {
        const xmlNode* last = xmlGetLastChild(parser->node);
        if (last != nullptr && last->type == XML_CDATA_SECTION_NODE)
            state->notes.joinedCdata.insert(last);
    }
    xmlSAX2CDataBlock(context, value, length);
}

}  // namespace

// The body is taken, not borrowed: a feed of many megabytes is freed the moment it is read.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
bool ReadFeedStream(std::string body, const std::function<void(const FeedDeal&)>& onDeal) {
    BodyReader reader(body);
    if (reader.empty())
        return false;

    ExternalLoaderRefusal refusal;
    LibxmlMessagesSilenced quiet;
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (context == nullptr || context->sax == nullptr) {
        xmlFreeParserCtxt(context);
        throw ZorviaError("Out of memory while reading the feed");
    }
    FeedStreamState state;
    state.parser = context;
    state.onDeal = &onDeal;
    context->_private = &state;
    xmlSAXHandler* sax = context->sax;
    sax->startElementNs = StreamStartElement;
    sax->endElementNs = StreamEndElement;
    sax->characters = StreamCharacters;
    sax->comment = StreamComment;
    sax->processingInstruction = StreamProcessingInstruction;
    sax->reference = StreamReference;
    sax->cdataBlock = StreamCdataBlock;
    sax->entityDecl = StreamEntityDeclaration;
    xmlDocPtr doc =
        xmlCtxtReadIO(context, BodyReader::Read, nullptr, &reader, nullptr, nullptr, kParseOptions);
    std::string message;
    if (doc == nullptr && !state.failure)
        message = ParseErrorText(context);
    if (doc != nullptr)
        xmlFreeDoc(doc);
    xmlFreeParserCtxt(context);
    if (state.failure)
        std::rethrow_exception(state.failure);
    if (doc == nullptr)
        throw ZorviaError(message);
    return state.root;
}
