#include "fitter/tarvon/fr/tarvon_flat_graph_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "fitter/tarvon/fr/tarvon_flat_graph.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_safe_format.h"
#include "fitter/tarvon/ostrel_interface/tarvon_alm_node_types.h"
#include "host/device/h/dev_constants.h"

namespace TARVON {

static_assert(std::endian::native == std::endian::little, "the exchange file is little-endian");

namespace {

constexpr std::array<char, 18> TYPE_HEADER{"TARVON_FLAT_GRAPH"};
constexpr std::uint32_t FORMAT_VERSION = 1;
constexpr std::size_t DELAY_TABLE_SIZE =
    static_cast<std::size_t>(VIRTUAL_NODE_TYPE::size() * VIRTUAL_NODE_TYPE::size());

class WRITER {
public:
    explicit WRITER(const std::string& path) : m_path(path), m_out(path, std::ios::binary | std::ios::trunc)
    {
        if (!m_out) TARVON_INTERNAL_ERROR(safe_sprintf("%s: cannot be opened for writing", m_path.c_str()).c_str());
    }

    template <class T>
    void value(const T& v)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        m_out.write(reinterpret_cast<const char*>(&v), sizeof v);
    }

    template <class T>
    void array(const std::vector<T>& items)
    {
        value(static_cast<std::uint64_t>(items.size()));
        m_out.write(reinterpret_cast<const char*>(items.data()),
                    static_cast<std::streamsize>(items.size() * sizeof(T)));
    }

    // In key order, so that the same graph always gives the same bytes.
    template <class MAP>
    void map(const MAP& entries)
    {
        std::vector<std::pair<typename MAP::key_type, typename MAP::mapped_type>> sorted;
        for (const auto& [key, mapped] : entries) sorted.emplace_back(key, mapped);
        std::sort(sorted.begin(), sorted.end());
        value(static_cast<std::uint64_t>(sorted.size()));
        for (const auto& [key, mapped] : sorted) {
            value(key);
            value(mapped);
        }
    }

    void finish()
    {
        m_out.close();
        if (!m_out) TARVON_INTERNAL_ERROR(safe_sprintf("%s: write failed", m_path.c_str()).c_str());
    }

private:
    std::string m_path;
    std::ofstream m_out;
};

class READER {
public:
    explicit READER(const std::string& path) : m_path(path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) TARVON_INTERNAL_ERROR(safe_sprintf("%s: cannot be opened", m_path.c_str()).c_str());
        m_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    [[noreturn]] void fail(std::size_t at, const std::string& what) const
    {
        TARVON_INTERNAL_ERROR(safe_sprintf("%s: offset %zu: %s", m_path.c_str(), at, what.c_str()).c_str());
    }

    std::size_t offset() const { return m_offset; }

    template <class T>
    T value(const char* what)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        T v;
        std::memcpy(&v, take(1, sizeof v, what), sizeof v);
        return v;
    }

    template <class T>
    void array(std::vector<T>& items, const char* what)
    {
        const std::size_t at = m_offset;
        const auto count = value<std::uint64_t>(what);
        const char* bytes = take(count, sizeof(T), what, at);
        items.resize(static_cast<std::size_t>(count));
        // An empty vector's data() may be null, which memcpy must not be given even for no bytes.
        if (!items.empty()) std::memcpy(items.data(), bytes, items.size() * sizeof(T));
    }

    template <class KEY, class MAPPED, class MAP>
    void map(MAP& entries, const char* what)
    {
        const std::size_t at = m_offset;
        const auto count = value<std::uint64_t>(what);
        take(count, sizeof(KEY) + sizeof(MAPPED), what, at);
        m_offset = at + sizeof count;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::size_t entry = m_offset;
            const auto key = value<KEY>(what);
            const auto mapped = value<MAPPED>(what);
            if (!entries.insert(key, mapped).second) fail(entry, std::string(what) + ": key repeated");
        }
    }

    void expect_end() const
    {
        if (m_offset != m_bytes.size())
            fail(m_offset, safe_sprintf("%zu bytes after the last member", m_bytes.size() - m_offset));
    }

private:
    // `count` items of `item_bytes` each; `at` is where the member began, for the report.
    const char* take(std::uint64_t count, std::size_t item_bytes, const char* what, std::size_t at = SIZE_MAX)
    {
        const std::size_t left = m_bytes.size() - m_offset;
        // Division instead of multiplication: a lying count cannot overflow the test.
        if (item_bytes != 0 && count > left / item_bytes)
            fail(at == SIZE_MAX ? m_offset : at,
                 safe_sprintf("%s needs %llu x %zu bytes, but only %zu remain", what,
                              static_cast<unsigned long long>(count), item_bytes, left));
        const char* bytes = m_bytes.data() + m_offset;
        m_offset += static_cast<std::size_t>(count) * item_bytes;
        return bytes;
    }

    std::string m_path;
    std::vector<char> m_bytes;
    std::size_t m_offset = 0;
};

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
    WRITER out(path);
    out.value(TYPE_HEADER);
    out.value(FORMAT_VERSION);
    out.array(graph.m_nodes);
    out.array(graph.m_fanout_begin);
    out.array(graph.m_fanout_targets);
    out.array(graph.m_fanin_begin);
    out.array(graph.m_fanin_sources);
    out.array(graph.m_node_id_to_gid);
    out.array(graph.m_gid_to_node_id);
    out.value(graph.m_nx);
    out.value(graph.m_ny);
    out.value(graph.m_num_alm_input_lab_res);
    out.value(graph.m_family);
    out.array(graph.m_alm_of_lab_index);
    out.map(graph.m_elem_enum_and_location_to_gid);
    out.value(static_cast<std::uint8_t>(graph.m_enable_virtual_nodes));
    out.value(graph.m_last_physical_node_id);
    out.map(graph.m_xya_node_type_to_node_id);
    out.array(graph.m_delays[0]);
    out.array(graph.m_delays[1]);
    std::vector<std::uint8_t> mlab;
    for (const std::vector<bool>& column : graph.m_is_mlab) mlab.insert(mlab.end(), column.begin(), column.end());
    out.array(mlab);
    out.finish();
}

std::unique_ptr<TARVON_FLAT_GRAPH> FLAT_GRAPH_FILE::read(MESSAGE_MANAGER* message_manager, const std::string& path)
{
    READER in(path);
    auto graph = std::make_unique<TARVON_FLAT_GRAPH>(message_manager, TARVON_FLAT_GRAPH::READ_BACK());
    TARVON_FLAT_GRAPH& g = *graph;

    if (in.value<std::array<char, TYPE_HEADER.size()>>("type header") != TYPE_HEADER)
        in.fail(0, "not a flat-graph file (type header)");
    const auto version = in.value<std::uint32_t>("format version");
    if (version != FORMAT_VERSION)
        in.fail(TYPE_HEADER.size(), safe_sprintf("format version %u, this reader knows %u", version, FORMAT_VERSION));

    const std::size_t graph_at = in.offset();
    in.array(g.m_nodes, "node records");
    in.array(g.m_fanout_begin, "fanout offsets");
    in.array(g.m_fanout_targets, "fanout targets");
    in.array(g.m_fanin_begin, "fanin offsets");
    in.array(g.m_fanin_sources, "fanin sources");
    const std::size_t nodes = g.m_nodes.size();
    if (nodes > INT32_MAX || !is_adjacency(g.m_fanout_begin, g.m_fanout_targets, nodes) ||
        !is_adjacency(g.m_fanin_begin, g.m_fanin_sources, nodes) ||
        g.m_fanout_targets.size() != g.m_fanin_sources.size())
        in.fail(graph_at, "adjacency does not fit the node records");

    const std::size_t gid_maps_at = in.offset();
    in.array(g.m_node_id_to_gid, "node-to-gid map");
    in.array(g.m_gid_to_node_id, "gid-to-node map");
    const std::size_t grid_at = in.offset();
    g.m_nx = in.value<std::int32_t>("grid columns");
    g.m_ny = in.value<std::int32_t>("grid rows");
    if (g.m_nx <= 0 || g.m_ny <= 0 || g.m_nx > INT16_MAX || g.m_ny > INT16_MAX)
        in.fail(grid_at, safe_sprintf("grid %d x %d", g.m_nx, g.m_ny));
    g.m_num_alm_input_lab_res = in.value<std::int32_t>("first ALM-output LAB index");
    g.m_family = in.value<std::int32_t>("family code");
    in.array(g.m_alm_of_lab_index, "ALM of each LAB index");
    in.map<std::int64_t, std::int32_t>(g.m_elem_enum_and_location_to_gid, "LAB_RE location map");
    g.m_enable_virtual_nodes = in.value<std::uint8_t>("virtual-nodes switch") != 0;
    const std::size_t last_physical_at = in.offset();
    g.m_last_physical_node_id = in.value<std::int64_t>("last physical node id");
    const std::size_t xya_at = in.offset();
    in.map<std::int64_t, NODE_ID>(g.m_xya_node_type_to_node_id, "virtual-node location map");
    const std::size_t delays_at = in.offset();
    in.array(g.m_delays[0], "LAB delay table");
    in.array(g.m_delays[1], "MLAB delay table");
    const std::size_t mlab_at = in.offset();
    std::vector<std::uint8_t> mlab;
    in.array(mlab, "MLAB tiles");
    in.expect_end();

    const NODE_ID last_physical = g.m_last_physical_node_id;
    if (last_physical < -1 || last_physical >= static_cast<NODE_ID>(nodes))
        in.fail(last_physical_at, safe_sprintf("last physical node %lld outside %zu nodes",
                                               static_cast<long long>(last_physical), nodes));
    // Every physical node has one gid, and the two maps are inverse.
    if (g.m_node_id_to_gid.size() != static_cast<std::size_t>(last_physical + 1))
        in.fail(gid_maps_at, "node-to-gid map does not cover the physical nodes");
    for (std::size_t node = 0; node < g.m_node_id_to_gid.size(); ++node) {
        const int gid = g.m_node_id_to_gid[node];
        const std::size_t index = dev_routing_index_of_gid(gid);
        if (!dev_is_routing_gid(gid) || index >= g.m_gid_to_node_id.size() ||
            g.m_gid_to_node_id[index] != static_cast<std::int32_t>(node))
            in.fail(gid_maps_at, safe_sprintf("gid maps disagree at node %zu", node));
    }
    for (const std::int32_t node : g.m_gid_to_node_id)
        if (node < -1 || node > last_physical) in.fail(gid_maps_at, safe_sprintf("gid maps to node %d", node));
    for (const auto& [key, node] : g.m_xya_node_type_to_node_id)
        if (node <= last_physical || node >= static_cast<NODE_ID>(nodes))
            in.fail(xya_at, safe_sprintf("virtual-node location map names node %lld", static_cast<long long>(node)));
    if (g.m_delays[0].size() != DELAY_TABLE_SIZE || g.m_delays[1].size() != DELAY_TABLE_SIZE)
        in.fail(delays_at, safe_sprintf("delay tables hold %zu and %zu entries, not %zu", g.m_delays[0].size(),
                                        g.m_delays[1].size(), DELAY_TABLE_SIZE));
    const auto nx = static_cast<std::size_t>(g.m_nx);
    const auto ny = static_cast<std::size_t>(g.m_ny);
    if (mlab.size() != nx * ny)
        in.fail(mlab_at, safe_sprintf("%zu MLAB tiles for a %zu x %zu grid", mlab.size(), nx, ny));
    g.m_is_mlab.assign(nx, std::vector<bool>(ny));
    for (std::size_t x = 0; x < nx; ++x)
        for (std::size_t y = 0; y < ny; ++y) g.m_is_mlab[x][y] = mlab[x * ny + y] != 0;
    // Records index the delay tables by type and, for virtual nodes and the LAB_REs their edges start
    // from, the MLAB tiles by position.
    for (std::size_t node = 0; node < nodes; ++node) {
        const FLAT_NODE& r = g.m_nodes[node];
        const bool has_tile = static_cast<NODE_ID>(node) > last_physical || r.element == DEV_ELEMENT_LAB_RE;
        if (r.virtual_type >= VIRTUAL_NODE_TYPE::size() ||
            (has_tile && (r.x < 0 || r.x >= g.m_nx || r.y < 0 || r.y >= g.m_ny)))
            in.fail(graph_at, safe_sprintf("node record %zu out of range", node));
    }
    return graph;
}

}  // namespace TARVON
