#pragma once
// One value of a deal as the parser's events come: the text of one child element, kept within
// its bound, with what makes it unreadable (mixed content, an overlong text) noted instead.

#include <libxml/xmlstring.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deals/deal_values.h"

// What comes right after a run of blanks inside a value: that decides whether the run is text
// of the value or the layout around its markup (see DealValueText::settleBlanks).
enum class AfterBlanks { Markup, EndTag, LineBreak, Reference, Text };

// What the document's declarations say of an element's blank text: an element declared with
// element content holds none, one declared otherwise keeps it all; undeclared, the layout decides
// (DealValueText::settleBlanks).
enum class DeclaredBlanks { Undeclared, Layout, Text };

inline constexpr char kNotSingleTextNode[] = "Element does not contain a single text node";
inline constexpr char kValueTooLarge[] = "Value too large";
inline constexpr char kExpansionTooLarge[] = "Entity expansion too large";
inline constexpr char kNestedTooDeeply[] = "Entity references nested too deeply";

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

    // No more text is kept, and what was is let go.
    void refuse(const char* reason);
    void noteChild(Child kind);
    void keepText(const char* data, size_t length);
    void keepCdata(const char* data, size_t length);
    void markup();
    // Blank text beside markup is layout, not text: a run of blanks is dropped when markup or a
    // line break follows it and the value holds no text yet, unless the value ends right there
    // (a value of blanks only). So "<v>\n  <![CDATA[x]]>\n</v>" reads as "x" and "<v>  </v>" as
    // its two blanks.
    void settleBlanks(AfterBlanks next);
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
            blanks.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
            blanksPending = true;
            blanksEnd = position();
            return;
        }
        keepText(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    }
    // Whether the element's name, read as `wanted`, is its qualified or its local name.
    bool named(std::string_view wanted) const {
        if (localName == wanted)
            return true;
        if (prefix.empty())
            return false;
        // "prefix:local", compared in place.
        return wanted.size() == prefix.size() + 1 + localName.size() &&
               wanted.starts_with(prefix) && wanted[prefix.size()] == ':' &&
               wanted.ends_with(localName);
    }

    static bool IsBlank(const xmlChar* text, int length);

private:
    // Counts text of the feed itself against kMaxValueBytes and keeps it while the value is
    // still readable; false once it is not.
    bool kept(const char* data, size_t length);
};

// The deal being read: only the values the deal-value table names, the first of each in the
// deal's namespace, in document order.
struct StreamedDeal {
    std::optional<std::string> uri;
    std::vector<DealValueText> values;
    // For each value of the table (by its place), where in `values` it is; -1: not met.
    std::array<int, kDealValueCount> placed{};

    StreamedDeal() { placed.fill(-1); }
    void clear() {
        uri.reset();
        values.clear();
        placed.fill(-1);
    }
    // The value read for that name: the table's own names (as kDealValues holds them) are found
    // by their place, any other by comparing names.
    const DealValueText* find(const char* name) const;
    // The value an element of that name and namespace starts, or nullptr when the deal keeps
    // nothing of it (no value of the table, outside the deal's namespace, or one read already).
    DealValueText* start(const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri);
};
