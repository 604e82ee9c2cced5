#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "kcore/h/ktl_hash_lite_string_ops.h"
#include "kcore/h/ktl_hash_sizing.h"

// Node of a KTL_STRING_MAP: key, value, then the links of its doubly linked chain.
template <typename V>
struct KTL_STRING_MAP_NODE {
    std::string key;
    V value;
    KTL_STRING_MAP_NODE* next;
    KTL_STRING_MAP_NODE* previous;
};

// Small map from names to values for tables built once and read often (option overrides, command argument
// names). Keys are copied into the map and compared by size and bytes; a key's bucket is ktl_string_hash(key)
// modulo the bucket count; new entries head their chain. The map grows once its count reaches 4/5 of the
// buckets (from 61 buckets, on the 52nd entry). Entries are never removed.
template <typename V>
class KTL_STRING_MAP {
public:
    using node_type = KTL_STRING_MAP_NODE<V>;
    static constexpr uint32_t DEFAULT_BUCKET_COUNT = 61;

    explicit KTL_STRING_MAP(uint32_t bucket_count = DEFAULT_BUCKET_COUNT)
        : m_bucket_count(std::max(bucket_count, 1u)), m_buckets(new node_type*[m_bucket_count]())
    {
    }
    ~KTL_STRING_MAP()
    {
        for (uint32_t b = 0; b < m_bucket_count; ++b) {
            node_type* node = m_buckets[b];
            while (node != nullptr) {
                node_type* next = node->next;
                delete node;
                node = next;
            }
        }
        delete[] m_buckets;
    }
    KTL_STRING_MAP(const KTL_STRING_MAP&) = delete;
    KTL_STRING_MAP& operator=(const KTL_STRING_MAP&) = delete;

    uint32_t size() const { return m_count; }
    uint32_t bucket_count() const { return m_bucket_count; }
    int32_t collision_count() const { return m_collision_count; }

    // Value of key, or null when absent.
    V* find(std::string_view key) { return find_in(m_buckets[bucket_of(key)], key); }
    const V* find(std::string_view key) const { return find_in(m_buckets[bucket_of(key)], key); }

    // Value of key, inserting a zero (value-initialised) value when absent.
    V& operator[](std::string_view key) { return *find_or_add(key, V()).first; }

    // Sets the value of key, inserting it when absent.
    V& insert_or_assign(std::string_view key, const V& value)
    {
        auto [stored, inserted] = find_or_add(key, value);
        if (!inserted) {
            *stored = value;
        }
        return *stored;
    }

    // Makes room for n entries: grows when (n / 4) * 5 exceeds the bucket count.
    void reserve(uint32_t n)
    {
        const uint64_t target = uint64_t{n} / 4 * 5;
        if (target <= m_bucket_count) {
            return;
        }
        const uint32_t old_count = m_bucket_count;
        node_type** old_buckets = m_buckets;
        const auto capped_target = static_cast<uint32_t>(std::min<uint64_t>(target, UINT32_MAX));
        m_bucket_count = ktl_hash_50_percent_increase_size(capped_target);
        m_buckets = new node_type*[m_bucket_count]();
        for (uint32_t b = 0; b < old_count; ++b) {
            node_type* node = old_buckets[b];
            while (node != nullptr) {
                node_type* next = node->next;
                push_front(bucket_of(node->key), node);
                node = next;
            }
        }
        delete[] old_buckets;
        m_collision_count = 0;
    }

private:
    uint32_t bucket_of(std::string_view key) const { return ktl_string_hash(key) % m_bucket_count; }

    static V* find_in(node_type* chain, std::string_view key)
    {
        for (node_type* node = chain; node != nullptr; node = node->next) {
            if (node->key == key) {
                return &node->value;
            }
        }
        return nullptr;
    }

    void push_front(uint32_t b, node_type* node)
    {
        node->previous = nullptr;
        node->next = m_buckets[b];
        if (node->next != nullptr) {
            node->next->previous = node;
        }
        m_buckets[b] = node;
    }

    // {value, inserted}: the key's value, or a new entry holding initial.
    std::pair<V*, bool> find_or_add(std::string_view key, const V& initial)
    {
        const uint32_t b = bucket_of(key);
        if (m_buckets[b] != nullptr) {
            if (V* value = find_in(m_buckets[b], key)) {
                return {value, false};
            }
            ++m_collision_count;
        }
        auto* node = new node_type{std::string(key), initial, nullptr, nullptr};
        push_front(b, node);
        ++m_count;
        reserve(m_count);
        return {&node->value, true};
    }

    uint32_t m_bucket_count;
    uint32_t m_count = 0;
    node_type** m_buckets;
    int32_t m_collision_count = 0;
};
