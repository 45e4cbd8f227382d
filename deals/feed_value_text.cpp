/*
 * Builds a deal's values from parser events. StreamedDeal::start opens a DealValueText for the
 * first element of each table name in the deal's namespace. That value gathers text and CDATA
 * through kept, which counts every byte against kMaxValueBytes and stops keeping text once the
 * value is refused or mixed. A run of blanks waits in blanks until settleBlanks, called by the
 * next event, decides whether it is text or layout. find later looks values up by their table
 * place or by name.
 */
#include "deals/feed_value_text.h"

#include "deals/feed_limits.h"

namespace {

const char* Text(const xmlChar* text) {
    return reinterpret_cast<const char*>(text);
}

}  // namespace

bool DealValueText::IsBlank(const xmlChar* text, int length) {
    for (int i = 0; i < length; ++i) {
        const xmlChar c = text[i];
        if (c != 0x20 && c != 0x09 && c != 0x0A && c != 0x0D)
            return false;
    }
    return true;
}

void DealValueText::refuse(const char* reason) {
    // The first reason stands; a later refusal only frees the text again.
    if (refusal == nullptr)
        refusal = reason;
    text.clear();
    text.shrink_to_fit();
}

void DealValueText::noteChild(Child kind) {
    if (first == Child::None)
        first = kind;
    last = kind;
}

bool DealValueText::kept(const char* data, size_t length) {
    // Bytes are counted before the refusal check, so bytes records all text met, even after the
    // value is refused.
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

void DealValueText::keepText(const char* data, size_t length) {
    if (!kept(data, length))
        return;
    // Consecutive text events and entity text join one run, counted as one node; a CDATA section
    // ends the run.
    if (!inTextRun)
        ++nodes;
    inTextRun = true;
    noteChild(Child::Text);
}

void DealValueText::keepCdata(const char* data, size_t length) {
    if (!kept(data, length))
        return;
    ++nodes;
    inTextRun = false;
    noteChild(Child::Cdata);
}

void DealValueText::markup() {
    mixed = true;
    text.clear();
    noteChild(Child::Other);
}

void DealValueText::settleBlanks(AfterBlanks next) {
    if (!blanksPending)
        return;
    blanksPending = false;
    // Without a declaration, blanks followed by text or a reference are always kept.
    bool keep = true;
    if (declared != DeclaredBlanks::Undeclared) {
        // A declaration overrides the layout rule: element content drops the blanks, any other
        // declared content keeps them.
        keep = declared == DeclaredBlanks::Text;
    } else if (next == AfterBlanks::Markup || next == AfterBlanks::LineBreak ||
               next == AfterBlanks::EndTag) {
        // For example, in "<v>  </v>" no child has come by the end tag, so the blanks are the
        // value.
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

namespace {

// The table's element names with their lengths, so that a child's name is told apart from all
// of them at the cost of a few compares of lengths.
struct ElementNames {
    std::array<std::string_view, kDealValueCount> names;
    constexpr ElementNames() : names() {
        for (size_t i = 0; i < kDealValueCount; ++i)
            names[i] = kDealValues[i].element;
    }
};
constexpr ElementNames kElementNames;

}  // namespace

DealValueText* StreamedDeal::start(const xmlChar* localName, const xmlChar* prefix,
                                   const xmlChar* elementUri) {
    if (uri && (elementUri == nullptr || *uri != Text(elementUri)))
        return nullptr;
    const std::string_view local = Text(localName);
    for (size_t place = 0; place < kDealValueCount; ++place) {
        if (local != kElementNames.names[place])
            continue;
        if (placed[place] >= 0)
            return nullptr;  // the first one counts
        // placed holds the index in values, so find reaches a table value without comparing names.
        placed[place] = static_cast<int>(values.size());
        DealValueText& value = values.emplace_back();
        value.localName = local;
        if (prefix != nullptr)
            value.prefix = Text(prefix);
        if (elementUri != nullptr)
            value.uri = Text(elementUri);
        return &value;
    }
    return nullptr;
}

const DealValueText* StreamedDeal::find(const char* name) const {
    for (size_t place = 0; place < kDealValueCount; ++place)
        if (kDealValues[place].element == name)
            return placed[place] >= 0 ? &values[static_cast<size_t>(placed[place])] : nullptr;
    // A name outside the table is matched against each kept value's local or prefixed name.
    const std::string_view wanted(name);
    for (const DealValueText& value : values)
        if (value.named(wanted))
            return &value;
    return nullptr;
}
