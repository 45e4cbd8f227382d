#pragma once
// A reference in a value, expanded into the value from the entity's content as read once. Every
// step is charged against the document's expansion limit, each time an entity is used: its text
// by its bytes, each reference and section in it by kReferenceCharge at the least, so that no
// arrangement of entities makes a feed cost more than its bytes and that limit.

#include <stop_token>
#include <string_view>

#include "deals/deal_feed.h"
#include "deals/feed_entities.h"
#include "deals/feed_value_text.h"

class EntityExpansion {
public:
    EntityExpansion(FeedEntities& entities, FeedReadingCost& cost, const std::stop_token& stop)
        : m_entities(entities), m_cost(cost), m_stop(stop) {}

    // The declared entity's text, read as the value's own. Throws ZorviaError when the entity's
    // content cannot be read (the document is not well-formed then), FeedReadingStopped when the
    // reading was asked to stop.
    void expand(DealValueText& into, std::string_view name);

private:
    void take(DealValueText& into, const EntityContent& content, int nesting);
    bool charged(DealValueText& into, size_t bytes);
    bool takeText(DealValueText& into, std::string_view text, size_t extra);
    void step();

    FeedEntities& m_entities;
    FeedReadingCost& m_cost;
    const std::stop_token& m_stop;
};
