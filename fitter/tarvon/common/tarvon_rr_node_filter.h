#pragma once

#include <cstdint>
#include <functional>

#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "kcore/h/ktl_dense_hash.h"
#include "kcore/h/ktl_dense_hash_set.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;

namespace TARVON {

class DYGR_GRAPH_WRAPPER;
class ROUTER_SERVICES;

// The fit router's routing forest as the node filter reads it: elements with an id (a node id for
// routing nodes), a kind and first-child / next-sibling links; the next sibling of a root is the next root.
class FIT_ROUTING_FOREST_VIEW {
public:
    static constexpr std::uint8_t KIND_TERMINAL_ROOT = 0;
    static constexpr std::uint8_t KIND_ROUTING_NODE = 2;

    virtual ~FIT_ROUTING_FOREST_VIEW() = default;
    // First root, or -1 for an empty forest.
    virtual int get_first_root() const = 0;
    virtual std::int64_t get_id(int element) const = 0;
    virtual std::uint8_t get_kind(int element) const = 0;
    // -1 at the end.
    virtual int get_first_child(int element) const = 0;
    virtual int get_next_sibling(int element) const = 0;
};

// Which routing nodes the design's existing routing occupies, and to which routing tree each belongs
// (the routing element of the tree's driving output terminal, or -1). With autonomous rip-up it also
// keeps the trees that must not be torn up. Queries only read and may run on many search threads;
// every change is made between searches.
class RR_NODE_FILTER {
public:
    using HARD_PRESERVED_PREDICATE = std::function<bool(CDB_ATOM_ITERM*)>;

    // The fit router's empty filter: no manager, graph or routing record; autonomous rip-up off.
    RR_NODE_FILTER();
    // The incremental router's filter. With autonomous rip-up on, the trees that are hard-preserved from
    // the start are found here; the caller then marks the existing routing.
    RR_NODE_FILTER(ROUTER_SERVICES* message_manager, DYGR_GRAPH_WRAPPER* graph, const CDB_RE_ROUTING* routing,
                   bool enable_autonomous_ripup, const HARD_PRESERVED_PREDICATE& is_hard_preserved_iterm);

    // Records every routing node of every tree of `routing` as used by its tree.
    void mark_existing_routing(const CDB_RE_ROUTING& routing);
    // Records the routing nodes of the fit router's forest; a tree whose root is a terminal is
    // attributed to its root element, any other to -1.
    void mark_routing_elements(const FIT_ROUTING_FOREST_VIEW& routing);
    // Records `node` as used by the tree of routing element `re`, just inserted into `routing` for it.
    void mark_routing_gid_used(NODE_ID node, int re, const CDB_RE_ROUTING& routing);

    bool is_used(NODE_ID node) const { return m_used_nodes.contains(node); }
    void set_used(NODE_ID node, int root) { m_used_nodes[node] = root; }
    void erase(NODE_ID node) { m_used_nodes.erase(node); }
    const KTL::DENSE_HASH<NODE_ID, int>& get_used_nodes() const { return m_used_nodes; }

    // ---- autonomous rip-up (the switch must be on) ----
    void construct_initial_hard_preserved_oterms(const CDB_RE_ROUTING& routing,
                                                 const HARD_PRESERVED_PREDICATE& is_hard_preserved_iterm);
    void add_autonomous_ripup_oterm(const CDB_ATOM_OTERM* oterm);
    // The roots of the current batch's sources become hard-preserved.
    void construct_hard_preserved_oterms();
    // Ends the batch: its sources and their roots are forgotten; the initial set stays.
    void clear_autonomous_ripup();
    // Output terminal of the tree the node is used by; null when unused or the tree has no such root.
    const CDB_ATOM_OTERM* get_root_oterm(NODE_ID node) const;
    bool is_hard_preserved(NODE_ID node) const;
    // Asks the predicate of every fanout of `oterm` (all of them) and tells whether any said yes; false
    // without a predicate.
    bool any_fanout_hard_preserved(const CDB_ATOM_OTERM* oterm,
                                   const HARD_PRESERVED_PREDICATE& is_hard_preserved_iterm) const;

    // Adds the number of sink ports (input terminals with a parent) below and at `re` to `count`.
    void count_sink_ports(int re, int& count) const;

    DYGR_GRAPH_WRAPPER* get_graph() const { return m_graph; }

private:
    void require_autonomous_ripup() const;

    ROUTER_SERVICES* m_message_manager = nullptr;
    DYGR_GRAPH_WRAPPER* m_graph = nullptr;
    const CDB_RE_ROUTING* m_routing = nullptr;
    bool m_enable_autonomous_ripup = false;
    KTL::DENSE_HASH<NODE_ID, int> m_used_nodes;
    KTL::DENSE_HASH_SET<const CDB_ATOM_OTERM*> m_autonomous_ripup_oterms;
    KTL::DENSE_HASH_SET<int> m_initial_hard_preserved_oterms;
    KTL::DENSE_HASH_SET<int> m_hard_preserved_oterms;
};

}  // namespace TARVON
