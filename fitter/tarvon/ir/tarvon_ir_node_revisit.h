#pragma once

#include <cstdint>

#include "fitter/tarvon/h/tarvon_cost.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "kcore/h/ktl_dense_hash.h"

namespace TARVON {

// Key under which the search remembers the cheapest arrival at a node: the same node reached with another
// number of kelos on the path, or with and without a kelo at the node itself, counts as another node.
struct NODE_REVISIT_KEY {
    bool kelo_here = false;
    std::int32_t num_kelos = -1;
    NODE_ID node = INVALID_NODE_ID;

    friend bool operator==(const NODE_REVISIT_KEY&, const NODE_REVISIT_KEY&) = default;
};

struct NODE_REVISIT_KEY_OPS {
    static std::uint32_t hash(const NODE_REVISIT_KEY& key) noexcept
    {
        const auto node = static_cast<std::uint64_t>(key.node);
        return static_cast<std::uint32_t>(node ^ (node >> 29)) * 2654435761u +
               static_cast<std::uint32_t>(key.num_kelos) * 37u + (key.kelo_here ? 1u : 0u);
    }
    static bool equal(const NODE_REVISIT_KEY& a, const NODE_REVISIT_KEY& b) noexcept { return a == b; }
};

struct NODE_REVISIT_RECORD {
    COST cost;
    std::int64_t hold_slack = 0;
};

using NODE_REVISIT_TABLE = KTL::DENSE_HASH<NODE_REVISIT_KEY, NODE_REVISIT_RECORD, NODE_REVISIT_KEY_OPS>;

}  // namespace TARVON
