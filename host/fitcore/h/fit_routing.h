#pragma once
// The fitter core's routing: a forest with one tree per net, rooted at the net's driving output terminal,
// routing elements as inner nodes and sink terminals or route requests as leaves. Beside the forest it
// keeps two caches, from output terminal to its root and from input terminal to its leaf, which every
// edit here keeps current; a caller that rewrites the forest itself rebuilds them (build_*_cache, then
// set_caches) and may check them with FIT::sanity_check_routing_caches.

#include <cstdint>
#include <tuple>
#include <variant>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "host/fitcore/h/fit_terminals.h"
#include "kcore/h/kgl_forest_detail_sys.h"
#include "kcore/h/ktl_tie_hash.h"

namespace FIT
{

// A placeholder leaf for a requested route; committed to the host as a virtual sink.
struct ROUTE_REQ
{
    auto tie() const { return std::tie(); }
    friend bool operator==(const ROUTE_REQ&, const ROUTE_REQ&) = default;
};

// Alternatives in their file order: 0 a net's root, 1 a sink, 2 a routing element, 3 a route request.
// The default value (a freed slot's) is an output terminal whose ids are all invalid.
using ROUTING_NODE = std::variant<OTERM, ITERM, RE, ROUTE_REQ>;

template <typename T>
bool is(const ROUTING_NODE& node)
{
    return std::holds_alternative<T>(node);
}

using ROUTING_FOREST = KGL::FOREST<std::int32_t, ROUTING_NODE>;
using ROUTING_AUX_NODE_MAP = boost::unordered_flat_map<std::int32_t, NODE_ID, KTL::TIE_HASH>;
using ROUTING_AUX_INT_SET = boost::unordered_flat_set<std::int32_t, KTL::TIE_HASH>;
using OTERM_CACHE = boost::unordered_flat_map<OTERM, std::int32_t, KTL::TIE_HASH>;
using ITERM_CACHE = boost::unordered_flat_map<ITERM, std::int32_t, KTL::TIE_HASH>;

class ROUTING
{
public:
    ROUTING() = default;
    // Takes the three stored members and rebuilds the caches from the forest.
    ROUTING(ROUTING_FOREST forest, ROUTING_AUX_NODE_MAP aux_node_map, ROUTING_AUX_INT_SET aux_int_set);

    const ROUTING_FOREST& forest() const { return m_forest; }
    // For callers that relink or rewrite elements; they keep the caches in step (set_caches).
    ROUTING_FOREST& forest() { return m_forest; }
    const ROUTING_AUX_NODE_MAP& aux_node_map() const { return m_aux_node_map; }
    const ROUTING_AUX_INT_SET& aux_int_set() const { return m_aux_int_set; }
    const OTERM_CACHE& oterm_cache() const { return m_oterm_cache; }
    const ITERM_CACHE& iterm_cache() const { return m_iterm_cache; }
    OTERM_CACHE& oterm_cache() { return m_oterm_cache; }
    ITERM_CACHE& iterm_cache() { return m_iterm_cache; }
    void set_caches(OTERM_CACHE oterm_cache, ITERM_CACHE iterm_cache);

    bool empty() const { return m_forest.first_root() == KGL::INVALID_ID; }
    bool is_live(std::int32_t element) const;
    // Root of the terminal's net, leaf of the sink: -1 when the routing has none.
    std::int32_t find_oterm(const OTERM& oterm) const;
    std::int32_t find_iterm(const ITERM& iterm) const;

    // The terminal's root, created as the last root when it has none.
    std::int32_t insert_oterm_or_nop(const OTERM& oterm);
    // A new routing element / sink leaf / route request as the last child of parent.
    std::int32_t insert_re(std::int32_t parent, RE re);
    std::int32_t insert_iterm(std::int32_t parent, const ITERM& iterm);
    std::int32_t insert_route_req(std::int32_t parent);

    // Erases the element with its subtree; answers the erased payloads in pre-order. Terminals leave the
    // caches (a sink cached at another leaf keeps that entry).
    std::vector<ROUTING_NODE> erase(std::int32_t element);
    // Erases the routing that serves only this sink: its leaf and the chain of routing elements above it
    // that lead to nothing else. Answers the erased payloads; empty when the sink has no leaf.
    std::vector<ROUTING_NODE> erase_routing_for(const ITERM& iterm);

    // Live elements in pre-order from the first root.
    template <typename VISIT>
    void for_each_preorder(VISIT&& visit) const
    {
        for (std::int32_t i = m_forest.first_root(); i != KGL::INVALID_ID; i = m_forest.preorder_next(i))
            visit(i, m_forest[i].payload);
    }

private:
    ROUTING_FOREST m_forest;
    ROUTING_AUX_NODE_MAP m_aux_node_map;
    ROUTING_AUX_INT_SET m_aux_int_set;
    OTERM_CACHE m_oterm_cache;
    ITERM_CACHE m_iterm_cache;
};

// Caches built from the forest's live elements: every output terminal to its element, every input
// terminal to its element (a later duplicate keeps the first).
OTERM_CACHE build_oterm_cache(const ROUTING_FOREST& forest);
ITERM_CACHE build_iterm_cache(const ROUTING_FOREST& forest);

// Whether both caches name exactly the live terminal elements of the forest: every entry points at a
// live element holding its key, and every live terminal element's key is cached.
bool sanity_check_routing_caches(const ROUTING& routing);

} // namespace FIT
