#include "deals/feed_sax_reader.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cstring>
#include <exception>
#include <map>
#include <string>

#include "deals/entity_expansion.h"
#include "deals/feed_body_reader.h"
#include "deals/feed_entities.h"
#include "deals/feed_limits.h"
#include "deals/feed_value_text.h"
#include "deals/libxml_guards.h"
#include "services/errors.h"

namespace {

// Only entities, elements and text of the document are ever read; nothing external is loaded
// (no NOENT, DTDLOAD, DTDATTR, DTDVALID, XINCLUDE). HUGE lifts the parser's own limits on one
// text (10 MB): past those the whole document would fail, and every deal with it. The reader
// bounds each value itself instead (kMaxValueBytes), refusing only the deal that holds the
// overlong value, the reply limit bounds the rest, and kMaxDeclarationBytes and
// kMaxDeclaredEntityBytes bound what the parser would otherwise hold of the declarations. HUGE
// also lifts the parser's guard against entity amplification; the reader never lets the parser
// expand an entity (see FeedEntities) and charges every expansion itself (EntityExpansion).
constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE;

// How many parser events pass between two looks at the stop request: a few microseconds' work.
constexpr size_t kEventsBetweenStopChecks = 1024;

const char* Text(const xmlChar* text) {
    return reinterpret_cast<const char*>(text);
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

// The state of one streamed read, the user data of the parser's callbacks.
struct FeedStreamState {
    FeedStreamState(FeedBodyReader& reader, const std::function<void(const FeedDeal&)>& deals,
                    const FeedReading& reading)
        : body(reader),
          onDeal(deals),
          stop(reading.stop),
          cost(reading.cost != nullptr ? *reading.cost : ownCost),
          expansion(entities, cost, stop) {
        deal.values.reserve(kDealValueCount);
    }

    FeedBodyReader& body;
    const std::function<void(const FeedDeal&)>& onDeal;
    std::stop_token stop;
    FeedReadingCost ownCost;
    FeedReadingCost& cost;
    xmlParserCtxtPtr parser = nullptr;
    FeedEntities entities;
    EntityExpansion expansion;
    int depth = 0;  // elements open: 1 in the root, 2 in a deal, 3 in a value
    bool root = false;
    StreamedDeal deal;
    DealValueText* value = nullptr;  // the value element open, if any
    std::map<std::string, DeclaredBlanks> declaredElements;
    // Between the start of the document type's declarations and their end: how far into the
    // body the last one ended.
    bool inDeclarations = false;
    size_t declarationEnd = 0;
    bool sealed = false;
    size_t parameterBytes = 0;  // what parameter entities added to the declarations
    std::exception_ptr failure;

    void fail() {
        if (!failure)
            failure = std::current_exception();
        xmlStopParser(parser);
    }
    // Counts an event; false once the reading has failed or was asked to stop.
    bool step() {
        if (failure)
            return false;
        if (++cost.steps % kEventsBetweenStopChecks == 0 && stop.stop_requested()) {
            try {
                throw FeedReadingStopped();
            } catch (...) {
                fail();
            }
            return false;
        }
        return true;
    }
    void declared() { declarationEnd = body.given(); }
    void endDeclarations() {
        inDeclarations = false;
        if (sealed || !entities.declaresAny())
            return;
        sealed = true;
        entities.seal(cost);
    }
    // The parser reads the body through this: the stop request and the bound of one declaration
    // are looked at for every few kilobytes, also where no event comes for long.
    int read(char* buffer, int length) {
        if (length <= 0)
            return 0;
        try {
            if (failure)
                return -1;
            if (stop.stop_requested())
                throw FeedReadingStopped();
            if (inDeclarations && body.given() - declarationEnd > kMaxDeclarationBytes)
                throw ZorviaError(
                    "The feed is not a well-formed XML document: a declaration longer than a "
                    "feed may hold");
            return static_cast<int>(body.read(buffer, static_cast<size_t>(length)));
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
            return -1;
        }
    }
    void judge(std::string_view name) {
        try {
            if (const int entity = entities.internal(name); entity >= 0)
                entities.content(entity, cost, stop);
        } catch (...) {
            fail();
        }
    }
    // A parameter entity, for the parser to read in place of its reference: each use is charged
    // what it adds to the declarations, so that a few bytes of references cannot have the parser
    // read declarations without end.
    xmlEntityPtr parameterEntity(const xmlChar* name) {
        xmlEntityPtr entity = entities.parameter(name);
        if (entity == nullptr || failure)
            return entity;
        const size_t bytes =
            (entity->content != nullptr ? static_cast<size_t>(xmlStrlen(entity->content)) : 0) +
            kReferenceCharge;
        if (bytes > kMaxDeclarationBytes - parameterBytes ||
            bytes > kMaxExpandedBytesPerDocument - cost.expansionCharged) {
            try {
                throw ZorviaError(
                    "The feed is not a well-formed XML document: its parameter entities expand "
                    "to more than a feed may hold");
            } catch (...) {
                fail();
            }
            return nullptr;
        }
        parameterBytes += bytes;
        cost.expansionCharged += bytes;
        return entity;
    }
    void hand() {
        if (failure)
            return;
        try {
            onDeal(FeedDeal(&deal));
        } catch (...) {
            fail();
        }
        deal.clear();
    }
};

namespace {

FeedStreamState& StateOf(void* userData) {
    return *static_cast<FeedStreamState*>(userData);
}

int ReadBody(void* context, char* buffer, int length) {
    return StateOf(context).read(buffer, length);
}

// The value element whose own content an event at this depth belongs to, if any.
DealValueText* ValueContent(FeedStreamState& state) {
    return state.depth == 3 ? state.value : nullptr;
}

void StreamStartElement(void* userData, const xmlChar* localname, const xmlChar* prefix,
                        const xmlChar* uri, int, const xmlChar**, int attributeCount,
                        int defaultedCount, const xmlChar** attributes) {
    FeedStreamState& state = StateOf(userData);
    if (!state.step())
        return;
    // No value is an attribute: they are never kept, whatever their size.
    try {
        if (state.depth == 0)
            state.endDeclarations();
        if (state.entities.declaresAny()) {
            for (int i = 0; i < attributeCount - defaultedCount; ++i) {
                const xmlChar* begin = attributes[i * 5 + 3];
                const xmlChar* end = attributes[i * 5 + 4];
                state.entities.checkAttributeValue(
                    std::string_view(Text(begin), static_cast<size_t>(end - begin)), state.cost);
            }
        }
    } catch (...) {
        state.fail();
        return;
    }
    if (state.depth == 0) {
        state.root = true;
    } else if (state.depth == 1) {
        state.deal.clear();
        if (uri != nullptr)
            state.deal.uri = Text(uri);
    } else if (state.depth == 2) {
        // Only the values a tile reads are kept; any other child is passed over, all it holds
        // with it.
        state.value = state.deal.start(localname, prefix, uri);
        if (state.value != nullptr && !state.declaredElements.empty()) {
            if (auto declared = state.declaredElements.find(state.value->localName);
                declared != state.declaredElements.end())
                state.value->declared = declared->second;
        }
    } else if (DealValueText* value = ValueContent(state)) {
        value->settleBlanks(AfterBlanks::Markup);
        value->markup();
    }
    ++state.depth;
}

void StreamEndElement(void* userData, const xmlChar*, const xmlChar*, const xmlChar*) {
    FeedStreamState& state = StateOf(userData);
    if (!state.step())
        return;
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
    if (!state.step())
        return;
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
    if (!state.step())
        return;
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
    FeedStreamState& state = StateOf(userData);
    if (!state.step())
        return;
    if (state.inDeclarations)
        state.declared();
    if (DealValueText* value = ValueContent(state)) {
        value->settleBlanks(AfterBlanks::Markup);
        value->markup();
    }
}

void StreamProcessingInstruction(void* userData, const xmlChar*, const xmlChar*) {
    StreamComment(userData, nullptr);
}

void StreamReference(void* userData, const xmlChar* name) {
    FeedStreamState& state = StateOf(userData);
    if (!state.step())
        return;
    DealValueText* value = ValueContent(state);
    if (value == nullptr) {
        // A deal's values are its elements; a reference beside them is none. One in a child the
        // deal passes over is not expanded, but what it names must be an entity that can be read,
        // as in a value: that is judged once per entity.
        if (state.depth == 3)
            state.judge(Text(name));
        return;
    }
    value->settleBlanks(AfterBlanks::Reference);
    value->noteChild(DealValueText::Child::Reference);
    if (value->refusal != nullptr || value->mixed)
        return;
    try {
        state.expansion.expand(*value, Text(name));
    } catch (...) {
        state.fail();
    }
}

void StreamInternalSubset(void* userData, const xmlChar* name, const xmlChar* externalId,
                          const xmlChar* systemId) {
    FeedStreamState& state = StateOf(userData);
    if (!state.step())
        return;
    try {
        state.entities.beginDeclarations(name, externalId, systemId);
        state.inDeclarations = true;
        state.declared();
    } catch (...) {
        state.fail();
    }
}

// After the internal subset, where an external one would be read (never, here).
void StreamExternalSubset(void* userData, const xmlChar*, const xmlChar*, const xmlChar*) {
    FeedStreamState& state = StateOf(userData);
    if (!state.step())
        return;
    try {
        state.endDeclarations();
    } catch (...) {
        state.fail();
    }
}

void StreamEntityDeclaration(void* userData, const xmlChar* name, int type, const xmlChar* publicId,
                             const xmlChar* systemId, xmlChar* content) {
    FeedStreamState& state = StateOf(userData);
    if (!state.step())
        return;
    state.declared();
    try {
        state.entities.declare(name, type, publicId, systemId, content);
    } catch (...) {
        state.fail();
    }
}

void StreamUnparsedEntityDeclaration(void* userData, const xmlChar* name, const xmlChar* publicId,
                                     const xmlChar* systemId, const xmlChar* notationName) {
    FeedStreamState& state = StateOf(userData);
    if (!state.step())
        return;
    state.declared();
    try {
        state.entities.declare(name, XML_EXTERNAL_GENERAL_UNPARSED_ENTITY, publicId, systemId,
                               notationName);
    } catch (...) {
        state.fail();
    }
}

void StreamElementDeclaration(void* userData, const xmlChar* name, int type, xmlElementContentPtr) {
    FeedStreamState& state = StateOf(userData);
    if (!state.step())
        return;
    state.declared();
    if (xmlStrchr(name, ':') != nullptr)
        return;  // looked up by local name only, as the blank text of a prefixed element never is
    state.declaredElements.emplace(Text(name), type == XML_ELEMENT_TYPE_ELEMENT
                                                   ? DeclaredBlanks::Layout
                                                   : DeclaredBlanks::Text);
}

// Attribute and notation declarations say nothing the reader needs; they only mark how far the
// declarations have come.
void StreamAttributeDeclaration(void* userData, const xmlChar*, const xmlChar*, int, int,
                                const xmlChar*, xmlEnumerationPtr values) {
    xmlFreeEnumeration(values);
    FeedStreamState& state = StateOf(userData);
    if (state.step())
        state.declared();
}

void StreamNotationDeclaration(void* userData, const xmlChar*, const xmlChar*, const xmlChar*) {
    FeedStreamState& state = StateOf(userData);
    if (state.step())
        state.declared();
}

xmlEntityPtr StreamGetEntity(void* userData, const xmlChar* name) {
    return StateOf(userData).entities.standIn(name);
}

xmlEntityPtr StreamGetParameterEntity(void* userData, const xmlChar* name) {
    return StateOf(userData).parameterEntity(name);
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
    sax.externalSubset = StreamExternalSubset;
    sax.entityDecl = StreamEntityDeclaration;
    sax.unparsedEntityDecl = StreamUnparsedEntityDeclaration;
    sax.elementDecl = StreamElementDeclaration;
    sax.attributeDecl = StreamAttributeDeclaration;
    sax.notationDecl = StreamNotationDeclaration;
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

bool ReadFeedEvents(const FeedPieces& pieces, const std::function<void(const FeedDeal&)>& onDeal,
                    const FeedReading& reading) {
    if (reading.stop.stop_requested())
        throw FeedReadingStopped();
    FeedBodyReader body(pieces);
    if (body.empty())
        return false;

    ExternalLoaderRefusal refusal;
    LibxmlMessagesSilenced quiet;
    FeedStreamState state(body, onDeal, reading);
    xmlSAXHandler sax = FeedSaxHandler();
    // A parser context for the handler and the state, given nothing yet; it reads the body
    // through the state, a piece at a time.
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&sax, &state, nullptr, 0, nullptr);
    if (context == nullptr)
        throw ZorviaError("Out of memory while reading the feed");
    state.parser = context;
    xmlDocPtr doc =
        xmlCtxtReadIO(context, ReadBody, nullptr, &state, nullptr, nullptr, kParseOptions);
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
