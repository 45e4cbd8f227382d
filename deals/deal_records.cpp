#include "deals/deal_records.h"

#include <limits>

#include "services/errors.h"

namespace {

// Texts go into blocks of this size, a deal's texts always together. A deal whose texts take
// more than a sixteenth of a block gets a block of its own, so at most that much of a block is
// ever left unused when a deal does not fit its end.
constexpr size_t kTextBlockBytes = 256u << 10;
constexpr size_t kOwnBlockBytes = kTextBlockBytes / 16;

// libstdc++ keeps a deque's elements in nodes of 512 bytes (or one element when it is larger).
template <typename T>
constexpr size_t DequeNodeBytes() {
    return sizeof(T) < 512 ? 512 / sizeof(T) * sizeof(T) : sizeof(T);
}

}  // namespace

char* DealRecords::reserveText(size_t bytes) {
    if (bytes <= m_freeBytes) {
        char* at = m_free;
        m_free += bytes;
        m_freeBytes -= bytes;
        return at;
    }
    const bool own = bytes > kOwnBlockBytes;
    const size_t size = own ? bytes : kTextBlockBytes;
    m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
    m_blockSizes += size;
    char* block = m_blocks.back().get();
    if (!own) {
        m_free = block + bytes;
        m_freeBytes = size - bytes;
    }
    return block;
}

void DealRecords::push_back(const DealRecord& deal) {
    const std::string* const texts[kTextCount] = {&deal.Nick,       &deal.Short_Title,
                                                  &deal.Full_Title, &deal.Num_iid,
                                                  &deal.ItemUrl,    &deal.Imagefile};
    size_t total = 0;
    for (const std::string* text : texts)
        total += text->size();
    if (total > std::numeric_limits<uint32_t>::max())
        throw ZorviaError("A deal's texts are too long");
    Row row;
    if (total > 0) {
        char* at = reserveText(total);
        row.texts = at;
        size_t end = 0;
        for (int i = 0; i < kTextCount; ++i) {
            texts[i]->copy(at + end, texts[i]->size());
            end += texts[i]->size();
            row.ends[i] = static_cast<uint32_t>(end);
        }
    }
    row.salesNum = deal.Sales_Num;
    row.stock = deal.Stock;
    row.price = deal.Price;
    row.sprice = deal.SPrice;
    row.stopTime = deal.Stop_time;
    m_rows.push_back(row);
}

std::string_view DealRecords::text(const Row& row, int which) const {
    const uint32_t begin = which == 0 ? 0 : row.ends[which - 1];
    if (row.texts == nullptr)
        return {};
    return {row.texts + begin, row.ends[which] - begin};
}

DealRecord DealRecords::operator[](size_t index) const {
    const Row& row = m_rows[index];
    DealRecord deal;
    deal.Nick = text(row, 0);
    deal.Short_Title = text(row, 1);
    deal.Full_Title = text(row, 2);
    deal.Price = row.price;
    deal.SPrice = row.sprice;
    deal.Num_iid = text(row, 3);
    deal.ItemUrl = text(row, 4);
    deal.Sales_Num = row.salesNum;
    deal.Stock = row.stock;
    deal.Imagefile = text(row, 5);
    deal.Stop_time = row.stopTime;
    return deal;
}

std::string_view DealRecords::imagefile(size_t index) const {
    return text(m_rows[index], 5);
}

size_t DealRecords::bytesHeld() const {
    constexpr size_t perNode = DequeNodeBytes<Row>() / sizeof(Row);
    const size_t nodes = m_rows.size() / perNode + 1;
    // The deque's map: a pointer per node, with room to grow at both ends.
    return nodes * DequeNodeBytes<Row>() + nodes * sizeof(void*) + m_blockSizes +
           m_blocks.capacity() * sizeof(m_blocks[0]);
}
