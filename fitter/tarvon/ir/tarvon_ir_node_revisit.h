#pragma once

#include <cstdint>
#include <vector>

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

struct NODE_REVISIT_RECORD {
    COST cost;
    std::int64_t hold_slack = 0;
};

// The cheapest arrival per revisit key within one search. Every costed child of the search looks its key up,
// so a physical node finds its arrivals through a per-node slot (one array read, no hashing); the keys of one
// node are chained, which for a connection without kelos is a single record. Virtual nodes (negative ids)
// go through a small hash table. `clear` resets only the slots the search touched, so the per-node array is
// sized once, to the highest node id seen, and reused by every later search.
class NODE_REVISIT_TABLE {
public:
    const NODE_REVISIT_RECORD* find(const NODE_REVISIT_KEY& key) const;
    // Starts loading the node's slot, for a `find` soon after.
    void prefetch(NODE_ID node) const
    {
        if (node >= NODE_ID{0} && node.index() < m_first_of_node.size()) {
            __builtin_prefetch(&m_first_of_node[node.index()]);
        }
    }
    // Stores `record` unless the key already holds an arrival no dearer than it.
    void keep_cheapest(const NODE_REVISIT_KEY& key, const NODE_REVISIT_RECORD& record);
    void clear();

    bool empty() const { return m_entries.empty(); }
    std::size_t size() const { return m_entries.size(); }
    // Bytes held by the per-node slots and the records.
    std::uint64_t get_bytes_held() const;

private:
    static constexpr std::uint32_t NO_ENTRY = ~std::uint32_t{0};

    struct ENTRY {
        NODE_REVISIT_RECORD record;
        NODE_ID node;
        std::int32_t num_kelos;
        bool kelo_here;
        std::uint32_t next;  // the node's next key, or NO_ENTRY
    };

    // The node's first entry, or NO_ENTRY.
    std::uint32_t first_entry(NODE_ID node) const;
    // The slot that holds the node's first entry, grown into existence.
    std::uint32_t& first_entry_slot(NODE_ID node);

    std::vector<std::uint32_t> m_first_of_node;
    KTL::DENSE_HASH<NODE_ID, std::uint32_t> m_first_of_virtual_node;
    std::vector<ENTRY> m_entries;
};

}  // namespace TARVON
