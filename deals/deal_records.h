#pragma once
// The deals of a feed as the program keeps them for the whole run: one compact row per deal,
// handed out as DealRecord values. A feed may hold hundreds of thousands of deals, so a row
// keeps the numbers as numbers and the six texts in a shared arena (no string objects, no
// allocation per text), and the rows grow in fixed blocks rather than by doubling one array:
// what is held follows what was read, never twice it, and nothing is copied as it grows.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "deals/deal_record.h"

class DealRecords {
public:
    DealRecords() = default;
    DealRecords(DealRecords&&) noexcept = default;
    DealRecords& operator=(DealRecords&&) noexcept = default;
    DealRecords(const DealRecords&) = delete;
    DealRecords& operator=(const DealRecords&) = delete;

    void push_back(const DealRecord& deal);

    size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    // The deal at index (below size()), whole.
    DealRecord operator[](size_t index) const;
    // Single values without making the whole record.
    std::string_view imagefile(size_t index) const;
    int32_t salesNum(size_t index) const { return m_rows[index].salesNum; }
    void setSalesNum(size_t index, int32_t count) { m_rows[index].salesNum = count; }

    // The bytes this store has taken from the heap (rows, their blocks' map and the text arena),
    // for benchmarks and the memory tests.
    size_t bytesHeld() const;

    class const_iterator {
    public:
        using value_type = DealRecord;
        using difference_type = std::ptrdiff_t;
        const_iterator(const DealRecords* records, size_t index)
            : m_records(records), m_index(index) {}
        DealRecord operator*() const { return (*m_records)[m_index]; }
        const_iterator& operator++() {
            ++m_index;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return m_index == other.m_index; }

    private:
        const DealRecords* m_records;
        size_t m_index;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    // The texts in the order of kTextCount; each ends where the next begins.
    static constexpr int kTextCount = 6;
    struct Row {
        const char* texts = nullptr;     // in the arena; the deal's texts one after another
        uint32_t ends[kTextCount] = {};  // where each text ends, from `texts`
        int32_t salesNum = 0;
        int32_t stock = 0;
        double price = 0;
        double sprice = 0;
        DateTime stopTime = 0;
    };
    std::string_view text(const Row& row, int which) const;
    // Room for `bytes` more text bytes, kept together.
    char* reserveText(size_t bytes);

    std::deque<Row> m_rows;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_blockSizes = 0;  // bytes of every block taken, for bytesHeld
    char* m_free = nullptr;   // the unused end of the last block
    size_t m_freeBytes = 0;
};
