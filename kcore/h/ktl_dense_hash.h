#pragma once

#include <cstdint>
#include <stdexcept>
#include <utility>

#include "kcore/h/ktl_dense_table.h"
#include "kcore/h/ktl_ops.h"

namespace KTL {

// A map slot: the key followed by the value, each at its natural alignment.
template <typename K, typename V>
struct DENSE_HASH_ENTRY {
    K first;
    V second;
};

namespace detail {

template <typename K, typename V>
struct DENSE_MAP_POLICY {
    using KEY = K;
    using SLOT = DENSE_HASH_ENTRY<K, V>;
    using REFERENCE = SLOT&;
    using CONST_REFERENCE = const SLOT&;
    static const K& key_of(const SLOT& slot) noexcept { return slot.first; }
    static SLOT& reference_of(SLOT& slot) noexcept { return slot; }
    static const SLOT& const_reference_of(const SLOT& slot) noexcept { return slot; }
};

}  // namespace detail

// Open-addressing map from K to V (see DENSE_TABLE for the layout and probing).
template <typename K, typename V, typename OPS = KTL_OPS<K>>
class DENSE_HASH : public detail::DENSE_TABLE<detail::DENSE_MAP_POLICY<K, V>, OPS> {
    using BASE = detail::DENSE_TABLE<detail::DENSE_MAP_POLICY<K, V>, OPS>;

public:
    using mapped_type = V;
    using typename BASE::const_iterator;
    using typename BASE::iterator;

    using BASE::BASE;
    DENSE_HASH() noexcept = default;

    // The value of key, inserting the key with a value-initialised value when absent.
    V& operator[](const K& key)
    {
        const auto [i, is_new] = this->prepare_lookup_or_insert(key);
        if (is_new) this->construct_in_slot(i, key, V());
        return this->slot(i).second;
    }

    // {position, inserted}; an existing entry is left unchanged. Grows first, even for a present key.
    std::pair<iterator, bool> insert(const K& key, V value)
    {
        const auto [i, is_new] = this->prepare_insert(key);
        if (is_new) this->construct_in_slot(i, key, std::move(value));
        return {iterator(i, this), is_new};
    }

    V& at(const K& key) { return const_cast<V&>(std::as_const(*this).at(key)); }
    const V& at(const K& key) const
    {
        const std::uint32_t i = this->find_index(key);
        if (i == this->capacity()) throw std::out_of_range("Key not found");
        return this->slot(i).second;
    }
};

}  // namespace KTL
