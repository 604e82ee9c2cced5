#pragma once

#include <utility>

#include "kcore/h/ktl_dense_table.h"
#include "kcore/h/ktl_ops.h"

namespace KTL {

namespace detail {

template <typename K>
struct DENSE_SET_POLICY {
    using KEY = K;
    using SLOT = K;
    using REFERENCE = const K&;
    using CONST_REFERENCE = const K&;
    static const K& key_of(const K& slot) noexcept { return slot; }
    static const K& reference_of(const K& slot) noexcept { return slot; }
    static const K& const_reference_of(const K& slot) noexcept { return slot; }
};

}  // namespace detail

// Open-addressing set of K: the same table as DENSE_HASH with key-only slots.
template <typename K, typename OPS = KTL_OPS<K>>
class DENSE_HASH_SET : public detail::DENSE_TABLE<detail::DENSE_SET_POLICY<K>, OPS> {
    using BASE = detail::DENSE_TABLE<detail::DENSE_SET_POLICY<K>, OPS>;

public:
    using typename BASE::const_iterator;
    using typename BASE::iterator;

    using BASE::BASE;
    DENSE_HASH_SET() noexcept = default;

    // {position, inserted}; grows first, even for a present key.
    std::pair<iterator, bool> insert(const K& key)
    {
        const auto [i, is_new] = this->prepare_insert(key);
        if (is_new) this->construct_in_slot(i, key);
        return {iterator(i, this), is_new};
    }
};

}  // namespace KTL
