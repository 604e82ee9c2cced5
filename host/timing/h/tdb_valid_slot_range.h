#pragma once
// The live records of a paged store between two positions, in position order: free slots are stepped
// over, so a range over a store whose records are all free is empty.

#include "host/timing/h/tdb_paged_store.h"

#include <cstddef>
#include <iterator>

template <class RECORD>
class TDB_VALID_SLOT_RANGE
{
public:
    class iterator
    {
    public:
        using value_type = RECORD;
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        iterator(const TDB_PAGED_STORE<RECORD>* store, int position, int end)
            : m_store(store), m_position(position), m_end(end)
        {
            skip_free();
        }

        RECORD& operator*() const { return *m_store->get(m_position); }
        iterator& operator++()
        {
            ++m_position;
            skip_free();
            return *this;
        }
        iterator operator++(int)
        {
            iterator before = *this;
            ++*this;
            return before;
        }
        int position() const { return m_position; }
        friend bool operator==(const iterator& a, const iterator& b) { return a.m_position == b.m_position; }

    private:
        void skip_free()
        {
            while (m_position < m_end && !m_store->is_live(m_position))
                ++m_position;
        }

        const TDB_PAGED_STORE<RECORD>* m_store = nullptr;
        int m_position = 0;
        int m_end = 0;
    };

    TDB_VALID_SLOT_RANGE(const TDB_PAGED_STORE<RECORD>& store, int start, int end)
        : m_begin(&store, start, end), m_end(&store, end, end)
    {
    }
    iterator begin() const { return m_begin; }
    iterator end() const { return m_end; }
    bool empty() const { return m_begin == m_end; }

private:
    iterator m_begin;
    iterator m_end;
};

// The range from the first live position at or after `start` (or `end` when there is none) to `end`.
template <class RECORD>
TDB_VALID_SLOT_RANGE<RECORD> make_valid_slot_range(const TDB_PAGED_STORE<RECORD>& store, int start, int end)
{
    return TDB_VALID_SLOT_RANGE<RECORD>(store, start, end);
}
