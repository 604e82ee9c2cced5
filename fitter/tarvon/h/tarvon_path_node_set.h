#pragma once

#include <cstdint>

#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_stamped_node_index.h"

namespace TARVON {

// The nodes on one element's chain up to its route start, gathered once per expansion so that asking whether a
// fanout is already on the path costs one probe instead of a walk up the chain for every fanout. A thread reuses
// one set from one expansion to the next without allocating, and the chain is walked once.
class PATH_NODE_SET {
public:
    // Makes the set hold exactly the nodes of `he` and its ancestors.
    void assign(const HEAP_ELEM* he)
    {
        m_nodes.clear();
        for (const HEAP_ELEM* up = he; up != nullptr; up = up->parent) m_nodes.insert(up->node_id, {});
    }

    bool contains(NODE_ID node) const { return m_nodes.find(node) != nullptr; }

private:
    struct NO_VALUE {};
    STAMPED_NODE_INDEX<NO_VALUE, 64> m_nodes;
};

}  // namespace TARVON
