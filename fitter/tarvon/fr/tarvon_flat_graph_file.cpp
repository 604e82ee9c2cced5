/*
 * Turns a flat routing graph into an exchange-file record and rebuilds a graph from one. Writing
 * numbers the edges along the fanout rows and expresses both compressed adjacencies as linked
 * lists of those numbers; reading follows the lists back into rows, so the order within a row
 * survives the trip. The reader fills an empty graph piece by piece: grid, family and last
 * physical node come first because the later steps check node records and maps against them. A
 * failed check throws an input error that names the file, so a caller gets a complete graph or
 * none.
 */
#include "fitter/tarvon/fr/tarvon_flat_graph_file.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/fr/tarvon_flat_graph.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_safe_format.h"
#include "fitter/tarvon/ostrel_interface/tarvon_alm_node_types.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_util.h"
#include "host/core/h/host_input_error.h"
#include "host/core/h/ktl_tie_file.h"
#include "host/device/h/dev_constants.h"

namespace TARVON {

namespace {

// Serves both as the record name handed to the file reader and as the prefix of the error
// messages.
constexpr const char* RECORD = "flat graph";
// Side length of the square delay tables and exclusive upper bound of a virtual type value.
constexpr int TYPES = VIRTUAL_NODE_TYPE::size();
// The kind attribute written for an ALM virtual node, which has no device element.
constexpr std::int32_t VIRTUAL_NODE_CLASS = 19;
// Kinds are accepted from 1 to 8 inclusive, so a record whose kind was left at zero is refused.
constexpr std::uint8_t FIRST_KIND = 1;
constexpr std::uint8_t LAST_KIND = 8;
// Subgraph values run from 0 to this one, inclusive.
constexpr std::int32_t LAST_SUBGRAPH = 3;
// The gid-to-node table is dense over route-element indexes, forbidden elements included: a file whose largest
// gid lies this far beyond its physical nodes is refused rather than sized from that gid.
constexpr std::uint64_t GID_SLACK_FACTOR = 4;
// The constant part leaves room for small graphs: with 1000 physical nodes, the largest gid index
// must stay below 4 * 1000 + 4096 = 8096.
constexpr std::uint64_t GID_SLACK = 4096;

// The four 16-bit fields of the graph's packed location keys, in key order.
struct KEY_FIELDS {
    int a, b, c, d;
};

// Inverse of the graph's location_key, with the first field in the top 16 bits.
KEY_FIELDS unpack(std::int64_t key)
{
    // The narrowing to a signed 16-bit value drops the higher fields and restores the sign: key
    // 0x000300050002FFFF unpacks to 3, 5, 2, -1.
    const auto field = [key](int shift) { return static_cast<int>(static_cast<std::int16_t>(key >> shift)); };
    return {field(48), field(32), field(16), field(0)};
}

// Takes a 64-bit value so that the test sees it before any narrowing. A larger number would
// otherwise wrap into a valid-looking node field, or into the key of another location.
bool fits16(std::int64_t value) { return value >= INT16_MIN && value <= INT16_MAX; }

// Cuts a flat row-major table into one row per source type; read_alm_tables joins the rows again.
// The table must already hold TYPES * TYPES entries.
DELAY_TABLE_RECORD delay_table_record(const std::vector<MINMAX_DELAY>& table)
{
    DELAY_TABLE_RECORD rows(static_cast<std::size_t>(TYPES));
    for (int from = 0; from < TYPES; ++from)
        for (int to = 0; to < TYPES; ++to) {
            // With 71 types, the delay from type 2 to type 5 is at 2 * 71 + 5 = 147.
            const MINMAX_DELAY& d = table[static_cast<std::size_t>(from * TYPES + to)];
            rows[static_cast<std::size_t>(from)].push_back({d.min_rise, d.min_fall, d.max_rise, d.max_fall});
        }
    return rows;
}

}  // namespace

// The file's error for what is wrong with the record read from it.
class FLAT_GRAPH_FILE::FAULT {
public:
    explicit FAULT(const std::string& path) : m_path(path) {}
    // Never returns, which lets callers use a value right after the check that refuses it, with no
    // else branch or return.
    [[noreturn]] void operator()(const std::string& what) const
    {
        throw HOST_INPUT_ERROR(m_path + ": " + RECORD + ": " + what);
    }

private:
    // A reference, not a copy: the path must outlive this object, as the argument of read does.
    const std::string& m_path;
};

// ---- writing ----

ADJACENCY_LIST_RECORD FLAT_GRAPH_FILE::adjacency_record(const TARVON_FLAT_GRAPH& g)
{
    // Node and edge ids are positions in the record's arrays. In each link pair, first belongs to
    // the outgoing list and second to the incoming one, so a single pass over the links cannot
    // serve both.
    ADJACENCY_LIST_RECORD a;
    const std::size_t nodes = g.m_nodes.size();
    const std::size_t edges = g.m_fanout_targets.size();
    for (std::size_t v = 0; v < nodes; ++v) {
        const FLAT_NODE& r = g.m_nodes[v];
        // Physical nodes come first, so one comparison separates the two groups; a last physical
        // id of -1 makes every node virtual.
        const bool is_virtual = static_cast<NODE_ID>(v) > g.m_last_physical_node_id;
        // The class table covers only elements of physical nodes, so the virtual case has to be
        // decided before at() is reached, which throws on an element beyond the table.
        a.nodes.push_back({static_cast<std::int64_t>(v),
                           r.element,
                           is_virtual ? VIRTUAL_NODE_CLASS : g.m_element_classes.at(r.element),
                           {r.x, r.y},
                           r.n,
                           r.index,
                           r.length,
                           r.kind,
                           r.is_kelo(),
                           r.subgraph,
                           {r.virtual_type}});
    }
    // Edge ids follow the fanout rows: a node's outgoing edges are consecutive, in their order.
    a.edges.resize(edges);
    // Only the first and next links are filled. The last and previous links stay out of the
    // record, which read_adjacency accepts.
    a.node_first.links.resize(nodes);
    a.edge_next.links.resize(edges);
    for (std::size_t v = 0; v < nodes; ++v) {
        const std::uint32_t begin = g.m_fanout_begin[v];
        const std::uint32_t end = g.m_fanout_begin[v + 1];
        // A node without fanouts keeps the link's default. A node whose row spans 10 to 13 gets
        // first link 10, then edges 10 and 11 link to 11 and 12.
        if (begin < end) a.node_first.links[v].first = begin;
        for (std::uint32_t e = begin; e < end; ++e) {
            a.edges[e] = {static_cast<std::int64_t>(v), g.m_fanout_targets[e]};
            // The row's last edge gets no next link; otherwise the list would run on into the
            // edges of the following node.
            if (e + 1 < end) a.edge_next.links[e].first = e + 1;
        }
    }
    // Incoming lists keep the fanin rows' order. An edge of the i-th fanin of t is the first edge from that source
    // to t not yet taken: edges sorted by (target, source, id) hold each such run in id order.
    std::vector<std::uint32_t> by_target(edges);
    // Sorts ids rather than the edges themselves, because an edge's position is its id and the
    // links above already refer to it.
    for (std::uint32_t e = 0; e < edges; ++e) by_target[e] = e;
    const auto order = [&a](std::uint32_t x, std::uint32_t y) {
        return std::tie(a.edges[x].second, a.edges[x].first, x) < std::tie(a.edges[y].second, a.edges[y].first, y);
    };
    std::sort(by_target.begin(), by_target.end(), order);
    // Marks edges already placed on an incoming list, so parallel edges are told apart: if edges
    // 20 and 21 both run from 3 to 7, the first fanin 3 of node 7 takes 20 and the second takes
    // 21.
    std::vector<bool> taken(edges);
    for (std::size_t t = 0; t < nodes; ++t) {
        // Id of the edge placed last on this node's incoming list; -1 while the list is empty,
        // which sends the next edge to the node's first link instead of an edge's next link.
        std::int64_t previous = -1;
        for (std::uint32_t i = g.m_fanin_begin[t]; i < g.m_fanin_begin[t + 1]; ++i) {
            const auto source = static_cast<std::int64_t>(g.m_fanin_sources[i]);
            const auto target = static_cast<std::int64_t>(t);
            // The key leaves out the edge id, so the search lands on the lowest id of the run with
            // this target and source.
            auto it = std::lower_bound(by_target.begin(), by_target.end(), std::pair(target, source),
                                       [&a](std::uint32_t e, const std::pair<std::int64_t, std::int64_t>& key) {
                                           return std::pair(a.edges[e].second, a.edges[e].first) < key;
                                       });
            while (it != by_target.end() && taken[*it]) ++it;
            // Skipping taken edges can step past the end of the run, so both ends are compared
            // again. A mismatch means the fanin rows hold an edge that the fanout rows lack, or
            // hold it more often.
            if (it == by_target.end() || a.edges[*it].first != source || a.edges[*it].second != target)
                TARVON_INTERNAL_ERROR("fanin has a matching fanout");
            taken[*it] = true;
            (previous < 0 ? a.node_first.links[t] : a.edge_next.links[static_cast<std::size_t>(previous)]).second = *it;
            previous = *it;
        }
    }
    return a;
}

// Entries of the two location maps come out in the hash tables' own order; the reader inserts them
// by key, so that order carries no meaning.
FLAT_GRAPH_RECORD FLAT_GRAPH_FILE::to_record(const TARVON_FLAT_GRAPH& g)
{
    FLAT_GRAPH_RECORD record;
    record.graph = adjacency_record(g);
    for (std::size_t node = 0; node < g.m_node_id_to_gid.size(); ++node) {
        const auto gid = static_cast<std::uint32_t>(g.m_node_id_to_gid[node].value);
        record.node_id_to_gid.push_back({static_cast<std::int64_t>(node), gid});
    }
    // The position in this table is a route-element index, not a gid, so the gid is fetched
    // through the node. Forbidden elements hold -1 and are left out; the reader fills those gaps
    // with -1 again.
    for (const std::int32_t node : g.m_gid_to_node_id)
        if (node >= 0)
            record.gid_to_node_id.push_back(
                {static_cast<std::uint32_t>(g.m_node_id_to_gid[static_cast<std::size_t>(node)].value), node});
    record.nx = g.m_nx;
    record.ny = g.m_ny;
    // The ALM inputs take the lowest LAB indices, so their count is also the index of the first
    // output.
    record.first_alm_output_lab_re = g.m_num_alm_input_lab_res;
    record.base_family = g.m_family;
    for (const auto& [key, gid] : g.m_elem_enum_and_location_to_gid) {
        const KEY_FIELDS f = unpack(key);
        // The packed key has no room for the element; it can be added as a constant because this
        // map holds LAB_REs only.
        record.elem_enum_and_location_to_gid.push_back(
            {{DEV_ELEMENT_LAB_RE, f.a, f.b, f.c, f.d}, static_cast<std::uint32_t>(gid.value)});
    }
    record.enable_virtual_nodes = g.m_enable_virtual_nodes;
    record.last_physical_node_id = g.m_last_physical_node_id.value;
    for (const auto& [key, node] : g.m_xya_node_type_to_node_id) {
        const KEY_FIELDS f = unpack(key);
        record.xya_node_type_to_node_id.push_back({{f.a, f.b, f.c, {static_cast<std::uint64_t>(f.d)}}, node.value});
    }
    record.lab_edge_delays = delay_table_record(g.m_delays[0]);
    record.mlab_edge_delays = delay_table_record(g.m_delays[1]);
    record.mlab_locations.num_rows = g.m_nx;
    record.mlab_locations.num_cols = g.m_ny;
    // Columns are laid end to end, which puts tile (x, y) at bit x * ny + y: with ny = 10, tile
    // (3, 4) is bit 34.
    for (const std::vector<bool>& column : g.m_is_mlab)
        record.mlab_locations.bits.insert(record.mlab_locations.bits.end(), column.begin(), column.end());
    return record;
}

void FLAT_GRAPH_FILE::write(const TARVON_FLAT_GRAPH& graph, const std::string& path)
{
    // The record is built completely before the write call starts, so an inconsistent adjacency is
    // reported before this file is touched.
    KTL::tie_write_file(path, to_record(graph), true);
}

// ---- reading ----

namespace {

// Follows one kind of list (outgoing or incoming) from every node into compressed rows. Every edge must be on
// exactly one list of that kind, the list of its own end node.
template <class FIRST, class NEXT, class OWNER, class OTHER, class FAIL>
void read_lists(const ADJACENCY_LIST_RECORD& a, const char* kind, FIRST first, NEXT next, OWNER owner, OTHER other,
                std::vector<std::uint32_t>& begin, std::vector<std::uint32_t>& ids, const FAIL& fail)
{
    const std::size_t nodes = a.nodes.size();
    const std::size_t edges = a.edges.size();
    // Besides catching an edge shared by two lists, this ends the walk on a list that loops: the
    // second visit to an edge fails.
    std::vector<bool> listed(edges);
    begin.assign(nodes + 1, 0);
    ids.clear();
    ids.reserve(edges);
    for (std::size_t v = 0; v < nodes; ++v) {
        // Offsets are taken before the node's own edges are added, so a node without edges gets an
        // empty range: rows of 2, 0 and 1 edges give 0, 2, 2, 3.
        begin[v] = static_cast<std::uint32_t>(ids.size());
        for (std::int64_t e = first(a.node_first.links[v]); e != -1;
             e = next(a.edge_next.links[static_cast<std::size_t>(e)])) {
            // Has to precede both uses of the id as an index, the edge lookup below and the step
            // to the next link.
            if (e < 0 || static_cast<std::uint64_t>(e) >= edges)
                fail(safe_sprintf("the %s list of node %zu names edge %lld of %zu", kind, v, static_cast<long long>(e),
                                  edges));
            const ID_PAIR_RECORD& edge = a.edges[static_cast<std::size_t>(e)];
            if (owner(edge) != static_cast<std::int64_t>(v) || listed[static_cast<std::size_t>(e)])
                fail(safe_sprintf("edge %lld is on the %s list of node %zu", static_cast<long long>(e), kind, v));
            listed[static_cast<std::size_t>(e)] = true;
            // The narrowing keeps the value because read_adjacency has already checked that both
            // ends of every edge name a node.
            ids.push_back(static_cast<std::uint32_t>(other(edge)));
        }
    }
    // The extra entry closes the last node's row; the graph's span accessors read the offset at v
    // + 1 for every node.
    begin[nodes] = static_cast<std::uint32_t>(ids.size());
    // No edge can be listed twice by now, so equal counts prove that none was left out.
    if (ids.size() != edges) fail(safe_sprintf("%zu edges are on no %s list", edges - ids.size(), kind));
}

}  // namespace

// Checks counts first, then link values and edge ends, and only then walks the lists, because
// read_lists indexes by node and edge without checking the array sizes itself.
void FLAT_GRAPH_FILE::read_adjacency(const ADJACENCY_LIST_RECORD& a, TARVON_FLAT_GRAPH& g, const FAULT& fail)
{
    const std::size_t nodes = a.nodes.size();
    const std::size_t edges = a.edges.size();
    // The graph keeps node ids in signed and edge offsets in unsigned 32-bit integers, hence the
    // two different limits.
    if (nodes > INT32_MAX || edges > UINT32_MAX) fail(safe_sprintf("%zu nodes and %zu edges", nodes, edges));
    if (a.node_first.links.size() != nodes || a.edge_next.links.size() != edges)
        fail(safe_sprintf("%zu first links for %zu nodes, %zu next links for %zu edges", a.node_first.links.size(),
                          nodes, a.edge_next.links.size(), edges));
    // The last and previous links only serve adding and removing edges: released once the list is finalized, and
    // never followed here, but when present they must fit the list.
    if ((!a.node_last.links.empty() && a.node_last.links.size() != nodes) ||
        (!a.edge_prev.links.empty() && a.edge_prev.links.size() != edges))
        fail(safe_sprintf("%zu last links for %zu nodes, %zu previous links for %zu edges", a.node_last.links.size(),
                          nodes, a.edge_prev.links.size(), edges));
    // These links are only range-checked; -1 stands for no edge and is accepted.
    for (const LINKS_RECORD* links : {&a.node_last, &a.edge_prev})
        for (const ID_PAIR_RECORD& link : links->links)
            for (const std::int64_t e : {link.first, link.second})
                if (e < -1 || e >= static_cast<std::int64_t>(edges))
                    fail(safe_sprintf("a last or previous link names edge %lld of %zu", static_cast<long long>(e),
                                      edges));
    // Nothing of this system removes nodes or edges, so a graph it reads has no holes.
    if (a.free_node != -1 || a.free_edge != -1)
        fail(safe_sprintf("freed slots (node %lld, edge %lld) in a graph that must be compact",
                          static_cast<long long>(a.free_node), static_cast<long long>(a.free_edge)));
    for (std::size_t e = 0; e < edges; ++e) {
        const ID_PAIR_RECORD& edge = a.edges[e];
        if (edge.first < 0 || edge.first >= static_cast<std::int64_t>(nodes) || edge.second < 0 ||
            edge.second >= static_cast<std::int64_t>(nodes))
            fail(safe_sprintf("edge %zu (%lld -> %lld) names no node of %zu", e, static_cast<long long>(edge.first),
                              static_cast<long long>(edge.second), nodes));
    }
    // Outgoing pass: an edge belongs to the list of its source, and the row stores its target.
    read_lists(
        a, "outgoing", [](const ID_PAIR_RECORD& l) { return l.first; }, [](const ID_PAIR_RECORD& l) { return l.first; },
        [](const ID_PAIR_RECORD& e) { return e.first; }, [](const ID_PAIR_RECORD& e) { return e.second; },
        g.m_fanout_begin, g.m_fanout_targets, fail);
    // Incoming pass with the roles swapped. Since each pass must use every edge exactly once, the
    // fanin and fanout rows end up describing the same set of edges.
    read_lists(
        a, "incoming", [](const ID_PAIR_RECORD& l) { return l.second; },
        [](const ID_PAIR_RECORD& l) { return l.second; }, [](const ID_PAIR_RECORD& e) { return e.second; },
        [](const ID_PAIR_RECORD& e) { return e.first; }, g.m_fanin_begin, g.m_fanin_sources, fail);
}

// Needs the grid size and the last physical node id to be set in the graph, since they decide
// which range a position must fit.
void FLAT_GRAPH_FILE::read_nodes(const std::vector<FLAT_NODE_RECORD>& records, TARVON_FLAT_GRAPH& g, const FAULT& fail)
{
    g.m_nodes.reserve(records.size());
    for (std::size_t node = 0; node < records.size(); ++node) {
        const FLAT_NODE_RECORD& r = records[node];
        const bool is_virtual = static_cast<NODE_ID>(node) > g.m_last_physical_node_id;
        // Virtual nodes and LAB_REs index the MLAB tiles by position (the in-ALM delay of their edges).
        const bool has_tile = is_virtual || r.element_enum == DEV_ELEMENT_LAB_RE;
        // Ids must equal positions because nodes are addressed by index. All ranges are tested
        // here, before the narrowing casts below. Nodes that need no tile may lie outside the
        // grid, but not at negative coordinates.
        if (r.id != static_cast<std::int64_t>(node) || r.kind < FIRST_KIND || r.kind > LAST_KIND || r.subgraph < 0 ||
            r.subgraph > LAST_SUBGRAPH || r.virtual_type.value >= static_cast<std::uint64_t>(TYPES) ||
            !fits16(r.subloc) || !fits16(r.index) || !fits16(r.length) || r.far_end.x < 0 || r.far_end.y < 0 ||
            !fits16(r.far_end.x) || !fits16(r.far_end.y) ||
            (has_tile && (r.far_end.x >= g.m_nx || r.far_end.y >= g.m_ny)))
            fail(safe_sprintf("node record %zu out of range", node));
        FLAT_NODE n{};
        n.element = r.element_enum;
        n.kind = static_cast<std::uint8_t>(r.kind);
        n.subgraph = static_cast<std::int8_t>(r.subgraph);
        n.virtual_type = static_cast<std::uint8_t>(r.virtual_type.value);
        // A physical node's flags are derived again from its element, kind and kelo mark, as the
        // record carries no flag byte; a virtual node can only have the kelo flag.
        n.flags = is_virtual ? (r.is_kelo ? FLAT_NODE::IS_KELO : std::uint8_t{0})
                             : TARVON_FLAT_GRAPH::physical_flags(n.element, n.kind, r.is_kelo);
        n.x = static_cast<std::int16_t>(r.far_end.x);
        n.y = static_cast<std::int16_t>(r.far_end.y);
        n.n = static_cast<std::int16_t>(r.subloc);
        n.index = static_cast<std::int16_t>(r.index);
        n.length = static_cast<std::int16_t>(r.length);
        g.m_nodes.push_back(n);
        if (is_virtual) continue;
        std::vector<std::int32_t>& classes = g.m_element_classes;
        // New slots start at -1, meaning that no node has named the element yet: element 40 with a
        // table of 12 entries grows it to 41.
        if (r.element_enum >= classes.size()) classes.resize(r.element_enum + 1U, -1);
        // The graph keeps one class per element, so nodes that disagree could not both be
        // represented.
        if (classes[r.element_enum] != -1 && classes[r.element_enum] != r.element_class)
            fail(safe_sprintf("node record %zu gives element %u the kind %d, an earlier one %d", node,
                              unsigned{r.element_enum}, r.element_class, classes[r.element_enum]));
        classes[r.element_enum] = r.element_class;
    }
}

// Loads the node-to-gid map first and then uses it to verify the inverse, so the two tables cannot
// contradict each other.
void FLAT_GRAPH_FILE::read_gid_maps(const FLAT_GRAPH_RECORD& record, TARVON_FLAT_GRAPH& g, const FAULT& fail)
{
    // Ids start at 0: a last id of 99 means 100 physical nodes, and -1 means none.
    const auto physical = static_cast<std::size_t>(g.m_last_physical_node_id.value + 1);
    if (record.node_id_to_gid.size() != physical || record.gid_to_node_id.size() != physical)
        fail(safe_sprintf("%zu node-to-gid and %zu gid-to-node entries for %zu physical nodes",
                          record.node_id_to_gid.size(), record.gid_to_node_id.size(), physical));
    // The invalid gid marks a node not seen yet. As the number of entries equals the number of
    // nodes, refusing repeats also guarantees that no node stays without a gid.
    g.m_node_id_to_gid.assign(physical, INVALID_ROUTING_GID);
    std::uint32_t largest_index = 0;
    for (const NODE_GID_RECORD& entry : record.node_id_to_gid) {
        const ROUTING_GID gid{static_cast<std::int32_t>(entry.gid)};
        if (entry.node < 0 || static_cast<std::uint64_t>(entry.node) >= physical || !dev_is_routing_gid(gid.value) ||
            g.m_node_id_to_gid[static_cast<std::size_t>(entry.node)] != INVALID_ROUTING_GID)
            fail(safe_sprintf("node-to-gid entry (%lld, %u) names no physical node, no routing gid or a node "
                              "twice",
                              static_cast<long long>(entry.node), entry.gid));
        g.m_node_id_to_gid[static_cast<std::size_t>(entry.node)] = gid;
        largest_index = std::max(largest_index, dev_routing_index_of_gid(gid.value));
    }
    if (physical > 0 && largest_index >= GID_SLACK_FACTOR * physical + GID_SLACK)
        fail(safe_sprintf("gid index %u is far beyond the %zu physical nodes", largest_index, physical));
    // Without physical nodes the table stays empty, rather than getting a slot for index 0.
    g.m_gid_to_node_id.assign(physical > 0 ? largest_index + std::size_t{1} : 0, -1);
    // With one gid per node, inverse entries without repeats cover every node once.
    for (const GID_NODE_RECORD& entry : record.gid_to_node_id) {
        const ROUTING_GID gid{static_cast<std::int32_t>(entry.gid)};
        // Agreement with the first map also shows that the gid is valid and its index no larger
        // than the largest one, which keeps the slot lookup below in range.
        if (entry.node < 0 || static_cast<std::uint64_t>(entry.node) >= physical ||
            g.m_node_id_to_gid[static_cast<std::size_t>(entry.node)] != gid)
            fail(safe_sprintf("gid maps disagree at gid %u", entry.gid));
        std::int32_t& slot = g.m_gid_to_node_id[dev_routing_index_of_gid(gid.value)];
        // Two nodes that share a gid pass the first loop and are caught here, when the second one
        // finds the slot occupied.
        if (slot != -1) fail(safe_sprintf("gid %u is mapped twice", entry.gid));
        slot = static_cast<std::int32_t>(entry.node);
    }
}

// Must follow read_nodes and read_gid_maps: it bounds virtual node ids by the number of nodes and
// looks up each LAB_RE's gid in the graph.
void FLAT_GRAPH_FILE::read_location_maps(const FLAT_GRAPH_RECORD& record, TARVON_FLAT_GRAPH& g, const FAULT& fail)
{
    const auto nodes = static_cast<std::int64_t>(g.m_nodes.size());
    for (const LOCATION_GID_RECORD& entry : record.elem_enum_and_location_to_gid) {
        const FLAT_LOCATION_KEY& k = entry.key;
        // The insert comes last in the condition, so a key is packed only from fields that fit 16
        // bits. It stores the entry and, by reporting an existing key, detects a repeat.
        if (k.element_enum != DEV_ELEMENT_LAB_RE || !fits16(k.x) || !fits16(k.y) || !fits16(k.subloc) ||
            !fits16(k.index) ||
            g.gid_to_node_id(ROUTING_GID{static_cast<std::int32_t>(entry.gid)}) == INVALID_NODE_ID ||
            !g.m_elem_enum_and_location_to_gid
                 .insert(TARVON_FLAT_GRAPH::location_key(k.x, k.y, k.subloc, k.index),
                         ROUTING_GID{static_cast<std::int32_t>(entry.gid)})
                 .second)
            fail(safe_sprintf("LAB_RE location entry (%u, %d, %d, %d, %d) -> gid %u is out of range or repeated",
                              unsigned{k.element_enum}, k.x, k.y, k.subloc, k.index, entry.gid));
    }
    for (const XYA_NODE_RECORD& entry : record.xya_node_type_to_node_id) {
        const XYA_NODE_TYPE_KEY& k = entry.key;
        // The node must lie after the last physical node and inside the graph, so this map can
        // lead only to virtual nodes.
        if (!fits16(k.x) || !fits16(k.y) || !fits16(k.alm) || k.type.value >= static_cast<std::uint64_t>(TYPES) ||
            entry.node <= g.m_last_physical_node_id.value || entry.node >= nodes ||
            !g.m_xya_node_type_to_node_id
                 .insert(TARVON_FLAT_GRAPH::location_key(k.x, k.y, k.alm, static_cast<int>(k.type.value)),
                         NODE_ID{entry.node})
                 .second)
            fail(safe_sprintf("virtual-node location entry (%d, %d, %d, %llu) -> node %lld is out of range or repeated",
                              k.x, k.y, k.alm, static_cast<unsigned long long>(k.type.value),
                              static_cast<long long>(entry.node)));
    }
}

void FLAT_GRAPH_FILE::read_alm_tables(const FLAT_GRAPH_RECORD& record, TARVON_FLAT_GRAPH& g, const FAULT& fail)
{
    const DELAY_TABLE_RECORD* tables[2] = {&record.lab_edge_delays, &record.mlab_edge_delays};
    for (int t = 0; t < 2; ++t) {
        const DELAY_TABLE_RECORD& rows = *tables[t];
        const auto wrong_row = [](const std::vector<DELAY_RECORD>& row) { return row.size() != TYPES; };
        // Every row is measured, not just their number: a short row would shift all later delays
        // in the flattened table.
        if (rows.size() != TYPES || std::any_of(rows.begin(), rows.end(), wrong_row))
            fail(safe_sprintf("the %s delay table is not %d x %d", t == 0 ? "LAB" : "MLAB", TYPES, TYPES));
        std::vector<MINMAX_DELAY>& table = g.m_delays[t];
        table.clear();
        table.reserve(static_cast<std::size_t>(TYPES * TYPES));
        for (const std::vector<DELAY_RECORD>& row : rows)
            for (const DELAY_RECORD& d : row) table.emplace_back(d.min_rise, d.min_fall, d.max_rise, d.max_fall);
    }
    const BIT_GRID_RECORD& mlabs = record.mlab_locations;
    const auto nx = static_cast<std::size_t>(g.m_nx);
    const auto ny = static_cast<std::size_t>(g.m_ny);
    // The bit count is compared as well as the dimensions, since the copy below indexes the bits
    // without a check. Both sides are at most 32767, so the product fits.
    if (mlabs.num_rows != g.m_nx || mlabs.num_cols != g.m_ny || mlabs.bits.size() != nx * ny)
        fail(safe_sprintf("MLAB locations of %d x %d with %zu bits for a %zu x %zu grid", mlabs.num_rows,
                          mlabs.num_cols, mlabs.bits.size(), nx, ny));
    g.m_is_mlab.assign(nx, std::vector<bool>(ny));
    // Restores the column-after-column layout that to_record writes.
    for (std::size_t x = 0; x < nx; ++x)
        for (std::size_t y = 0; y < ny; ++y) g.m_is_mlab[x][y] = mlabs.bits[x * ny + y];
}

// The graph is owned by a local pointer until the end, so an error in any step destroys the partly
// filled graph.
std::unique_ptr<TARVON_FLAT_GRAPH> FLAT_GRAPH_FILE::read(ROUTER_SERVICES* message_manager, const std::string& path)
{
    const FAULT fail(path);
    std::optional<FLAT_GRAPH_RECORD> read_back = KTL::tie_read_file<FLAT_GRAPH_RECORD>(path, true, RECORD);
    if (!read_back) fail("the file does not exist");
    const FLAT_GRAPH_RECORD& record = *read_back;
    auto graph = std::make_unique<TARVON_FLAT_GRAPH>(message_manager, TARVON_FLAT_GRAPH::READ_BACK());
    TARVON_FLAT_GRAPH& g = *graph;

    // Tested before anything else because the tile tables are sized from these values and node
    // coordinates are 16-bit.
    if (record.nx <= 0 || record.ny <= 0 || record.nx > INT16_MAX || record.ny > INT16_MAX)
        fail(safe_sprintf("grid %d x %d", record.nx, record.ny));
    g.m_nx = record.nx;
    g.m_ny = record.ny;
    g.m_family = record.base_family;
    // The ALM of each LAB index is not read from the file but looked up by family; an empty answer
    // therefore ends the read.
    g.m_alm_of_lab_index = DYGR_UTIL::get_lab_index_alms(record.base_family);
    if (g.m_alm_of_lab_index.empty()) fail(safe_sprintf("base family %d has no known LAB layout", record.base_family));
    g.m_num_alm_input_lab_res = record.first_alm_output_lab_re;
    // This boundary is in the file and also follows from the family. The two must agree, or the
    // stored indices would belong to a different LAB layout than the one just loaded.
    if (record.first_alm_output_lab_re != DYGR_UTIL::get_first_alm_output_lab_re(record.base_family))
        fail(safe_sprintf("ALM outputs begin at LAB index %d, not %d as in base family %d",
                          record.first_alm_output_lab_re, DYGR_UTIL::get_first_alm_output_lab_re(record.base_family),
                          record.base_family));
    g.m_enable_virtual_nodes = record.enable_virtual_nodes;
    const std::size_t nodes = record.graph.nodes.size();
    g.m_last_physical_node_id = NODE_ID{record.last_physical_node_id};
    // -1 is allowed and means that all nodes are virtual; the highest node id means that none are.
    // The later steps rely on this bound when they split the nodes.
    if (record.last_physical_node_id < -1 || record.last_physical_node_id >= static_cast<std::int64_t>(nodes))
        fail(safe_sprintf("last physical node %lld outside %zu nodes",
                          static_cast<long long>(record.last_physical_node_id), nodes));

    read_adjacency(record.graph, g, fail);
    read_nodes(record.graph.nodes, g, fail);
    read_gid_maps(record, g, fail);
    read_location_maps(record, g, fail);
    read_alm_tables(record, g, fail);
    return graph;
}

}  // namespace TARVON
