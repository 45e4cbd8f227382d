#include "deals/feed_entities.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "deals/deal_feed.h"
#include "deals/feed_limits.h"
#include "services/errors.h"

namespace {

const char* Text(const xmlChar* text) {
    return reinterpret_cast<const char*>(text);
}

const xmlChar* XmlText(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

// Far beyond any depth that is refused, so that heights stay small numbers.
constexpr int kHeightCap = kMaxEntityDepth + 2;

size_t SaturatingAdd(size_t a, size_t b) {
    return a > SIZE_MAX - b ? SIZE_MAX : a + b;
}

size_t SaturatingTimes(size_t a, size_t b) {
    return b != 0 && a > SIZE_MAX / b ? SIZE_MAX : a * b;
}

std::string Unreadable(const std::string& name, const std::string& why) {
    return "The feed is not a well-formed XML document: entity '" + name +
           "' cannot be read: " + why;
}

// Calls found(name) for each entity reference in text as an attribute value reads it: from
// each "&" to the next ";", character references left out. The next ";" is looked for again only
// once it has been passed, so a run of "&" without one costs one pass.
template <typename Found>
void EachNamedEntity(std::string_view text, Found found) {
    size_t semicolon = 0;
    bool searched = false;
    for (size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
        if (!searched || (semicolon != std::string_view::npos && semicolon < at)) {
            semicolon = text.find(';', at);
            searched = true;
        }
        if (semicolon == std::string_view::npos)
            return;
        if (at + 1 == semicolon || text[at + 1] == '#')
            continue;
        found(text.substr(at + 1, semicolon - at - 1));
    }
}

// How many parser events pass between two looks at the stop request.
constexpr size_t kEventsBetweenStopChecks = 1024;

// What reading an entity's content gathers, as the parser's events come. The handler is its
// first member: the parser is given no user data, so it hands each callback its own context,
// whose handler leads back here, and the reading can stop the parser when it is asked to.
struct ContentReading {
    xmlSAXHandler sax;
    const FeedEntities* entities;
    EntityContent* content;
    FeedReadingCost* cost;
    const std::stop_token* stop;
    bool stopped = false;
    // The parser hands out names from its dictionary: the same name, the same pointer.
    const xmlChar* lastName = nullptr;
    std::uint32_t lastEntity = EntityPiece::kNoEntity;

    // Counts an event; false once the reading was asked to stop.
    bool step(xmlParserCtxtPtr parser) {
        if (!stopped && ++cost->steps % kEventsBetweenStopChecks == 0 && stop->stop_requested()) {
            stopped = true;
            xmlStopParser(parser);
        }
        return !stopped;
    }
    void text(const xmlChar* data, int length, EntityPiece::Kind kind) {
        const auto begin = static_cast<std::uint32_t>(content->text.size());
        const auto size = static_cast<std::uint32_t>(length);
        content->text.append(Text(data), static_cast<size_t>(length));
        if (kind == EntityPiece::Kind::Text && !content->pieces.empty() &&
            content->pieces.back().kind == EntityPiece::Kind::Text) {
            content->pieces.back().size += size;
            return;
        }
        content->pieces.push_back({kind, begin, size});
    }
    void markup() {
        if (content->pieces.empty() || content->pieces.back().kind != EntityPiece::Kind::Markup)
            content->pieces.push_back({EntityPiece::Kind::Markup, 0, 0});
    }
    void reference(const xmlChar* name) {
        if (name != lastName) {
            const int named = entities->internal(Text(name));
            lastName = name;
            lastEntity = named < 0 ? EntityPiece::kNoEntity : static_cast<std::uint32_t>(named);
        }
        if (!content->pieces.empty()) {
            EntityPiece& last = content->pieces.back();
            if (last.kind == EntityPiece::Kind::Reference && last.at == lastEntity &&
                last.size < UINT32_MAX) {
                ++last.size;
                return;
            }
        }
        content->pieces.push_back({EntityPiece::Kind::Reference, lastEntity, 1});
    }
};
static_assert(std::is_standard_layout_v<ContentReading>, "reached from its handler");

xmlParserCtxtPtr ParserOf(void* userData) {
    return static_cast<xmlParserCtxtPtr>(userData);
}

ContentReading& ReadingOf(void* userData) {
    return *reinterpret_cast<ContentReading*>(ParserOf(userData)->sax);
}

void ContentCharacters(void* userData, const xmlChar* text, int length) {
    ContentReading& reading = ReadingOf(userData);
    if (reading.step(ParserOf(userData)))
        reading.text(text, length, EntityPiece::Kind::Text);
}

void ContentCdata(void* userData, const xmlChar* text, int length) {
    ContentReading& reading = ReadingOf(userData);
    if (reading.step(ParserOf(userData)))
        reading.text(text, length, EntityPiece::Kind::Cdata);
}

void ContentMarkup(void* userData) {
    ContentReading& reading = ReadingOf(userData);
    if (reading.step(ParserOf(userData)))
        reading.markup();
}

void ContentElement(void* userData, const xmlChar*, const xmlChar*, const xmlChar*, int,
                    const xmlChar**, int, int, const xmlChar**) {
    ContentMarkup(userData);
}

void ContentComment(void* userData, const xmlChar*) {
    ContentMarkup(userData);
}

void ContentProcessingInstruction(void* userData, const xmlChar*, const xmlChar*) {
    ContentMarkup(userData);
}

void ContentReference(void* userData, const xmlChar* name) {
    ContentReading& reading = ReadingOf(userData);
    if (reading.step(ParserOf(userData)))
        reading.reference(name);
}

xmlEntityPtr ContentGetEntity(void* userData, const xmlChar* name) {
    return ReadingOf(userData).entities->standIn(name);
}

// An entity's content is read as the content of an element: the same stand-ins, so a reference
// in it reaches the reader as a reference and costs the parser nothing.
void SetContentHandler(xmlSAXHandler& sax) {
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.getEntity = ContentGetEntity;
    sax.startElementNs = ContentElement;
    sax.characters = ContentCharacters;
    // The same handler: blank text is text, as it is in a value.
    sax.ignorableWhitespace = ContentCharacters;
    sax.cdataBlock = ContentCdata;
    sax.comment = ContentComment;
    sax.processingInstruction = ContentProcessingInstruction;
    sax.reference = ContentReference;
}

}  // namespace

struct FeedEntities::Entity {
    std::string name;
    // As declared, until its content is read.
    std::string replacement;
    bool holdsLessThan = false;
    // The internal entities its text names, from seal() until it is judged.
    std::vector<int> named;
    // Judged: the entity holding a "<" that an attribute naming this one would reach (-1: none),
    // and the longest chain of entities that starts here (at most kHeightCap).
    int lessThanIn = -1;
    int height = 1;
    enum class Stage : std::uint8_t { Declared, Reading, Read } stage = Stage::Declared;
    enum class Judging : std::uint8_t { No, Under, Done } judging = Judging::No;
    EntityContent content;
    // What one use adds to a value, all its nested entities counted.
    size_t expandedBytes = 0;
};

FeedEntities::FeedEntities() = default;

FeedEntities::~FeedEntities() {
    if (m_parameters != nullptr)
        xmlFreeDoc(m_parameters);
    if (m_standIns != nullptr)
        xmlFreeDoc(m_standIns);
}

void FeedEntities::beginDeclarations(const xmlChar* name, const xmlChar* externalId,
                                     const xmlChar* systemId) {
    if (m_standIns != nullptr)
        return;
    m_parameters = xmlNewDoc(XmlText("1.0"));
    m_standIns = xmlNewDoc(XmlText("1.0"));
    if (m_parameters == nullptr || m_standIns == nullptr)
        throw std::bad_alloc();
    xmlCreateIntSubset(m_parameters, name, externalId, systemId);
    xmlCreateIntSubset(m_standIns, name, externalId, systemId);
}

void FeedEntities::declare(const xmlChar* name, int type, const xmlChar* publicId,
                           const xmlChar* systemId, const xmlChar* content) {
    if (m_standIns == nullptr)
        return;
    switch (type) {
        case XML_INTERNAL_GENERAL_ENTITY: {
            // The first declaration binds: a stand-in that is not added was declared before.
            if (xmlAddDocEntity(m_standIns, name, type, nullptr, nullptr, XmlText("")) == nullptr)
                return;
            const std::string_view text = content != nullptr ? Text(content) : "";
            m_declaredBytes += text.size();
            if (m_declaredBytes > kMaxDeclaredEntityBytes)
                throw ZorviaError(
                    "The feed is not a well-formed XML document: its entities hold more text "
                    "than a reply may");
            Entity& entity = m_entities.emplace_back();
            entity.name = Text(name);
            entity.replacement = text;
            entity.holdsLessThan = text.find('<') != std::string_view::npos;
            m_index.emplace(entity.name, static_cast<int>(m_entities.size() - 1));
            break;
        }
        case XML_EXTERNAL_GENERAL_PARSED_ENTITY:
        case XML_EXTERNAL_GENERAL_UNPARSED_ENTITY:
            xmlAddDocEntity(m_standIns, name, type, publicId, systemId, content);
            break;
        case XML_INTERNAL_PARAMETER_ENTITY:
        case XML_EXTERNAL_PARAMETER_ENTITY:
            xmlAddDocEntity(m_parameters, name, type, publicId, systemId, content);
            break;
        default:
            break;
    }
}

xmlEntityPtr FeedEntities::standIn(const xmlChar* name) const {
    return m_standIns != nullptr ? xmlGetDocEntity(m_standIns, name) : nullptr;
}

xmlEntityPtr FeedEntities::parameter(const xmlChar* name) const {
    return m_parameters != nullptr ? xmlGetParameterEntity(m_parameters, name) : nullptr;
}

int FeedEntities::internal(std::string_view name) const {
    const auto found = m_index.find(name);
    return found != m_index.end() ? found->second : -1;
}

void FeedEntities::seal(FeedReadingCost& cost) {
    // Which entities each one names, each once: one pass over all the declared text.
    std::vector<int> lastNamedBy(m_entities.size(), -1);
    for (size_t i = 0; i < m_entities.size(); ++i) {
        Entity& entity = m_entities[i];
        // Text that names one entity again and again looks it up once.
        std::string_view lastName;
        int lastNamed = -1;
        EachNamedEntity(entity.replacement, [&](std::string_view name) {
            ++cost.steps;
            if (name != lastName) {
                lastName = name;
                lastNamed = internal(name);
            }
            const int named = lastNamed;
            if (named < 0 || lastNamedBy[static_cast<size_t>(named)] == static_cast<int>(i))
                return;
            lastNamedBy[static_cast<size_t>(named)] = static_cast<int>(i);
            entity.named.push_back(named);
        });
    }
    for (size_t i = 0; i < m_entities.size(); ++i)
        judge(static_cast<int>(i), cost);
}

// Depth first without recursion (a feed may chain any number of entities): an entity is done
// once every entity it names is, a name that leads back into the chain being walked adds nothing.
void FeedEntities::judge(int first, FeedReadingCost& cost) {
    if (m_entities[static_cast<size_t>(first)].judging != Entity::Judging::No)
        return;
    struct Frame {
        int entity;
        size_t next;
    };
    std::vector<Frame> chain;
    const auto enter = [&](int index) {
        Entity& entity = m_entities[static_cast<size_t>(index)];
        entity.judging = Entity::Judging::Under;
        entity.lessThanIn = entity.holdsLessThan ? index : -1;
        entity.height = 1;
        chain.push_back({index, 0});
    };
    // What a named entity, judged, tells of the one naming it.
    const auto take = [&](Entity& entity, const Entity& named) {
        if (entity.lessThanIn < 0)
            entity.lessThanIn = named.lessThanIn;
        entity.height = std::max(entity.height, std::min(named.height + 1, kHeightCap));
    };
    enter(first);
    while (!chain.empty()) {
        ++cost.steps;
        Frame& frame = chain.back();
        Entity& entity = m_entities[static_cast<size_t>(frame.entity)];
        if (frame.next < entity.named.size()) {
            const int next = entity.named[frame.next++];
            const Entity& named = m_entities[static_cast<size_t>(next)];
            if (named.judging == Entity::Judging::No)
                enter(next);
            else if (named.judging == Entity::Judging::Done)
                take(entity, named);
            continue;
        }
        entity.judging = Entity::Judging::Done;
        entity.named = {};
        chain.pop_back();
        if (!chain.empty())
            take(m_entities[static_cast<size_t>(chain.back().entity)], entity);
    }
}

void FeedEntities::checkAttributeValue(std::string_view value, FeedReadingCost& cost) const {
    EachNamedEntity(value, [&](std::string_view name) {
        ++cost.steps;
        const int index = internal(name);
        if (index < 0)
            return;
        const Entity& entity = m_entities[static_cast<size_t>(index)];
        if (entity.lessThanIn >= 0)
            throw ZorviaError("The feed is not a well-formed XML document: '<' in entity '" +
                              m_entities[static_cast<size_t>(entity.lessThanIn)].name +
                              "' is not allowed in attributes values");
        if (entity.height > kMaxEntityDepth)
            throw ZorviaError(
                "The feed is not a well-formed XML document: entity references nested too "
                "deeply");
    });
}

const EntityContent& FeedEntities::content(int entity, FeedReadingCost& cost,
                                           const std::stop_token& stop) {
    compile(entity, 0, cost, stop);
    return m_entities[static_cast<size_t>(entity)].content;
}

void FeedEntities::compile(int index, int depth, FeedReadingCost& cost,
                           const std::stop_token& stop) {
    Entity& entity = m_entities[static_cast<size_t>(index)];
    if (entity.stage == Entity::Stage::Read)
        return;
    if (entity.stage == Entity::Stage::Reading || depth > kMaxEntityDepth)
        throw ZorviaError(Unreadable(entity.name, "Detected an entity reference loop"));
    entity.stage = Entity::Stage::Reading;
    if (!entity.replacement.empty()) {
        ContentReading reading{};
        SetContentHandler(reading.sax);
        reading.entities = this;
        reading.content = &entity.content;
        reading.cost = &cost;
        reading.stop = &stop;
        const int failed = xmlParseBalancedChunkMemory(
            m_standIns, &reading.sax, nullptr, 0, XmlText(entity.replacement.c_str()), nullptr);
        if (reading.stopped)
            throw FeedReadingStopped();
        if (failed != 0) {
            std::string why;
            if (const xmlError* error = xmlGetLastError();
                error != nullptr && error->message != nullptr) {
                why = error->message;
                while (!why.empty() && (why.back() == '\n' || why.back() == '\r'))
                    why.pop_back();
            }
            throw ZorviaError(Unreadable(entity.name, why.empty() ? "not well-formed" : why));
        }
        entity.content.text.shrink_to_fit();
        entity.content.pieces.shrink_to_fit();
        // Held once: from now on only as read.
        std::string().swap(entity.replacement);
    }
    size_t expanded = 0;
    for (const EntityPiece& piece : entity.content.pieces) {
        if (piece.kind == EntityPiece::Kind::Reference && piece.entity() >= 0) {
            compile(piece.entity(), depth + 1, cost, stop);
            const Entity& named = m_entities[static_cast<size_t>(piece.entity())];
            expanded = SaturatingAdd(expanded, SaturatingTimes(named.expandedBytes, piece.size));
        } else if (piece.kind == EntityPiece::Kind::Text ||
                   piece.kind == EntityPiece::Kind::Cdata) {
            expanded = SaturatingAdd(expanded, piece.size);
        }
    }
    // The parser's own guard against entities that multiply, which the stand-ins keep from
    // seeing them: an entity that alone would fill more than a reply is no document of ours.
    if (expanded > kMaxExpandedBytesPerDocument)
        throw ZorviaError(Unreadable(entity.name, "it expands to more than a reply may hold"));
    entity.expandedBytes = expanded;
    entity.stage = Entity::Stage::Read;
}
