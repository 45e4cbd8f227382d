#pragma once
// What one reading of the feed may cost, whatever the feed says. A reply is at most 64 MiB; these
// keep the work and the memory of reading one in proportion to that, however its entities,
// values and nesting are arranged.

#include <cstddef>

// A value is one text; anything that would expand to more than this is not a deal value.
inline constexpr size_t kMaxValueBytes = 8u << 20;
// A reference costs a few bytes of the feed and may stand for megabytes. Every expansion of an
// entity into a value is charged against this, for the whole document, each time it is used:
// without it, a few hundred kilobytes of references to one large entity, spread over many values
// each below the value limit, would expand to gigabytes that the deal tiles then keep.
inline constexpr size_t kMaxExpandedBytesPerDocument = 64u << 20;
// What walking one reference or one section inside an entity is charged at the least, whatever it
// adds to the value: a reference to an entity that holds nothing still costs a step, and a
// million of them a million steps.
inline constexpr size_t kReferenceCharge = 16;
// Entities naming entities, this many deep at most.
inline constexpr int kMaxEntityDepth = 40;
// The parser itself reads the feed with its own size limits lifted (a value of any size refuses
// its own deal only); these stand in for them where the parser would otherwise hold a text whole.
// One declaration of the document type (an entity's value, mostly) holds at most this many bytes
// of the feed, the uses of parameter entities add at most this much to the declarations, and the
// entities declared hold this much text in all. The parser holds a value
// it reads about six times over for a moment, and an entity of markup takes about four times its
// text once read: these keep both well inside the program's 300 MiB.
inline constexpr size_t kMaxDeclarationBytes = 16u << 20;
inline constexpr size_t kMaxDeclaredEntityBytes = 16u << 20;
