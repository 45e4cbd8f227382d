#pragma once
// The entities a feed declares. The parser is never given one to expand: it gets a stand-in of
// each general entity (an internal one with no text, an external one as declared, which it never
// loads), so a reference costs it nothing and reaches the reader as a reference. The reader
// expands a reference in a value itself (EntityExpansion), from the entity's content read once.
// Parameter entities are the parser's, as declared.
//
// Each entity's text is judged once: what an attribute may name of it when the declarations end,
// what it holds when a value first uses it. Nothing is ever worked out again per use, so a feed
// that names one large entity a thousand times costs the entity once.

#include <libxml/entities.h>
#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct FeedReadingCost;

// One piece of an entity's content, in order: a run of text, a CDATA section, references to one
// entity in a row, or markup (an element, a comment, a processing instruction). Twelve bytes: an
// entity of nothing but references holds a piece for every few bytes of its text.
struct EntityPiece {
    enum class Kind : std::uint8_t { Text, Cdata, Reference, Markup };
    static constexpr std::uint32_t kNoEntity = UINT32_MAX;

    Kind kind = Kind::Text;
    // Text and Cdata: where the text begins in the content's text. Reference: the internal
    // entity named, or kNoEntity for an external or undeclared one, which reads as nothing.
    std::uint32_t at = 0;
    // Text and Cdata: the text's length. Reference: how many in a row.
    std::uint32_t size = 0;

    int entity() const { return at == kNoEntity ? -1 : static_cast<int>(at); }
};

// An entity's content as read once: its texts held once, back to back, and its pieces (in blocks,
// so that millions of them grow without a copy of them all).
struct EntityContent {
    std::string text;
    std::deque<EntityPiece> pieces;
    std::string_view textOf(const EntityPiece& piece) const {
        return std::string_view(text).substr(piece.at, piece.size);
    }
};

class FeedEntities {
public:
    FeedEntities();
    FeedEntities(const FeedEntities&) = delete;
    FeedEntities& operator=(const FeedEntities&) = delete;
    ~FeedEntities();

    void beginDeclarations(const xmlChar* name, const xmlChar* externalId, const xmlChar* systemId);
    // Throws ZorviaError when the entities declared hold more text than a reply may.
    void declare(const xmlChar* name, int type, const xmlChar* publicId, const xmlChar* systemId,
                 const xmlChar* content);
    // The declarations have ended (the root has begun): each entity is judged for attributes.
    void seal(FeedReadingCost& cost);

    bool declaresAny() const { return m_standIns != nullptr; }
    xmlEntityPtr standIn(const xmlChar* name) const;
    xmlEntityPtr parameter(const xmlChar* name) const;

    // The parser refuses a document whose attribute names an entity that holds a "<", directly or
    // through the entities it names; the stand-ins hold nothing, so this looks at what the
    // attribute value names, as judged once at seal(). Throws ZorviaError for such a value.
    void checkAttributeValue(std::string_view value, FeedReadingCost& cost) const;

    // The internal general entity of that name, or -1 (undeclared, or external: an external
    // entity is never loaded and reads as nothing).
    int internal(std::string_view name) const;
    // The entity's content, read at its first use together with every entity it names. Throws
    // ZorviaError when one of them is not well-formed, names itself, nests too deeply or expands
    // to more than a reply may hold: the document is not well-formed then. Throws
    // FeedReadingStopped when `stop` is requested meanwhile.
    const EntityContent& content(int entity, FeedReadingCost& cost, const std::stop_token& stop);

private:
    struct Entity;
    struct TransparentHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    void compile(int entity, int depth, FeedReadingCost& cost, const std::stop_token& stop);
    void judge(int entity, FeedReadingCost& cost);

    xmlDocPtr m_parameters = nullptr;
    xmlDocPtr m_standIns = nullptr;
    std::vector<Entity> m_entities;
    std::unordered_map<std::string, int, TransparentHash, std::equal_to<>> m_index;
    size_t m_declaredBytes = 0;
};
