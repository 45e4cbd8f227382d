/*
 * Expands a declared internal entity into a deal value by walking its pieces recursively: text and
 * CDATA are appended within the value's and the document's byte limits, references recurse into
 * their entity's content up to kMaxEntityDepth, and markup marks the value mixed. Every piece is a
 * step, and every 4096th step looks at the stop request.
 */
#include "deals/entity_expansion.h"

#include <algorithm>

#include "deals/feed_limits.h"

namespace {

// How many steps pass between two looks at the stop request.
constexpr size_t kStepsBetweenStopChecks = 4096;

}  // namespace

void EntityExpansion::expand(DealValueText& into, std::string_view name) {
    // A name that is no internal entity adds nothing to the value.
    const int entity = m_entities.internal(name);
    if (entity >= 0)
        take(into, m_entities.content(entity, m_cost, m_stop), 1);
}

void EntityExpansion::step() {
    if (++m_cost.steps % kStepsBetweenStopChecks == 0 && m_stop.stop_requested())
        throw FeedReadingStopped();
}

bool EntityExpansion::charged(DealValueText& into, size_t bytes) {
    // Subtracting the charge from the limit, rather than adding bytes to the charge, cannot
    // overflow while the charge is within the limit.
    if (bytes > kMaxExpandedBytesPerDocument - m_cost.expansionCharged) {
        into.refuse(kExpansionTooLarge);
        return false;
    }
    m_cost.expansionCharged += bytes;
    return true;
}

// The text joins the value when both the value and the document have room for it; `extra` is
// charged beside its bytes.
bool EntityExpansion::takeText(DealValueText& into, std::string_view text, size_t extra) {
    // The min keeps the subtraction from wrapping when the value's bytes already exceed the limit.
    if (text.size() > kMaxValueBytes - std::min(into.bytes, kMaxValueBytes)) {
        into.refuse(kExpansionTooLarge);
        return false;
    }
    if (!charged(into, text.size() + extra))
        return false;
    into.bytes += text.size();
    into.text.append(text);
    return true;
}

void EntityExpansion::take(DealValueText& into, const EntityContent& content, int nesting) {
    if (nesting > kMaxEntityDepth) {
        into.refuse(kNestedTooDeeply);
        return;
    }
    for (const EntityPiece& piece : content.pieces) {
        if (into.refusal != nullptr || into.mixed)
            return;
        step();
        switch (piece.kind) {
            case EntityPiece::Kind::Text:
                if (!takeText(into, content.textOf(piece), 0))
                    return;
                // Adjacent text pieces form one node; a CDATA section always counts as its own
                // node and ends the run, so text after it starts a new one.
                if (!into.inTextRun)
                    ++into.nodes;
                into.inTextRun = true;
                break;
            case EntityPiece::Kind::Cdata:
                if (!takeText(into, content.textOf(piece), kReferenceCharge))
                    return;
                ++into.nodes;
                into.inTextRun = false;
                break;
            case EntityPiece::Kind::Reference: {
                // Nothing to read (an external or empty entity) is a step all the same.
                const size_t references = piece.size;
                if (piece.entity() < 0) {
                    charged(into, references * kReferenceCharge);
                    break;
                }
                const EntityContent& named = m_entities.content(piece.entity(), m_cost, m_stop);
                if (named.pieces.empty()) {
                    charged(into, references * kReferenceCharge);
                    break;
                }
                // piece.size is how many times this reference is taken; each time is charged
                // kReferenceCharge and expanded anew, and the loop stops once the value is refused
                // or mixed or the charge fails.
                for (size_t i = 0; i < references; ++i) {
                    if (into.refusal != nullptr || into.mixed || !charged(into, kReferenceCharge))
                        return;
                    take(into, named, nesting + 1);
                }
                break;
            }
            case EntityPiece::Kind::Markup:
                into.mixed = true;
                into.text.clear();
                return;
        }
    }
}
