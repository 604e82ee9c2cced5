#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "kcore/h/ktl_prefetch.h"

// Engine shared by KTL::DENSE_HASH and KTL::DENSE_HASH_SET: one flat slot array with two state bits
// per slot and quadratic (triangular) probing over a power-of-two capacity. The host's inline code
// reads and probes these objects too, so the field order and widths, the state encoding, the probe
// sequence and the growth rule are fixed.
namespace KTL::detail {

// Capacity able to hold n entries at load 3/4: the smallest power of two not below (4n + 2) / 3,
// 0 for n = 0. A capacity beyond 2^31 cannot be represented and is an impossible allocation.
inline std::uint32_t dense_capacity_for(std::uint64_t n)
{
    const std::uint64_t target = (4 * n + 2) / 3;
    if (target == 0) return 0;
    if (target > (std::uint64_t{1} << 31)) throw std::bad_array_new_length();
    return static_cast<std::uint32_t>(std::bit_ceil(target));
}

// POLICY supplies: KEY, SLOT, static const KEY& key_of(const SLOT&), and the iterator's REFERENCE /
// CONST_REFERENCE with static reference_of(SLOT&) / const_reference_of(const SLOT&).
template <typename POLICY, typename OPS>
class DENSE_TABLE {
public:
    using key_type = typename POLICY::KEY;
    using slot_type = typename POLICY::SLOT;

    template <bool IS_CONST>
    class ITERATOR {
    public:
        using table_type = std::conditional_t<IS_CONST, const DENSE_TABLE, DENSE_TABLE>;
        using iterator_category = std::forward_iterator_tag;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<IS_CONST, typename POLICY::CONST_REFERENCE, typename POLICY::REFERENCE>;
        using value_type = std::remove_cvref_t<reference>;
        using pointer = std::add_pointer_t<reference>;

        ITERATOR() = default;
        ITERATOR(std::uint32_t index, table_type* table) : m_index(index), m_table(table) {}
        template <bool OTHER_CONST, typename = std::enable_if_t<IS_CONST && !OTHER_CONST>>
        ITERATOR(const ITERATOR<OTHER_CONST>& other) : m_index(other.index()), m_table(other.table())
        {
        }

        std::uint32_t index() const noexcept { return m_index; }
        table_type* table() const noexcept { return m_table; }

        reference operator*() const
        {
            if constexpr (IS_CONST)
                return POLICY::const_reference_of(m_table->m_slots[m_index]);
            else
                return POLICY::reference_of(m_table->m_slots[m_index]);
        }
        pointer operator->() const { return std::addressof(**this); }
        ITERATOR& operator++()
        {
            m_index = m_table->next_occupied(m_index + 1);
            return *this;
        }
        ITERATOR operator++(int)
        {
            ITERATOR old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const ITERATOR& a, const ITERATOR& b) noexcept
        {
            return a.m_index == b.m_index && a.m_table == b.m_table;
        }

    private:
        std::uint32_t m_index = 0;
        table_type* m_table = nullptr;
    };

    using iterator = ITERATOR<false>;
    using const_iterator = ITERATOR<true>;

    DENSE_TABLE() noexcept = default;

    explicit DENSE_TABLE(std::uint32_t n) { allocate(dense_capacity_for(n)); }

    // Same capacity as the source. With few deleted slots the copy keeps every slot position (and so
    // the iteration order); otherwise it re-inserts the entries in slot order, dropping deleted slots.
    DENSE_TABLE(const DENSE_TABLE& source) : DENSE_TABLE() { copy_storage_from(source); }

    DENSE_TABLE(DENSE_TABLE&& source) noexcept { take_fields(source); }

    DENSE_TABLE& operator=(const DENSE_TABLE& source)
    {
        if (this == &source) return *this;
        if (m_capacity != source.m_capacity) {
            clear();
            copy_storage_from(source);
            return *this;
        }
        try {
            assign_slots_from(source);
        } catch (...) {
            clear();  // a partly assigned table cannot be probed; leave it empty and valid
            throw;
        }
        return *this;
    }

    DENSE_TABLE& operator=(DENSE_TABLE&& source) noexcept
    {
        if (this != &source) {
            clear();
            take_fields(source);
        }
        return *this;
    }

    ~DENSE_TABLE() { release(); }

    std::uint32_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    std::uint32_t capacity() const noexcept { return m_capacity; }
    std::uint32_t deleted_count() const noexcept { return m_deleted; }

    iterator begin() noexcept { return iterator(next_occupied(0), this); }
    iterator end() noexcept { return iterator(m_capacity, this); }
    const_iterator begin() const noexcept { return const_iterator(next_occupied(0), this); }
    const_iterator end() const noexcept { return const_iterator(m_capacity, this); }

    iterator find(const key_type& key) noexcept { return iterator(find_index(key), this); }
    const_iterator find(const key_type& key) const noexcept { return const_iterator(find_index(key), this); }
    bool contains(const key_type& key) const noexcept { return find_index(key) != m_capacity; }

    // The key's occupied slot, or the first never-used slot of its probe sequence. Deleted slots are
    // passed over and never handed out for reuse. Requires capacity > 0.
    std::uint32_t find_slot(const key_type& key) const noexcept
    {
        const std::uint32_t mask = m_capacity - 1;
        std::uint32_t i = first_probe(key);
        for (std::uint32_t step = 1;; ++step) {
            const unsigned state = slot_state(i);
            if (state == OCCUPIED) {
                if (m_ops.equal(POLICY::key_of(m_slots[i]), key)) return i;
            } else if (state == NEVER_USED) {
                return i;
            }
            i = (i + step) & mask;
        }
    }

    // Starts loading the first slot the key's lookup probes and that slot's state, for a lookup that follows soon.
    void prefetch(const key_type& key) const noexcept
    {
        if (m_capacity == 0) return;
        const std::uint32_t i = first_probe(key);
        prefetch_line(&m_states[i >> 2]);
        prefetch_line(&m_slots[i]);
    }

    // Makes room for n entries. Rebuilds (possibly to a smaller capacity) when the capacity is too
    // small for n or deleted slots have reached 1/8 of it; returns whether it rebuilt.
    bool resize(std::uint32_t n)
    {
        const std::uint64_t target = (4 * std::uint64_t{n} + 2) / 3;
        if (m_capacity >= target && std::uint64_t{m_deleted} * 8 < m_capacity) return false;
        // Never size below the live entries: they all have to fit into the rebuilt table.
        rebuild(dense_capacity_for(std::max(n, m_size)));
        return true;
    }

    bool erase(const key_type& key) noexcept
    {
        if (m_size == 0) return false;
        const std::uint32_t i = find_slot(key);
        if (slot_state(i) != OCCUPIED) return false;
        set_slot_state(i, DELETED);
        std::destroy_at(&m_slots[i]);
        --m_size;
        ++m_deleted;
        return true;
    }

    void clear() noexcept
    {
        release();
        m_slots = nullptr;
        m_size = 0;
        m_capacity = 0;
        m_states = nullptr;
        m_deleted = 0;
    }

    // Empties the table and keeps its storage, for a table filled again to about the size it had: refilled, it
    // rebuilds only once it outgrows its old capacity.
    void clear_keeping_capacity() noexcept
    {
        if (m_capacity == 0) return;
        for (std::uint32_t i = next_occupied(0); i < m_capacity; i = next_occupied(i + 1)) std::destroy_at(&m_slots[i]);
        std::memset(m_states, 0, state_bytes(m_capacity));
        m_size = 0;
        m_deleted = 0;
    }

protected:
    // Slot for inserting key after growth: {slot index, whether the key is new}.
    std::pair<std::uint32_t, bool> prepare_insert(const key_type& key)
    {
        resize(m_size + 1);
        const std::uint32_t i = find_slot(key);
        return {i, slot_state(i) != OCCUPIED};
    }

    // As operator[] probes: look first, grow only for a new key.
    std::pair<std::uint32_t, bool> prepare_lookup_or_insert(const key_type& key)
    {
        if (m_capacity > 0) {
            const std::uint32_t i = find_slot(key);
            if (slot_state(i) == OCCUPIED) return {i, false};
            if (!resize(m_size + 1)) return {i, true};
        } else {
            resize(m_size + 1);
        }
        return {find_slot(key), true};
    }

    template <typename... ARGS>
    void construct_in_slot(std::uint32_t i, ARGS&&... args)
    {
        ::new (static_cast<void*>(&m_slots[i])) slot_type(std::forward<ARGS>(args)...);
        set_slot_state(i, OCCUPIED);
        ++m_size;
    }

    slot_type& slot(std::uint32_t i) noexcept { return m_slots[i]; }
    const slot_type& slot(std::uint32_t i) const noexcept { return m_slots[i]; }

    std::uint32_t find_index(const key_type& key) const noexcept
    {
        if (m_size == 0) return m_capacity;
        const std::uint32_t i = find_slot(key);
        return slot_state(i) == OCCUPIED ? i : m_capacity;
    }

private:
    // Bit 2i of the bitmap is slot i's occupied bit, bit 2i+1 its deleted bit.
    static constexpr unsigned NEVER_USED = 0;
    static constexpr unsigned OCCUPIED = 1;
    static constexpr unsigned DELETED = 2;

    std::uint32_t first_probe(const key_type& key) const noexcept { return (m_ops.hash(key) * 37u) & (m_capacity - 1); }

    static std::size_t state_bytes(std::uint32_t capacity) noexcept { return (2 * std::size_t{capacity} + 7) / 8; }

    unsigned slot_state(std::uint32_t i) const noexcept { return (m_states[i >> 2] >> ((i & 3) * 2)) & 3u; }

    void set_slot_state(std::uint32_t i, unsigned state) noexcept
    {
        const unsigned shift = (i & 3) * 2;
        m_states[i >> 2] = static_cast<std::uint8_t>((m_states[i >> 2] & ~(3u << shift)) | (state << shift));
    }

    std::uint32_t next_occupied(std::uint32_t i) const noexcept
    {
        while (i < m_capacity && slot_state(i) != OCCUPIED) ++i;
        return i;
    }

    // Storage for capacity slots and a zeroed bitmap; the table must own nothing yet.
    void allocate(std::uint32_t capacity)
    {
        if (capacity == 0) return;
        std::allocator<std::uint8_t> byte_allocator;
        std::uint8_t* states = byte_allocator.allocate(state_bytes(capacity));
        try {
            m_slots = std::allocator<slot_type>().allocate(capacity);
        } catch (...) {
            byte_allocator.deallocate(states, state_bytes(capacity));
            throw;
        }
        std::memset(states, 0, state_bytes(capacity));
        m_states = states;
        m_capacity = capacity;
    }

    void release() noexcept
    {
        if (m_capacity == 0) return;
        for (std::uint32_t i = next_occupied(0); i < m_capacity; i = next_occupied(i + 1)) std::destroy_at(&m_slots[i]);
        std::allocator<slot_type>().deallocate(m_slots, m_capacity);
        std::allocator<std::uint8_t>().deallocate(m_states, state_bytes(m_capacity));
    }

    void take_fields(DENSE_TABLE& source) noexcept
    {
        m_slots = std::exchange(source.m_slots, nullptr);
        m_size = std::exchange(source.m_size, 0);
        m_capacity = std::exchange(source.m_capacity, 0);
        m_states = std::exchange(source.m_states, nullptr);
        m_deleted = std::exchange(source.m_deleted, 0);
        m_ops = source.m_ops;
    }

    // Moves the entries, in slot order, into fresh storage; the old storage is released only once
    // every entry has arrived, so a failure leaves the table as it was.
    void rebuild(std::uint32_t capacity)
    {
        DENSE_TABLE fresh;
        fresh.m_ops = m_ops;
        fresh.allocate(capacity);
        for (std::uint32_t i = next_occupied(0); i < m_capacity; i = next_occupied(i + 1))
            fresh.construct_in_slot(fresh.find_slot(POLICY::key_of(m_slots[i])), std::move_if_noexcept(m_slots[i]));
        std::swap(*this, fresh);
    }

    // Fills this empty, storage-less table from source (copy construction rule).
    void copy_storage_from(const DENSE_TABLE& source)
    {
        m_ops = source.m_ops;
        allocate(source.m_capacity);
        if (std::uint64_t{source.m_deleted} * 32 < source.m_capacity) {
            for (std::uint32_t i = source.next_occupied(0); i < source.m_capacity; i = source.next_occupied(i + 1))
                construct_in_slot(i, source.m_slots[i]);
            copy_bookkeeping_from(source);
        } else {
            for (std::uint32_t i = source.next_occupied(0); i < source.m_capacity; i = source.next_occupied(i + 1)) {
                const auto [slot_index, is_new] = prepare_insert(POLICY::key_of(source.m_slots[i]));
                if (is_new) construct_in_slot(slot_index, source.m_slots[i]);
            }
        }
    }

    // Equal capacities: slot by slot, then the source's bitmap and counters verbatim.
    void assign_slots_from(const DENSE_TABLE& source)
    {
        for (std::uint32_t i = 0; i < m_capacity; ++i) {
            const bool mine = slot_state(i) == OCCUPIED;
            const bool theirs = source.slot_state(i) == OCCUPIED;
            if (mine && theirs) {
                m_slots[i] = source.m_slots[i];
            } else if (mine) {
                std::destroy_at(&m_slots[i]);
                set_slot_state(i, NEVER_USED);
                --m_size;
            } else if (theirs) {
                construct_in_slot(i, source.m_slots[i]);
            }
        }
        copy_bookkeeping_from(source);
    }

    void copy_bookkeeping_from(const DENSE_TABLE& source) noexcept
    {
        if (m_capacity > 0) std::memcpy(m_states, source.m_states, state_bytes(m_capacity));
        m_size = source.m_size;
        m_deleted = source.m_deleted;
        m_ops = source.m_ops;
    }

    slot_type* m_slots = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 0;
    std::uint8_t* m_states = nullptr;
    std::uint32_t m_deleted = 0;
    [[no_unique_address]] OPS m_ops{};
};

}  // namespace KTL::detail
