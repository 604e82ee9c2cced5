#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <tuple>
#include <type_traits>
#include <utility>

#include "kcore/h/ktl_hash_lite_string_ops.h"
#include "kcore/h/ktl_hash_lite_table.h"
#include "kcore/h/ktl_ops.h"

// Node of a KTL_HASH_LITE: key, value, next node of the chain, in this order.
template <typename K, typename V>
struct KTL_HASH_LITE_NODE {
    K first;
    V second;
    KTL_HASH_LITE_NODE* next;

    explicit KTL_HASH_LITE_NODE(const K& key) : first(key), second(), next(nullptr) {}
    KTL_HASH_LITE_NODE(const K& key, const V& value) : first(key), second(value), next(nullptr) {}

    const K& key() const { return first; }
};

// Position in a KTL_HASH_LITE: {table, node, bucket index, bucket count when the position was made}. The end
// has a null node. Advancing a position after the table was rehashed is an internal error, because the
// position's bucket index no longer means anything.
template <typename TABLE, typename NODE>
class KTL_HASH_LITE_ITERATOR {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::remove_const_t<NODE>;
    using difference_type = std::ptrdiff_t;
    using pointer = NODE*;
    using reference = NODE&;

    KTL_HASH_LITE_ITERATOR() = default;
    KTL_HASH_LITE_ITERATOR(TABLE* hash, NODE* node, uint32_t bucket, uint32_t bucket_cnt)
        : m_hash(hash), m_node(node), m_bucket(bucket), m_bucket_cnt(bucket_cnt)
    {
    }

    // The first entry of hash (its end when it is empty).
    explicit KTL_HASH_LITE_ITERATOR(TABLE* hash) : m_hash(hash)
    {
        KTL_CHAINED_CHECK(hash != 0, "TARVON", "kcore/h/ktl_hash_lite_sys");
        m_bucket_cnt = hash->bucket_count();
        std::tie(m_node, m_bucket) = hash->first_node_from(0);
    }

    // A mutable position converts to a read-only one.
    template <typename OTHER_TABLE, typename OTHER_NODE,
              typename = std::enable_if_t<std::is_convertible_v<OTHER_NODE*, NODE*>>>
    KTL_HASH_LITE_ITERATOR(const KTL_HASH_LITE_ITERATOR<OTHER_TABLE, OTHER_NODE>& other)
        : m_hash(other.table()), m_node(other.node()), m_bucket(other.bucket_index()),
          m_bucket_cnt(other.recorded_bucket_count())
    {
    }

    KTL_HASH_LITE_ITERATOR& operator++()
    {
        KTL_CHAINED_CHECK((m_hash != 0) && (m_bucket_cnt == m_hash->bucket_count()), "TARVON",
                          "kcore/h/ktl_hash_lite_sys");
        if (m_node != nullptr) {
            std::tie(m_node, m_bucket) = m_hash->next_position(m_node, m_bucket);
        }
        return *this;
    }

    NODE& operator*() const { return *m_node; }
    NODE* operator->() const { return m_node; }
    template <typename OTHER_TABLE, typename OTHER_NODE>
    bool operator==(const KTL_HASH_LITE_ITERATOR<OTHER_TABLE, OTHER_NODE>& other) const
    {
        return m_node == other.node();
    }

    TABLE* table() const { return m_hash; }
    NODE* node() const { return m_node; }
    uint32_t bucket_index() const { return m_bucket; }
    uint32_t recorded_bucket_count() const { return m_bucket_cnt; }

private:
    TABLE* m_hash = nullptr;
    NODE* m_node = nullptr;
    uint32_t m_bucket = 0;
    uint32_t m_bucket_cnt = 0;
};

// Chained hash map whose entries keep their address while the table grows: buckets are prime in number, a key's
// bucket is OPS::hash(key) % bucket count, the newest entry heads its chain, and the table grows by about half
// after the insertion that takes the count past 4/5 of the buckets. Iteration runs in bucket order, chain order
// within a bucket.
template <typename K, typename V, typename OPS = KTL_OPS<K>>
class KTL_HASH_LITE : public KTL_HASH_LITE_TABLE<KTL_HASH_LITE_NODE<K, V>, OPS,
                                                 ktl_map_pool_chunk_size(sizeof(KTL_HASH_LITE_NODE<K, V>))> {
    using BASE =
        KTL_HASH_LITE_TABLE<KTL_HASH_LITE_NODE<K, V>, OPS, ktl_map_pool_chunk_size(sizeof(KTL_HASH_LITE_NODE<K, V>))>;

public:
    using key_type = K;
    using mapped_type = V;
    using node_type = KTL_HASH_LITE_NODE<K, V>;
    using iterator = KTL_HASH_LITE_ITERATOR<KTL_HASH_LITE, node_type>;
    using const_iterator = KTL_HASH_LITE_ITERATOR<const KTL_HASH_LITE, const node_type>;

    KTL_HASH_LITE() = default;
    KTL_HASH_LITE(const KTL_HASH_LITE& source) = default;
    // The source keeps no storage and a bucket count of 0; it starts again from the default size if reused.
    KTL_HASH_LITE(KTL_HASH_LITE&& source) noexcept = default;
    KTL_HASH_LITE& operator=(const KTL_HASH_LITE& source)
    {
        this->assign_from(source);
        return *this;
    }
    KTL_HASH_LITE& operator=(KTL_HASH_LITE&& source) noexcept
    {
        this->move_from(source);
        return *this;
    }

    // Value of key, inserting a value-initialised (zero) value when absent.
    V& operator[](const K& key)
    {
        return this->find_or_insert(key, [&key](void* memory) { return new (memory) node_type(key); }).node->second;
    }

    // Inserts key with a value-initialised value unless present; the flag says whether it was inserted.
    std::pair<iterator, bool> insert(const K& key)
    {
        return position_of(this->find_or_insert(key, [&key](void* memory) { return new (memory) node_type(key); }));
    }

    // Inserts (key, value) unless key is present; a present entry keeps its value.
    std::pair<iterator, bool> insert(const K& key, const V& value)
    {
        return position_of(this->find_or_insert(key, [&](void* memory) { return new (memory) node_type(key, value); }));
    }

    iterator find(const K& key)
    {
        auto found = this->find_node(key);
        return iterator(this, found.node, found.bucket, this->bucket_count());
    }
    const_iterator find(const K& key) const
    {
        auto found = this->find_node(key);
        return const_iterator(this, found.node, found.bucket, this->bucket_count());
    }

    iterator begin() { return iterator(this); }
    const_iterator begin() const { return const_iterator(this); }
    iterator end() { return iterator(this, nullptr, this->bucket_count(), this->bucket_count()); }
    const_iterator end() const { return const_iterator(this, nullptr, this->bucket_count(), this->bucket_count()); }

private:
    std::pair<iterator, bool> position_of(const typename BASE::FOUND& found)
    {
        return {iterator(this, found.node, found.bucket, this->bucket_count()), found.inserted};
    }
};
