#pragma once
// The routing of one driver output condensed to its register stages: the root is the driver's terminal
// hop, the leaves are its loads' terminal hops and the inner nodes are the free kelo routing sites the
// routes pass through. A register stage moves one level along it: backward from the leaves below a kelo
// site into that site, or forward from the root into the sites just below it. Node ids are hop indexes of
// the design's routing records; the tree is valid until the next netlist or routing change.

#include <boost/range/iterator_range.hpp>

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;

class FENRO_RE_TREE
{
public:
    using CHILDREN = std::unordered_multimap<std::int32_t, std::int32_t>;
    using CHILD_RANGE = boost::iterator_range<CHILDREN::const_iterator>;

    // Rebuilds the tree of the output; false (the tree keeps what was entered so far) when a load is unrouted.
    bool build(const CDB_ATOM_OTERM* oterm);
    // Records one edge; true when `parent` was not a node yet.
    bool add_edge(int parent, int child);

    bool is_leaf(int re) const;
    bool is_root(int re) const;
    // -1 for none and for -1.
    int get_parent(int re) const;
    // In the multimap's order: stable while the tree is unchanged.
    CHILD_RANGE children(int re) const;
    // `re` itself when it is a leaf, else every leaf below it, depth first.
    void collect_leaves(int re, std::vector<int>& out) const;
    // The device gid of a kelo node.
    int get_re_gid(int re) const;
    // The output's terminal hop; a kelo register in the routing has none and roots at its own site on the
    // route of the output in front of it. -1 when the output has no routing.
    static int get_root_re_id(const CDB_ATOM_OTERM* oterm);

    // The terminal of a hop that names an input (output) atom port of the current routing.
    static CDB_ATOM_ITERM* get_port_input_term(int re);
    static CDB_ATOM_OTERM* get_port_output_term(int re);

private:
    static const CDB_RE_ROUTING& routing();
    void insert(int parent, int child);

    CHILDREN m_children;
    std::unordered_set<std::int32_t> m_nodes;
    std::unordered_map<std::int32_t, std::int32_t> m_parents;
};
