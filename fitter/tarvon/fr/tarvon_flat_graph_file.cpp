#include "fitter/tarvon/fr/tarvon_flat_graph_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fitter/tarvon/fr/tarvon_flat_graph.h"
#include "fitter/tarvon/h/tarvon_safe_format.h"
#include "fitter/tarvon/ostrel_interface/tarvon_alm_node_types.h"
#include "host/core/h/host_input_error.h"
#include "host/core/h/ktl_tie_file.h"
#include "host/device/h/dev_constants.h"

namespace TARVON {

namespace {

constexpr const char* RECORD = "flat graph";
constexpr std::size_t DELAY_TABLE_SIZE =
    static_cast<std::size_t>(VIRTUAL_NODE_TYPE::size() * VIRTUAL_NODE_TYPE::size());

}  // namespace

// The graph's members in file order.
template <class GRAPH>
auto FLAT_GRAPH_FILE::members_of(GRAPH& g)
{
    return std::tie(g.m_nodes, g.m_fanout_begin, g.m_fanout_targets, g.m_fanin_begin, g.m_fanin_sources,
                    g.m_node_id_to_gid, g.m_gid_to_node_id, g.m_nx, g.m_ny, g.m_num_alm_input_lab_res, g.m_family,
                    g.m_alm_of_lab_index, g.m_elem_enum_and_location_to_gid, g.m_enable_virtual_nodes,
                    g.m_last_physical_node_id, g.m_xya_node_type_to_node_id, g.m_delays[0], g.m_delays[1], g.m_is_mlab);
}

namespace {

// One compressed adjacency: offsets from 0, never decreasing, ending at the id count; every id a node.
bool is_adjacency(const std::vector<std::uint32_t>& begin, const std::vector<std::uint32_t>& ids, std::size_t nodes)
{
    if (begin.size() != nodes + 1 || begin.front() != 0 || begin.back() != ids.size()) return false;
    for (std::size_t v = 0; v < nodes; ++v)
        if (begin[v] > begin[v + 1]) return false;
    for (const std::uint32_t id : ids)
        if (id >= nodes) return false;
    return true;
}

}  // namespace

void FLAT_GRAPH_FILE::write(const TARVON_FLAT_GRAPH& graph, const std::string& path)
{
    KTL::tie_write_file(path, members_of(graph), true);
}

std::unique_ptr<TARVON_FLAT_GRAPH> FLAT_GRAPH_FILE::read(MESSAGE_MANAGER* message_manager, const std::string& path)
{
    using VALUES = KTL::tie_detail::value_of_t<decltype(members_of(std::declval<const TARVON_FLAT_GRAPH&>()))>;
    std::optional<VALUES> values = KTL::tie_read_file<VALUES>(path, true, RECORD);
    if (!values) throw HOST_INPUT_ERROR(path + ": " + RECORD + ": the file does not exist");
    auto graph = std::make_unique<TARVON_FLAT_GRAPH>(message_manager, TARVON_FLAT_GRAPH::READ_BACK());
    TARVON_FLAT_GRAPH& g = *graph;
    members_of(g) = std::move(*values);
    const auto fail = [&path](const std::string& what) { throw HOST_INPUT_ERROR(path + ": " + RECORD + ": " + what); };

    const std::size_t nodes = g.m_nodes.size();
    if (nodes > INT32_MAX || !is_adjacency(g.m_fanout_begin, g.m_fanout_targets, nodes) ||
        !is_adjacency(g.m_fanin_begin, g.m_fanin_sources, nodes) ||
        g.m_fanout_targets.size() != g.m_fanin_sources.size())
        fail("adjacency does not fit the node records");
    if (g.m_nx <= 0 || g.m_ny <= 0 || g.m_nx > INT16_MAX || g.m_ny > INT16_MAX)
        fail(safe_sprintf("grid %d x %d", g.m_nx, g.m_ny));
    const NODE_ID last_physical = g.m_last_physical_node_id;
    if (last_physical < -1 || last_physical >= static_cast<NODE_ID>(nodes))
        fail(safe_sprintf("last physical node %lld outside %zu nodes", static_cast<long long>(last_physical), nodes));
    // Every physical node has one gid, and the two maps are inverse.
    if (g.m_node_id_to_gid.size() != static_cast<std::size_t>(last_physical + 1))
        fail("node-to-gid map does not cover the physical nodes");
    for (std::size_t node = 0; node < g.m_node_id_to_gid.size(); ++node) {
        const int gid = g.m_node_id_to_gid[node];
        const std::size_t index = dev_routing_index_of_gid(gid);
        if (!dev_is_routing_gid(gid) || index >= g.m_gid_to_node_id.size() ||
            g.m_gid_to_node_id[index] != static_cast<std::int32_t>(node))
            fail(safe_sprintf("gid maps disagree at node %zu", node));
    }
    for (const std::int32_t node : g.m_gid_to_node_id)
        if (node < -1 || node > last_physical) fail(safe_sprintf("gid maps to node %d", node));
    for (const auto& [key, node] : g.m_xya_node_type_to_node_id)
        if (node <= last_physical || node >= static_cast<NODE_ID>(nodes))
            fail(safe_sprintf("virtual-node location map names node %lld", static_cast<long long>(node)));
    if (g.m_delays[0].size() != DELAY_TABLE_SIZE || g.m_delays[1].size() != DELAY_TABLE_SIZE)
        fail(safe_sprintf("delay tables hold %zu and %zu entries, not %zu", g.m_delays[0].size(), g.m_delays[1].size(),
                          DELAY_TABLE_SIZE));
    const auto nx = static_cast<std::size_t>(g.m_nx);
    const auto ny = static_cast<std::size_t>(g.m_ny);
    if (g.m_is_mlab.size() != nx)
        fail(safe_sprintf("%zu MLAB tile columns for a %zu x %zu grid", g.m_is_mlab.size(), nx, ny));
    for (const std::vector<bool>& column : g.m_is_mlab)
        if (column.size() != ny)
            fail(safe_sprintf("an MLAB tile column of %zu for a %zu x %zu grid", column.size(), nx, ny));
    // Records index the delay tables by type and, for virtual nodes and the LAB_REs their edges start
    // from, the MLAB tiles by position.
    for (std::size_t node = 0; node < nodes; ++node) {
        const FLAT_NODE& r = g.m_nodes[node];
        const bool has_tile = static_cast<NODE_ID>(node) > last_physical || r.element == DEV_ELEMENT_LAB_RE;
        if (r.virtual_type >= VIRTUAL_NODE_TYPE::size() ||
            (has_tile && (r.x < 0 || r.x >= g.m_nx || r.y < 0 || r.y >= g.m_ny)))
            fail(safe_sprintf("node record %zu out of range", node));
    }
    return graph;
}

}  // namespace TARVON
