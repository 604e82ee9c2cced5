#pragma once
// The child count in the current net's routing tree of the element whose fanouts the calling thread decides
// on. A policy's prune_next_node needs it for every fanout of the element and the tree does not change while
// they are decided on, so between `begin` and `end` it is looked up once; outside them, afresh on every ask.

#include <cstdint>

#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_router_state.h"

namespace TARVON {

// The element whose fanouts are decided on, and its count once looked up.
struct PARENT_TREE_FANOUT_DECIDING {
    const HEAP_ELEM* parent = nullptr;
    std::int64_t tree_fanout = -1;  // before it is looked up
    std::uint64_t bracket = 0;
};

class PARENT_TREE_FANOUT {
public:
    static void begin(const HEAP_ELEM* parent) { s_deciding = {parent, -1, ++s_brackets}; }
    static void end() { s_deciding = {}; }
    // A number unique on the calling thread to the bracket now open about `parent`, or 0 when none is: what a
    // pricing step reads of the parent's branches in the tree may be kept under it for the bracket's length.
    static std::uint64_t bracket_of(const HEAP_ELEM* parent)
    {
        return s_deciding.parent == parent && parent != nullptr ? s_deciding.bracket : 0;
    }
    static std::int64_t of(const HEAP_ELEM* parent, const ROUTER_STATE& rs)
    {
        if (s_deciding.parent != parent) return rs.routing_forest.get_num_children(rs.net_id, parent->node_id);
        if (s_deciding.tree_fanout < 0) {
            s_deciding.tree_fanout = rs.routing_forest.get_num_children(rs.net_id, parent->node_id);
        }
        return s_deciding.tree_fanout;
    }

private:
    // Read for every priced fanout: in the static thread-local block (a few bytes) a read needs no call.
    [[gnu::tls_model("initial-exec")]] static inline thread_local PARENT_TREE_FANOUT_DECIDING s_deciding;
    [[gnu::tls_model("initial-exec")]] static inline thread_local std::uint64_t s_brackets = 0;
};

}  // namespace TARVON
