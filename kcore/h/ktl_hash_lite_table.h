#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "kcore/h/ktl_hash_sizing.h"
#include "kcore/h/ktl_internal_error.h"
#include "kcore/h/ktl_node_pool.h"

// Reports a failed check of a chained container with the check's own text, the module tag of its users and the
// header (without its extension) as the source.
#define KTL_CHAINED_CHECK(condition, module, source)                         \
    do {                                                                     \
        if (!(condition)) [[unlikely]]                                       \
            ktl_report_internal_error(#condition, module, source, __LINE__); \
    } while (false)

// The chained hash table shared by KTL_HASH_LITE and KTL_HASH_SET_LITE. NODE is a plain record whose last
// field is `next`, with a `key()` accessor; OPS gives hash(key) and equal(a, b). The six fields below, in this
// order, are shared with the host, which fills tables handed across the library boundary.
//
// Nodes come from the table's KTL_NODE_POOL and never move: growth relinks them into a larger bucket array, so
// references to keys and values stay valid until the entry is erased or the table cleared. Erased nodes wait on
// the free list and are reused before the pool is asked again. Nodes on the free list hold no live key or value.
template <typename NODE, typename OPS, uint32_t POOL_CHUNK_SIZE>
class KTL_HASH_LITE_TABLE {
    static_assert(alignof(NODE) <= 8, "pool allocations are 8-byte aligned");

public:
    using key_type = std::remove_cvref_t<decltype(std::declval<const NODE&>().key())>;
    static constexpr uint32_t DEFAULT_SIZE_REQUEST = 60;

    KTL_HASH_LITE_TABLE() { reset_sizes(); }
    ~KTL_HASH_LITE_TABLE() { free_storage(); }

    uint32_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    uint32_t bucket_count() const { return m_bucket_count; }
    uint32_t load_limit() const { return m_load_limit; }

    // Storage observers: the bucket array, the free list and the pool are absent until the first insertion.
    NODE* const* buckets() const { return m_buckets; }
    const NODE* free_list() const { return m_free_list; }
    const KTL_NODE_POOL* pool() const { return m_pool; }

    // Sets the bucket count to n, or grows it by the library's step when n is 0, and relinks every node.
    void rehash(uint32_t n)
    {
        if (n == 0) {
            n = ktl_hash_lite_50_percent_increase_size(m_bucket_count);
        }
        if (m_buckets == nullptr) {
            set_bucket_count(n);
            return;
        }
        NODE** new_buckets = new NODE*[n]();
        NODE** old_buckets = std::exchange(m_buckets, new_buckets);
        const uint32_t old_count = m_bucket_count;
        set_bucket_count(n);
        for (uint32_t b = 0; b < old_count; ++b) {
            NODE* node = old_buckets[b];
            while (node != nullptr) {
                NODE* next = node->next;
                push_front(bucket_of(node->key()), node);
                node = next;
            }
        }
        delete[] old_buckets;
    }

    bool erase(const key_type& key)
    {
        if (m_count == 0) {
            return false;
        }
        NODE** link = &m_buckets[bucket_of(key)];
        for (NODE* node = *link; node != nullptr; link = &node->next, node = node->next) {
            if (OPS::equal(node->key(), key)) {
                *link = node->next;
                node->~NODE();
                node->next = m_free_list;
                m_free_list = node;
                --m_count;
                return true;
            }
        }
        return false;
    }

    // Empties the table. Every caller of the host passes (false, false): all chunks and the bucket array are
    // freed and the bucket count returns to the default. keep_buckets keeps (zeroed) the bucket array and its
    // count; recycle_nodes keeps the pool and puts every node on the free list.
    void clear(bool keep_buckets = false, bool recycle_nodes = false)
    {
        if (m_pool != nullptr) {
            if (recycle_nodes) {
                recycle_chained_nodes();
            } else {
                release_node_storage();
            }
        }
        if (m_buckets != nullptr) {
            if (keep_buckets) {
                std::fill_n(m_buckets, m_bucket_count, nullptr);
            } else {
                delete[] m_buckets;
                m_buckets = nullptr;
                reset_sizes();
            }
        }
        if ((m_pool != nullptr) != (m_buckets != nullptr)) {
            ensure_storage();
        }
        m_count = 0;
    }

    // Destroys every entry and returns all chunks and the pool; the (zeroed) bucket array stays for the next
    // insertion or the destructor.
    void release_nodes()
    {
        release_node_storage();
        if (m_buckets != nullptr) {
            std::fill_n(m_buckets, m_bucket_count, nullptr);
        }
    }

    // First node at or after bucket b, with its bucket; {null, bucket count} when there is none.
    std::pair<NODE*, uint32_t> first_node_from(uint32_t b) const
    {
        if (m_count != 0) {
            for (; b < m_bucket_count; ++b) {
                if (m_buckets[b] != nullptr) {
                    return {m_buckets[b], b};
                }
            }
        }
        return {nullptr, m_bucket_count};
    }

    // Position after {node, b} in iteration order: bucket order, chain order within a bucket.
    std::pair<NODE*, uint32_t> next_position(const NODE* node, uint32_t b) const
    {
        if (node->next != nullptr) {
            return {node->next, b};
        }
        return first_node_from(b + 1);
    }

protected:
    struct FOUND {
        NODE* node;
        uint32_t bucket;
        bool inserted;
    };

    KTL_HASH_LITE_TABLE(const KTL_HASH_LITE_TABLE& source)
        : m_bucket_count(source.m_bucket_count), m_load_limit(source.m_load_limit)
    {
        try {
            copy_entries_from(source);
        } catch (...) {
            free_storage();
            throw;
        }
    }

    KTL_HASH_LITE_TABLE(KTL_HASH_LITE_TABLE&& source) noexcept { steal(source); }

    void assign_from(const KTL_HASH_LITE_TABLE& source)
    {
        if (this == &source) {
            return;
        }
        clear();
        if (source.m_count != 0) {
            m_bucket_count = source.m_bucket_count;
            m_load_limit = source.m_load_limit;
            copy_entries_from(source);
        }
    }

    void move_from(KTL_HASH_LITE_TABLE& source) noexcept
    {
        if (this != &source) {
            free_storage();
            steal(source);
        }
    }

    FOUND find_node(const key_type& key) const
    {
        if (m_count == 0) {
            return {nullptr, 0, false};
        }
        const uint32_t b = bucket_of(key);
        for (NODE* node = m_buckets[b]; node != nullptr; node = node->next) {
            if (OPS::equal(node->key(), key)) {
                return {node, b, false};
            }
        }
        return {nullptr, b, false};
    }

    // Finds the key or inserts a node built by construct(void* node memory); the newest node heads its chain.
    // Growth happens after the insertion that takes the count past the load limit.
    template <typename CONSTRUCT>
    FOUND find_or_insert(const key_type& key, CONSTRUCT&& construct)
    {
        ensure_storage();
        uint32_t b = bucket_of(key);
        for (NODE* node = m_buckets[b]; node != nullptr; node = node->next) {
            if (OPS::equal(node->key(), key)) {
                return {node, b, false};
            }
        }
        NODE* node = new_node(construct);
        push_front(b, node);
        if (++m_count > m_load_limit) {
            rehash(0);
            b = bucket_of(key);
        }
        return {node, b, true};
    }

private:
    uint32_t bucket_of(const key_type& key) const { return OPS::hash(key) % m_bucket_count; }

    void push_front(uint32_t b, NODE* node)
    {
        node->next = m_buckets[b];
        m_buckets[b] = node;
    }

    void set_bucket_count(uint32_t n)
    {
        m_bucket_count = n;
        m_load_limit = static_cast<uint32_t>(uint64_t{4} * n / 5);
    }

    void reset_sizes() { set_bucket_count(ktl_hash_lite_get_next_prime(DEFAULT_SIZE_REQUEST)); }

    // The bucket array and the pool exist together; a moved-from table starts again from the default size.
    void ensure_storage()
    {
        if (m_buckets == nullptr) {
            if (m_bucket_count == 0) {
                reset_sizes();
            }
            m_buckets = new NODE*[m_bucket_count]();
        }
        if (m_pool == nullptr) {
            m_pool = new KTL_NODE_POOL(POOL_CHUNK_SIZE);
        }
    }

    template <typename CONSTRUCT>
    NODE* new_node(CONSTRUCT&& construct)
    {
        void* memory;
        if (m_free_list != nullptr) {
            memory = m_free_list;
            m_free_list = m_free_list->next;
        } else {
            memory = m_pool->allocate(sizeof(NODE));
        }
        try {
            return construct(memory);
        } catch (...) {
            auto* raw = static_cast<NODE*>(memory);
            raw->next = m_free_list;
            m_free_list = raw;
            throw;
        }
    }

    template <typename VISIT>
    void for_each_chained_node(VISIT visit)
    {
        if (m_buckets == nullptr) {
            return;
        }
        for (uint32_t b = 0; b < m_bucket_count; ++b) {
            NODE* node = m_buckets[b];
            while (node != nullptr) {
                NODE* next = node->next;
                visit(node);
                node = next;
            }
        }
    }

    void recycle_chained_nodes()
    {
        for_each_chained_node([this](NODE* node) {
            node->~NODE();
            node->next = m_free_list;
            m_free_list = node;
        });
    }

    void release_node_storage()
    {
        if constexpr (!std::is_trivially_destructible_v<NODE>) {
            if (m_count != 0) {
                for_each_chained_node([](NODE* node) { node->~NODE(); });
            }
        }
        m_free_list = nullptr;
        m_count = 0;
        delete m_pool;
        m_pool = nullptr;
    }

    void free_storage()
    {
        release_node_storage();
        delete[] m_buckets;
        m_buckets = nullptr;
    }

    // Copies the source's entries in its iteration order, each at the head of its chain, so every chain of
    // the copy runs in reverse order of the source's. The bucket count has been taken from the source.
    void copy_entries_from(const KTL_HASH_LITE_TABLE& source)
    {
        if (source.m_count == 0) {
            return;
        }
        ensure_storage();
        for (auto [node, b] = source.first_node_from(0); node != nullptr;
             std::tie(node, b) = source.next_position(node, b)) {
            NODE* copy = new_node([node](void* memory) { return new (memory) NODE(*node); });
            push_front(bucket_of(copy->key()), copy);
            ++m_count;
        }
    }

    void steal(KTL_HASH_LITE_TABLE& source) noexcept
    {
        m_count = std::exchange(source.m_count, 0);
        m_bucket_count = std::exchange(source.m_bucket_count, 0);
        m_load_limit = std::exchange(source.m_load_limit, 0);
        m_buckets = std::exchange(source.m_buckets, nullptr);
        m_free_list = std::exchange(source.m_free_list, nullptr);
        m_pool = std::exchange(source.m_pool, nullptr);
    }

    uint32_t m_count = 0;
    uint32_t m_bucket_count = 0;
    uint32_t m_load_limit = 0;
    NODE** m_buckets = nullptr;
    NODE* m_free_list = nullptr;
    KTL_NODE_POOL* m_pool = nullptr;
};
