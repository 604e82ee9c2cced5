#pragma once
// Records of the timing graph by id: pages of 256 records that never move (pointers handed out stay
// valid while the record lives), freed ids reused lowest first.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

template <class RECORD>
class TDB_PAGED_STORE
{
public:
    static constexpr int PAGE_SIZE = 256;

    // A fresh record (value-initialised) under the lowest free id.
    template <class... ARGS>
    RECORD& create(ARGS&&... args)
    {
        int id;
        if (m_free.empty())
        {
            id = m_bound++;
            if (static_cast<std::size_t>(id / PAGE_SIZE) == m_pages.size())
                m_pages.push_back(std::make_unique<PAGE>());
        }
        else
        {
            std::pop_heap(m_free.begin(), m_free.end(), std::greater<>());
            id = m_free.back();
            m_free.pop_back();
        }
        SLOT& slot = slot_of(id);
        slot.record = RECORD(id, std::forward<ARGS>(args)...);
        slot.live = true;
        ++m_live;
        return slot.record;
    }

    void destroy(int id)
    {
        SLOT& slot = slot_of(id);
        slot.live = false;
        slot.record = RECORD();
        m_free.push_back(id);
        std::push_heap(m_free.begin(), m_free.end(), std::greater<>());
        --m_live;
    }

    bool is_live(int id) const { return id >= 0 && id < m_bound && slot_of(id).live; }
    // Null for a free or out-of-range id. The store owns the records, not their constness: a const store
    // hands out records the graph edits through its own interface.
    RECORD* get(int id) const { return is_live(id) ? &slot_of(id).record : nullptr; }

    // Every id ever handed out is below the bound.
    int bound() const { return m_bound; }
    int size() const { return m_live; }

private:
    struct SLOT
    {
        RECORD record;
        bool live = false;
    };
    using PAGE = std::array<SLOT, PAGE_SIZE>;

    SLOT& slot_of(int id) const
    {
        return (*m_pages[static_cast<std::size_t>(id / PAGE_SIZE)])[static_cast<std::size_t>(id % PAGE_SIZE)];
    }

    std::vector<std::unique_ptr<PAGE>> m_pages;
    std::vector<int> m_free; // min-heap
    int m_bound = 0;
    int m_live = 0;
};
