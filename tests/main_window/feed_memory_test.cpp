// What reading a feed as large as a reply may be costs in memory, whatever the shape of its deals.
// This binary counts every byte its C++ code and libxml2 take from the heap (operator new and
// xmlMemSetup), so the figures are the reader's own, exact, and the same under the sanitizers;
// they are not timings. The peak includes the feed's body itself, which the reader takes over
// and frees once read.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlmemory.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "deals/feed_deals.h"
#include "hostile_feeds.h"
#include "services/regional_settings.h"

namespace {

std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

void Grow(size_t bytes) {
    const size_t now = g_live.fetch_add(bytes) + bytes;
    size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
void Shrink(size_t bytes) {
    g_live.fetch_sub(bytes);
}

// Each block carries its size in front; 16 bytes keep the alignment malloc gives.
struct alignas(16) Header {
    size_t size;
};

void* CountedMalloc(size_t size) {
    auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    if (header == nullptr)
        return nullptr;
    header->size = size;
    Grow(size);
    return header + 1;
}

void CountedFree(void* block) {
    if (block == nullptr)
        return;
    Header* header = static_cast<Header*>(block) - 1;
    Shrink(header->size);
    std::free(header);
}

// Counted as the new block taken before the old one is given back, as realloc may do.
void* CountedRealloc(void* block, size_t size) {
    if (block == nullptr)
        return CountedMalloc(size);
    Header* header = static_cast<Header*>(block) - 1;
    const size_t old = header->size;
    Grow(size);
    auto* moved = static_cast<Header*>(std::realloc(header, sizeof(Header) + size));
    if (moved == nullptr) {
        Shrink(size);
        return nullptr;
    }
    moved->size = size;
    Shrink(old);
    return moved + 1;
}

char* CountedStrdup(const char* text) {
    const size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(CountedMalloc(size));
    if (copy != nullptr)
        std::memcpy(copy, text, size);
    return copy;
}

// A feed of `bytes` bytes at most, of deals of about dealBytes each: the smallest deal a tile
// takes (112 bytes), padded with a title.
std::string Feed(size_t bytes, size_t dealBytes, size_t& deals) {
    const std::string head = "<deals>";
    const std::string tail = "</deals>";
    const std::string minimal =
        "<d><price>1</price><sprice>2</sprice><sales_num>1</sales_num><stock>2</stock>"
        "<stop_time>2030-1-2</stop_time>";
    std::string deal = minimal;
    const std::string titleTags = "<full_title></full_title>";
    const size_t bare = minimal.size() + std::strlen("</d>");
    if (dealBytes > bare + titleTags.size())
        deal += "<full_title>" + std::string(dealBytes - bare - titleTags.size(), 't') +
                "</full_title>";
    deal += "</d>";
    deals = (bytes - head.size() - tail.size()) / deal.size();
    std::string body;
    body.reserve(head.size() + deals * deal.size() + tail.size());
    body += head;
    for (size_t i = 0; i < deals; ++i)
        body += deal;
    body += tail;
    return body;
}

struct ShapeCase {
    const char* shape;
    size_t dealBytes;
    // What the reader may take at its peak beyond the body, and what the deals may keep, per
    // deal admitted; both well below the run's 300 MiB, which also holds the toolkit and the
    // grid.
    size_t peakBeyondBody;
    size_t keptPerDeal;
};

TEST(FeedMemory, AReplyLimitOfDealsOfAnyShape) {
    constexpr size_t kReplyLimit = 64u << 20;
    const ShapeCase cases[] = {
        {"smallest deals a tile takes", 0, 96u << 20, 100},
        {"1 KB deals", 1024, 96u << 20, 1100},
        {"16 KB deals", 16u << 10, 96u << 20, 16600},
    };
    RegionalSettings settings;  // the service's own forms
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.shape);
        size_t written = 0;
        std::string body = Feed(kReplyLimit, c.dealBytes, written);
        const size_t bodyBytes = body.capacity();
        const size_t before = g_live.load();
        g_peak.store(before);
        size_t admitted = 0;
        size_t kept = 0;
        {
            const FeedDeals feed = ReadFeedDeals(std::move(body), settings);
            admitted = feed.deals.size();
            kept = g_live.load() - before + bodyBytes;
        }
        const size_t peak = g_peak.load() - before + bodyBytes;
        std::printf(
            "%s: %zu deals admitted of %zu; peak %.1f MiB with the %.1f MiB body; kept %.1f MiB, "
            "%.1f bytes per deal (records and picture list)\n",
            c.shape, admitted, written, static_cast<double>(peak) / (1 << 20),
            static_cast<double>(bodyBytes) / (1 << 20), static_cast<double>(kept) / (1 << 20),
            static_cast<double>(kept) / static_cast<double>(admitted));
        EXPECT_EQ(admitted, written);
        EXPECT_LE(peak - bodyBytes, c.peakBeyondBody);
        EXPECT_LE(kept / admitted, c.keptPerDeal);
    }
}

// One deal whose title is nearly the whole reply, between two small ones: the title is kept up
// to the bound of one value and no further, and only its deal is refused. A CDATA section is
// gathered whole by libxml2 (in a buffer that doubles) before the reader sees it: it costs about
// two and a half times its size, for a moment.
TEST(FeedMemory, OneValueAsLargeAsTheReply) {
    const std::string small =
        "<d><price>1</price><sprice>2</sprice><sales_num>1</sales_num><stock>2</stock>"
        "<stop_time>2030-1-2</stop_time></d>";
    struct Form {
        const char* what;
        const char* open;
        const char* close;
        size_t peakBeyondBody;
    };
    const Form forms[] = {{"text", "", "", 24u << 20},
                          {"CDATA section", "<![CDATA[", "]]>", 160u << 20}};
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        std::string body;
        body.reserve((60u << 20) + 4 * small.size() + 64);
        body += "<deals>" + small + "<d><full_title>" + form.open;
        body.append(60u << 20, 't');
        body += std::string(form.close) + "</full_title>" + small.substr(3) + small + "</deals>";
        const size_t bodyBytes = body.capacity();
        const size_t before = g_live.load();
        g_peak.store(before);
        size_t admitted = 0;
        {
            const FeedDeals feed = ReadFeedDeals(std::move(body), RegionalSettings());
            admitted = feed.deals.size();
        }
        const size_t peak = g_peak.load() - before + bodyBytes;
        std::printf(
            "60 MB title as %s: %zu deals admitted of 3; peak %.1f MiB with the %.1f MiB "
            "body\n",
            form.what, admitted, static_cast<double>(peak) / (1 << 20),
            static_cast<double>(bodyBytes) / (1 << 20));
        EXPECT_EQ(admitted, 2u);
        EXPECT_LE(peak - bodyBytes, form.peakBeyondBody);
    }
}

// Feeds built so that a reader holding per child, per reference or per byte of entity text
// takes gigabytes, at their full size: each is read within a bound beyond its body (for an
// entity, mostly the parser's own copies of its value while it reads it), with the deals it
// holds.
TEST(FeedMemory, HostileShapesAtFullSize) {
    namespace hf = hostile_feeds;
    const struct {
        const char* shape;
        std::string (*body)();
        size_t admitted;
        size_t peakBeyondBody;
    } cases[] = {
        {"an 8 MiB entity named from 20,000 attributes",
         [] { return hf::EntityNamedFromAttributes(8u << 20, 20000); }, 6, 64u << 20},
        {"an entity of a million references to an empty one, used 2,000 times",
         [] { return hf::ReferencesToAnEmptyEntity(1000000, 2000); }, 10, 24u << 20},
        {"a deal with 2,000,000 empty children", [] { return hf::DealWithEmptyChildren(2000000); },
         3, 8u << 20},
        {"a deal with 6,000,000 empty children", [] { return hf::DealWithEmptyChildren(6000000); },
         3, 8u << 20},
        {"a 15 MiB entity of markup and references",
         [] { return hf::EntityText(15u << 20, false); }, 2, 144u << 20},
        {"a 15 MiB entity of text", [] { return hf::EntityText(15u << 20, true); }, 2, 96u << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        std::string body = c.body();
        body.shrink_to_fit();
        const size_t bodyBytes = body.capacity();
        const size_t before = g_live.load();
        g_peak.store(before);
        size_t admitted = 0;
        {
            const FeedDeals feed = ReadFeedDeals(std::move(body), RegionalSettings());
            admitted = feed.deals.size();
        }
        const size_t peak = g_peak.load() - before + bodyBytes;
        std::printf("%s: %zu deals admitted; peak %.1f MiB with the %.1f MiB body\n", c.shape,
                    admitted, static_cast<double>(peak) / (1 << 20),
                    static_cast<double>(bodyBytes) / (1 << 20));
        EXPECT_EQ(admitted, c.admitted);
        EXPECT_LE(peak - bodyBytes, c.peakBeyondBody);
    }
}

}  // namespace

// Every C++ allocation of this binary is counted.
void* operator new(size_t size) {
    if (void* block = CountedMalloc(size))
        return block;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return CountedMalloc(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return CountedMalloc(size);
}
void operator delete(void* block) noexcept {
    CountedFree(block);
}
void operator delete[](void* block) noexcept {
    CountedFree(block);
}
void operator delete(void* block, size_t) noexcept {
    CountedFree(block);
}
void operator delete[](void* block, size_t) noexcept {
    CountedFree(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    CountedFree(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    CountedFree(block);
}

int main(int argc, char** argv) {
    // Before libxml2 allocates anything.
    xmlMemSetup(CountedFree, CountedMalloc, CountedRealloc, CountedStrdup);
    xmlInitParser();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
