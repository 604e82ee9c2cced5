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

// Node of a KTL_HASH_SET_LITE: the key, then the next node of the chain.
template <typename K>
struct KTL_HASH_SET_LITE_NODE {
    K value;
    KTL_HASH_SET_LITE_NODE* next;

    explicit KTL_HASH_SET_LITE_NODE(const K& key) : value(key), next(nullptr) {}

    const K& key() const { return value; }
};

// Read-only position in a KTL_HASH_SET_LITE: {set, node, bucket index, bucket count when made}; the end has a
// null node. Advancing after the set was rehashed is an internal error.
template <typename SET, typename K>
class KTL_HASH_SET_LITE_ITERATOR {
    using NODE = const KTL_HASH_SET_LITE_NODE<K>;

public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = K;
    using difference_type = std::ptrdiff_t;
    using pointer = const K*;
    using reference = const K&;

    KTL_HASH_SET_LITE_ITERATOR() = default;
    KTL_HASH_SET_LITE_ITERATOR(const SET* set, NODE* node, uint32_t bucket, uint32_t bucket_cnt)
        : m_set(set), m_node(node), m_bucket(bucket), m_bucket_cnt(bucket_cnt)
    {
    }

    // The first key of set (its end when it is empty).
    explicit KTL_HASH_SET_LITE_ITERATOR(const SET* set) : m_set(set)
    {
        KTL_CHAINED_CHECK(set != 0, "FENRO", "kcore/h/ktl_hash_set_lite_sys");
        m_bucket_cnt = set->bucket_count();
        std::tie(m_node, m_bucket) = set->first_node_from(0);
    }

    KTL_HASH_SET_LITE_ITERATOR& operator++()
    {
        KTL_CHAINED_CHECK((m_set != 0) && (m_bucket_cnt == m_set->bucket_count()), "FENRO",
                          "kcore/h/ktl_hash_set_lite_sys");
        if (m_node != nullptr) {
            std::tie(m_node, m_bucket) = m_set->next_position(m_node, m_bucket);
        }
        return *this;
    }

    const K& operator*() const { return m_node->value; }
    const K* operator->() const { return &m_node->value; }
    bool operator==(const KTL_HASH_SET_LITE_ITERATOR& other) const { return m_node == other.m_node; }

    NODE* node() const { return m_node; }
    uint32_t bucket_index() const { return m_bucket; }

private:
    const SET* m_set = nullptr;
    NODE* m_node = nullptr;
    uint32_t m_bucket = 0;
    uint32_t m_bucket_cnt = 0;
};

// Chained hash set with the sizing, growth, chain order and iteration order of KTL_HASH_LITE.
template <typename K, typename OPS = KTL_OPS<K>>
class KTL_HASH_SET_LITE : public KTL_HASH_LITE_TABLE<KTL_HASH_SET_LITE_NODE<K>, OPS, KTL_NODE_POOL::SET_CHUNK_SIZE> {
    using BASE = KTL_HASH_LITE_TABLE<KTL_HASH_SET_LITE_NODE<K>, OPS, KTL_NODE_POOL::SET_CHUNK_SIZE>;

public:
    using key_type = K;
    using node_type = KTL_HASH_SET_LITE_NODE<K>;
    using iterator = KTL_HASH_SET_LITE_ITERATOR<KTL_HASH_SET_LITE, K>;
    using const_iterator = iterator;

    KTL_HASH_SET_LITE() = default;
    KTL_HASH_SET_LITE(const KTL_HASH_SET_LITE& source) = default;
    KTL_HASH_SET_LITE(KTL_HASH_SET_LITE&& source) noexcept = default;
    KTL_HASH_SET_LITE& operator=(const KTL_HASH_SET_LITE& source)
    {
        this->assign_from(source);
        return *this;
    }
    KTL_HASH_SET_LITE& operator=(KTL_HASH_SET_LITE&& source) noexcept
    {
        this->move_from(source);
        return *this;
    }

    // Inserts key unless present; the flag says whether it was inserted.
    std::pair<iterator, bool> insert(const K& key)
    {
        auto found = this->find_or_insert(key, [&key](void* memory) { return new (memory) node_type(key); });
        return {iterator(this, found.node, found.bucket, this->bucket_count()), found.inserted};
    }

    iterator find(const K& key) const
    {
        auto found = this->find_node(key);
        return iterator(this, found.node, found.bucket, this->bucket_count());
    }
    bool contains(const K& key) const { return this->find_node(key).node != nullptr; }

    iterator begin() const { return iterator(this); }
    iterator end() const { return iterator(this, nullptr, this->bucket_count(), this->bucket_count()); }
};
