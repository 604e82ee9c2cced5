#include "fitter/tarvon/ostrel_interface/tarvon_pti_lookahead.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <tbb/enumerable_thread_specific.h>

#include "fitter/tarvon/common/tarvon_common_options.h"
#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/common/tarvon_rr_wire_map.h"
#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_parallel_index_visit.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_util.h"
#include "fitter/tarvon/ostrel_interface/tarvon_graph_options.h"
#include "fitter/tarvon/ostrel_interface/tarvon_pti_delay_manager.h"
#include "host/device/h/dev_constants.h"
#include "host/device/h/dev_device.h"
#include "host/device/h/dsym.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_route.h"
#include "host/timing/h/pti_dem.h"
#include "host/timing/h/pti_routing_annotator.h"
#include "kcore/h/ktl_zeroed_allocator.h"

namespace TARVON {

namespace {

constexpr int BASE_FAMILY_WITH_DIRECT_FIRST_HOP = 29;
constexpr int NON_WIRE_DIRECTION = 9;

// Nodes the model prices as a non-wire node.
bool is_core_or_clock(const DYGR_PACKED_NODE& record)
{
    return record.subgraph == SUBGRAPH_CORE || record.subgraph == SUBGRAPH_CLOCK;
}

// The first step out of a wire of class `wire_class` over its fanout edge `fanout_index` into an element of
// class `fanout_wire_class` (-1 for no wire).
MINMAX_DELAY first_step(const PTI_ROUTING_ANNOTATOR& annotator, int wire_class, int fanout_index, int fanout_wire_class)
{
    TDB_RE_HOP hop_a{}, hop_b{};
    annotator.get_wire_class_fanout_delay(hop_a, hop_b, wire_class, fanout_index, fanout_wire_class);
    return hop_to_minmax_delay(hop_a);
}

// The annotator's wire class of every routing element by its route index, as a small number: 0 for no wire,
// else 1 + the class's rank among the device's classes, so the numbers never depend on the thread count.
class WIRE_CLASS_NUMBERS {
public:
    static constexpr std::uint8_t NO_WIRE = 0;

    WIRE_CLASS_NUMBERS(const PTI_ROUTING_ANNOTATOR& annotator, std::int64_t num_elements, int num_threads)
    {
        constexpr std::int64_t BLOCK = 1 << 16;
        const std::int64_t num_blocks = (num_elements + BLOCK - 1) / BLOCK;
        // Both arrays are written whole on the run's threads, so they start unwritten instead of cleared first.
        std::vector<std::int32_t, KTL::ZEROED_ALLOCATOR<std::int32_t>> wire_classes(
            static_cast<std::size_t>(num_elements));
        visit_index_range_parallel(0, num_blocks, num_threads, [&](std::int64_t block) {
            for (std::int64_t index = block * BLOCK; index < std::min(num_elements, (block + 1) * BLOCK); ++index)
                wire_classes[static_cast<std::size_t>(index)] =
                    annotator.get_wire_class(dev_routing_gid_of_index(static_cast<std::uint32_t>(index)), -1);
        });
        m_classes.push_back(-1);
        for (const std::int32_t wire_class : wire_classes)
            if (wire_class != m_classes.back() && wire_class != -1) m_classes.push_back(wire_class);
        std::sort(m_classes.begin() + 1, m_classes.end());
        m_classes.erase(std::unique(m_classes.begin() + 1, m_classes.end()), m_classes.end());
        if (m_classes.size() > UINT8_MAX + 1U) return;
        m_numbers.resize(wire_classes.size());
        visit_index_range_parallel(0, num_blocks, num_threads, [&](std::int64_t block) {
            for (std::int64_t index = block * BLOCK; index < std::min(num_elements, (block + 1) * BLOCK); ++index) {
                const std::int32_t wire_class = wire_classes[static_cast<std::size_t>(index)];
                m_numbers[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(
                    wire_class == -1
                        ? NO_WIRE
                        : std::lower_bound(m_classes.begin() + 1, m_classes.end(), wire_class) - m_classes.begin());
            }
        });
        m_numbered = true;
    }

    // False when the device has more wire classes than the numbers hold.
    bool numbered() const { return m_numbered; }
    // The wire class of each number; number 0 is -1.
    std::span<const std::int32_t> classes() const { return m_classes; }
    std::uint8_t number_of_route(std::uint32_t route_index) const
    {
        if (route_index >= m_numbers.size()) TARVON_INTERNAL_ERROR("route_index < m_numbers.size()");
        return m_numbers[route_index];
    }

private:
    std::vector<std::int32_t> m_classes;
    std::vector<std::uint8_t, KTL::ZEROED_ALLOCATOR<std::uint8_t>> m_numbers;
    bool m_numbered = false;
};

// first_step by wire class numbers, each step asked of the annotator once: its answer depends on its
// arguments alone, and the wires of one class repeat the same few steps. One memo per thread.
class FIRST_STEP_MEMO {
public:
    FIRST_STEP_MEMO(const PTI_ROUTING_ANNOTATOR& annotator, std::span<const std::int32_t> classes)
        : m_annotator(&annotator), m_classes(classes)
    {
    }

    MINMAX_DELAY get(std::uint8_t wire, int fanout_index, std::uint8_t fanout)
    {
        // Laid out by fanout index first, so a longer fanout list only appends.
        const std::size_t per_index = m_classes.size() * m_classes.size();
        const std::size_t at = static_cast<std::size_t>(fanout_index) * per_index + wire * m_classes.size() + fanout;
        if (at >= m_steps.size()) m_steps.resize((static_cast<std::size_t>(fanout_index) + 1) * per_index);
        std::optional<MINMAX_DELAY>& step = m_steps[at];
        if (!step) step = first_step(*m_annotator, m_classes[wire], fanout_index, m_classes[fanout]);
        return *step;
    }

private:
    const PTI_ROUTING_ANNOTATOR* m_annotator;
    std::span<const std::int32_t> m_classes;
    std::vector<std::optional<MINMAX_DELAY>> m_steps;
};

// Numbers every lookahead made in the process, from 1.
std::uint64_t next_instance()
{
    static std::atomic<std::uint64_t> made{0};
    return ++made;
}

}  // namespace

PTI_LOOKAHEAD::PTI_LOOKAHEAD(DYGR_GRAPH_WRAPPER* graph, RR_WIRE_MAP* wire_map, GR_ROUTER* gr_router,
                             ROUTER_SERVICES* messages, REVERSE_EXPLORER* explorer, DELAY_MANAGER* delay_manager)
    : m_model(PTI_DEM::get_instance(nullptr, 0)), m_route_info(nullptr), m_family(graph->get_family_enum()),
      m_base_family(graph->get_base_family_enum()), m_wire_map(wire_map), m_gr_router(gr_router), m_messages(messages),
      m_rr_graph(graph), m_annotator(nullptr), m_reverse_explorer(explorer), m_instance(next_instance())
{
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr) TARVON_INTERNAL_ERROR("device");
    m_route_info = device->get_dygr_die_info()->get_route_info();
    const auto* pti_delay_manager = dynamic_cast<const PTI_DELAY_MANAGER*>(delay_manager);
    if (pti_delay_manager == nullptr) TARVON_INTERNAL_ERROR("pti_delay_mgr");
    m_annotator = pti_delay_manager->get_annotator();

    const CONFIG_MANAGER& config = messages->config_manager();
    m_add_delay_for_io_columns = read_add_delay_for_io_columns(config);
    m_use_long_wire_lookahead = read_use_long_wire_lookahead(config);
    m_subtract_first_hop = read_subtract_first_hop(config);
    m_dem_includes_avg_ll_and_leim = read_dem_includes_avg_ll_and_leim(config);
    m_penalty = LOOKAHEAD_PENALTY::read(config);
    m_fixed_penalty = m_penalty.for_every_node();
    m_terms.emplace(*m_model, device->get_description().nx, device->get_description().ny);
    m_generic_element = dsym_get_generic_dev_element_enum();
    if (m_subtract_first_hop && m_base_family != BASE_FAMILY_WITH_DIRECT_FIRST_HOP)
        tabulate_first_hops(messages->thread_count().get_num_threads());
    m_class_tells_estimate =
        (m_fixed_penalty || m_dem_includes_avg_ll_and_leim) && (!m_subtract_first_hop || m_first_hop_index.tabulated());
}

template <class FANOUT_STEP>
MINMAX_DELAY PTI_LOOKAHEAD::slowest_first_hop(int gid, const FANOUT_STEP& fanout_step) const
{
    const DYGR_ROUTE_ELEMENT* element = m_route_info->get_route_element(gid);
    if (element == nullptr) return MINMAX_DELAY::zero();
    MINMAX_DELAY kept = MINMAX_DELAY::zero();
    std::int64_t slowest = 0;
    int fanout_index = 0;
    for (const std::uint32_t fanout : element->get_fanout_route_indexes()) {
        const MINMAX_DELAY hop = fanout_step(fanout_index++, fanout);
        if (hop.max_delay() > slowest) {
            slowest = hop.max_delay();
            kept = hop;
        }
    }
    return kept;
}

MINMAX_DELAY PTI_LOOKAHEAD::get_first_hop_delay(int gid) const
{
    const int wire_class = m_annotator->get_wire_class(gid, -1);
    if (wire_class == -1) return MINMAX_DELAY::zero();
    return slowest_first_hop(gid, [&](int fanout_index, std::uint32_t fanout) {
        return first_step(*m_annotator, wire_class, fanout_index,
                          m_annotator->get_wire_class(dev_routing_gid_of_index(fanout), -1));
    });
}

void PTI_LOOKAHEAD::tabulate_first_hops(int num_threads)
{
    // Blocks of nodes are tabulated in parallel, each against the distinct first-hop values of its own; the
    // blocks' values then join the table in node order, so the table is the same on any number of threads.
    struct BLOCK_VALUES {
        std::map<std::array<std::int64_t, 4>, std::uint16_t> index_of;
        std::vector<MINMAX_DELAY> values;
    };
    constexpr std::int64_t BLOCK_NODES = 1 << 16;
    const std::int64_t num_nodes = m_rr_graph->get_num_physical_nodes();
    const std::int64_t num_blocks = (num_nodes + BLOCK_NODES - 1) / BLOCK_NODES;
    std::vector<BLOCK_VALUES> blocks(static_cast<std::size_t>(num_blocks));
    // Most nodes are no wire: their zero, added first to every table, skips the map.
    const auto add_value = [](BLOCK_VALUES& table, const MINMAX_DELAY& hop) {
        if (!table.values.empty() && hop == MINMAX_DELAY::zero()) return std::uint16_t{0};
        const auto [it, added] = table.index_of.try_emplace({hop.min_rise, hop.min_fall, hop.max_rise, hop.max_fall},
                                                            static_cast<std::uint16_t>(table.values.size()));
        if (added) {
            if (table.values.size() > UINT16_MAX) TARVON_INTERNAL_ERROR("m_first_hop_values.size() <= UINT16_MAX");
            table.values.push_back(hop);
        }
        return it->second;
    };
    // Every wire's fanouts ask for the wire classes of their ends: each routing element's is asked of the
    // annotator once, kept as a small number by its route index (the device has one routing element per
    // physical node). A device with more wire classes than the numbers hold prices first hops when asked.
    const WIRE_CLASS_NUMBERS classes(*m_annotator, num_nodes, num_threads);
    if (!classes.numbered()) return;
    // Written whole below, so it starts unwritten instead of cleared first.
    FIRST_HOP_INDEX::NODE_INDICES first_hop_of_node(static_cast<std::size_t>(num_nodes));
    // The steps out of a wire class are memoised per thread: the steps of all wires of a class repeat a few.
    tbb::enumerable_thread_specific<FIRST_STEP_MEMO> thread_steps(
        [&] { return FIRST_STEP_MEMO(*m_annotator, classes.classes()); });
    // A block's nodes hold indices into the block's values until the blocks are joined.
    visit_index_range_parallel(0, num_blocks, num_threads, [&](std::int64_t block) {
        BLOCK_VALUES& table = blocks[static_cast<std::size_t>(block)];
        FIRST_STEP_MEMO& steps = thread_steps.local();
        add_value(table, MINMAX_DELAY::zero());
        for (std::int64_t node = block * BLOCK_NODES; node < std::min(num_nodes, (block + 1) * BLOCK_NODES); ++node) {
            std::uint16_t& first_hop = first_hop_of_node[static_cast<std::size_t>(node)];
            first_hop = 0;
            const int gid = m_rr_graph->node_id_to_gid(NODE_ID{node}).value;
            const std::uint8_t wire = classes.number_of_route(dev_routing_index_of_gid(gid));
            if (wire == WIRE_CLASS_NUMBERS::NO_WIRE) continue;
            first_hop = add_value(table, slowest_first_hop(gid, [&](int fanout_index, std::uint32_t fanout) {
                                      return steps.get(wire, fanout_index, classes.number_of_route(fanout));
                                  }));
        }
    });
    BLOCK_VALUES joined;
    add_value(joined, MINMAX_DELAY::zero());
    std::vector<std::uint16_t> joined_index;
    for (std::int64_t block = 0; block < num_blocks; ++block) {
        const BLOCK_VALUES& table = blocks[static_cast<std::size_t>(block)];
        joined_index.clear();
        for (const MINMAX_DELAY& hop : table.values) joined_index.push_back(add_value(joined, hop));
        for (std::int64_t node = block * BLOCK_NODES; node < std::min(num_nodes, (block + 1) * BLOCK_NODES); ++node) {
            std::uint16_t& index = first_hop_of_node[static_cast<std::size_t>(node)];
            index = joined_index[index];
        }
    }
    m_first_hop_values = std::move(joined.values);
    m_first_hop_index = FIRST_HOP_INDEX(std::move(first_hop_of_node), [&](std::size_t node) {
        return m_rr_graph->get_physical_record(NODE_ID{static_cast<std::int64_t>(node)}).element;
    });
}

// The per-estimate steps are inline so that an estimate is one call; the first hops that are not tabulated are
// worked out out of line.
[[gnu::always_inline]] inline MINMAX_DELAY PTI_LOOKAHEAD::first_hop_term(NODE_ID node,
                                                                         const DYGR_PACKED_NODE& record) const
{
    if (!m_subtract_first_hop) return MINMAX_DELAY::zero();
    if (m_first_hop_index.tabulated()) return m_first_hop_values[m_first_hop_index.get(node.index(), record.element)];
    return untabulated_first_hop(node);
}

MINMAX_DELAY PTI_LOOKAHEAD::untabulated_first_hop(NODE_ID node) const
{
    if (m_base_family != BASE_FAMILY_WITH_DIRECT_FIRST_HOP)
        return get_first_hop_delay(m_rr_graph->node_id_to_gid(node).value);
    const int gid = m_rr_graph->node_id_to_gid(node).value;
    const DYGR_ROUTE_ELEMENT* element = m_route_info->get_route_element(gid);
    if (m_annotator->get_wire_class(gid, -1) != -1 || element == nullptr || element->get_fanout_size() < 1)
        return MINMAX_DELAY::zero();
    TDB_RE_HOP hop_a{}, hop_b{};
    m_annotator->get_gid_to_gid_delay(hop_a, hop_b, gid, element->get_fanout(0), -1);
    return hop_to_minmax_delay(hop_a);
}

const SINK_INFO& PTI_LOOKAHEAD::explored_sink(NODE_ID target) const
{
    const SINK_INFO* sink_info = m_reverse_explorer->find_cached_delays(target);
    if (sink_info == nullptr) TARVON_INTERNAL_ERROR("sink_info");
    return *sink_info;
}

MINMAX_DELAY PTI_LOOKAHEAD::get_dem_estimate(NODE_ID node, NODE_ID target, bool long_wires, bool& non_wire) const
{
    return dem_estimate(node, explored_sink(target), long_wires, non_wire);
}

MINMAX_DELAY PTI_LOOKAHEAD::get_blended_dem_estimate(NODE_ID node, NODE_ID target, bool& non_wire) const
{
    return blended_dem_estimate(node, explored_sink(target), non_wire);
}

inline MINMAX_DELAY PTI_LOOKAHEAD::dem_estimate(NODE_ID node, const SINK_INFO& sink_info, bool long_wires,
                                                bool& non_wire) const
{
    return dem_estimate(m_rr_graph->get_physical_record(node), terms_target(sink_info, long_wires), non_wire);
}

inline PTI_DEM_TERMS::TARGET PTI_LOOKAHEAD::terms_target(const SINK_INFO& sink_info, bool long_wires) const
{
    const auto [xi, yi] = sink_info.entry_point;
    return m_terms->resolve_target(xi, yi, long_wires);
}

// Forced inline: the compiler keeps one copy for its several callers, and the estimate of every priced node
// then waits on a call whose four-field result comes back through memory.
[[gnu::always_inline]] inline MINMAX_DELAY PTI_LOOKAHEAD::dem_estimate(const DYGR_PACKED_NODE& record,
                                                                       const PTI_DEM_TERMS::TARGET& target,
                                                                       bool& non_wire) const
{
    non_wire = false;
    const int x = record.x;
    const int y = record.y;
    if (is_wire_like(record)) {
        const auto element = static_cast<DEV_ELEMENT_ENUM>(record.element);
        const int direction = record.direction;
        return m_dem_includes_avg_ll_and_leim ? m_terms->estimate(x, y, target, element, direction)
                                              : m_terms->wire_estimate(x, y, target, element, direction);
    }
    if (!is_core_or_clock(record)) return MINMAX_DELAY::zero();
    non_wire = true;
    return m_terms->estimate(x, y, target, m_generic_element, NON_WIRE_DIRECTION);
}

// Out of line: it asks the wire map, and inlined into the model's estimate it crowded the common estimate.
[[gnu::noinline]] MINMAX_DELAY PTI_LOOKAHEAD::blended_dem_estimate(NODE_ID node, const SINK_INFO& sink_info,
                                                                   bool& non_wire) const
{
    const MINMAX_DELAY without_long = dem_estimate(node, sink_info, false, non_wire);
    const MINMAX_DELAY with_long = dem_estimate(node, sink_info, true, non_wire);
    const std::int64_t m0 = without_long.max_delay();
    const std::int64_t m1 = with_long.max_delay();
    float w1 = 1.0F;
    float w0 = 0.0F;
    if (m1 != m0) {
        const auto [x, y] = m_rr_graph->get_xy(node);
        const auto [xi, yi] = sink_info.entry_point;
        m_wire_map->get_affinity(x, y, node, static_cast<int>(m_rr_graph->get_dygr_direction(node)),
                                 m_rr_graph->get_length(node), m_rr_graph->get_dev_element_enum(node),
                                 m_rr_graph->get_element_kind(node), xi, yi, w1, w0,
                                 static_cast<float>(m0) / static_cast<float>(m1));
    }
    // Each field scaled in single precision and truncated; an estimate with an undefined field is kept as it is.
    const auto weighted = [](const MINMAX_DELAY& e, float w) {
        if (e.any_undefined()) return e;
        const auto scale = [w](std::int64_t f) { return static_cast<std::int64_t>(static_cast<float>(f) * w); };
        return MINMAX_DELAY(scale(e.min_rise), scale(e.min_fall), scale(e.max_rise), scale(e.max_fall));
    };
    return weighted(with_long, w1) + weighted(without_long, w0);
}

LOOKAHEAD_TARGET PTI_LOOKAHEAD::resolve_target(NODE_ID target) const
{
    if (m_reverse_explorer == nullptr) TARVON_INTERNAL_ERROR("m_reverse_explorer");
    return {target, m_reverse_explorer->find_cached_delays(target)};
}

// The graph's record of the node is the graph's to prefetch: the search reads it before the lookahead.
void PTI_LOOKAHEAD::prefetch_node(NODE_ID node, const LOOKAHEAD_TARGET& target) const
{
    m_first_hop_index.prefetch(static_cast<std::uint64_t>(node.value));
    if (target.cone != nullptr) target.cone->cone.prefetch(node);
}

void PTI_LOOKAHEAD::prefetch_nodes(std::span<const std::uint32_t> nodes, const LOOKAHEAD_TARGET& target) const
{
    if (m_first_hop_index.keeps_node_indices()) {
        for (const std::uint32_t node : nodes) m_first_hop_index.prefetch(node);
    }
    if (target.cone == nullptr) return;
    for (const std::uint32_t node : nodes) target.cone->cone.prefetch(NODE_ID{node});
}

MINMAX_DELAY PTI_LOOKAHEAD::get_lookahead(NODE_ID node, NODE_ID target) const
{
    if (node == target) return MINMAX_DELAY::zero();
    return get_resolved_lookahead(node, resolve_target(target));
}

// Forced inline into the lookahead, like the estimate's terms: most priced nodes are estimated by the model, and
// called, the estimate came back through memory.
[[gnu::always_inline]] inline ESTIMATE_TERMS PTI_LOOKAHEAD::estimate_terms(NODE_ID node, const DYGR_PACKED_NODE& record,
                                                                           const SINK_INFO& sink_info,
                                                                           const PTI_DEM_TERMS::TARGET& target,
                                                                           const MINMAX_DELAY& first_hop) const
{
    ESTIMATE_TERMS terms;
    terms.first_hop = first_hop;
    bool non_wire = false;
    const bool blended = m_wire_map != nullptr && m_wire_map->is_enabled() && m_wire_map->is_affinity_enabled();
    terms.dem = blended ? blended_dem_estimate(node, sink_info, non_wire) : dem_estimate(record, target, non_wire);
    terms.io_column = m_add_delay_for_io_columns ? m_terms->io_column(record.x, target) : MINMAX_DELAY::zero();
    terms.cone_part = m_dem_includes_avg_ll_and_leim ? sink_info.missing_from_dem : sink_info.fastest_interface_delay;
    terms.penalty = MINMAX_DELAY::zero();
    if (!non_wire && !m_dem_includes_avg_ll_and_leim)
        terms.penalty =
            m_fixed_penalty ? *m_fixed_penalty : m_penalty.for_node(*m_rr_graph, node, sink_info.entry_point);
    return terms;
}

[[gnu::always_inline]] inline MINMAX_DELAY PTI_LOOKAHEAD::model_estimate(NODE_ID node, const DYGR_PACKED_NODE& record,
                                                                         const SINK_INFO& sink_info) const
{
    const MINMAX_DELAY result =
        estimate_terms(node, record, sink_info, terms_target(sink_info, m_use_long_wire_lookahead),
                       first_hop_term(node, record))
            .sum();
    // Ruled out without opening a stream: most estimates print nothing. The breakdown works the terms out again,
    // so that they need not be kept past the sum.
    if (m_messages->is_enabled(TARVON_DELAY)) print_breakdown(node, record, sink_info);
    return result;
}

// A node's model estimate is told by its class, unless the blended estimate asks the wire map about the node, the
// penalty is the node's own or each estimate prints its breakdown.
inline bool PTI_LOOKAHEAD::estimates_by_class() const
{
    const bool blended = m_wire_map != nullptr && m_wire_map->is_enabled() && m_wire_map->is_affinity_enabled();
    return m_class_tells_estimate && !blended && !m_messages->is_enabled(TARVON_DELAY);
}

inline std::uint16_t PTI_LOOKAHEAD::first_hop_class(NODE_ID node, const DYGR_PACKED_NODE& record) const
{
    return m_subtract_first_hop ? m_first_hop_index.get(node.index(), record.element) : std::uint16_t{0};
}

inline ESTIMATE_CLASS_MEMO::KEY PTI_LOOKAHEAD::estimate_class(const DYGR_PACKED_NODE& record,
                                                              std::uint16_t first_hop) const
{
    // The record's attributes, every field the estimate reads among them, are its leading word: read as one.
    static_assert(offsetof(DYGR_PACKED_NODE, delay_memo) == 8);
    std::uint64_t attributes = 0;
    std::memcpy(&attributes, &record, sizeof(attributes));
    return {attributes, std::uint32_t{first_hop}};
}

inline ESTIMATE_CLASS_MEMO::CONTEXT PTI_LOOKAHEAD::estimate_context(const SINK_INFO& sink_info) const
{
    // A class's estimate reads of the target its cone's entry point and the cone's part of the sum, nothing else.
    static_assert(sizeof(sink_info.entry_point) == 8 && sizeof(COMPACT_MINMAX_DELAY) == 8);
    const COMPACT_MINMAX_DELAY& cone_part =
        m_dem_includes_avg_ll_and_leim ? sink_info.missing_from_dem : sink_info.fastest_interface_delay;
    ESTIMATE_CLASS_MEMO::CONTEXT context;
    std::memcpy(&context.first, &sink_info.entry_point, sizeof(context.first));
    std::memcpy(&context.second, &cone_part, sizeof(context.second));
    return context;
}

// Kept per thread, for the thread's next misses of the class memo: a search estimates its new classes toward one entry
// point, and only its first miss resolves it.
inline const PTI_DEM_TERMS::TARGET& PTI_LOOKAHEAD::class_target(const SINK_INFO& sink_info) const
{
    struct KEPT {
        std::uint64_t instance = 0;  // no lookahead is numbered 0
        std::pair<std::int32_t, std::int32_t> entry_point;
        PTI_DEM_TERMS::TARGET target;
    };
    [[gnu::tls_model("initial-exec")]] thread_local KEPT kept;
    if (kept.instance != m_instance || kept.entry_point != sink_info.entry_point) [[unlikely]]
        kept = {m_instance, sink_info.entry_point, terms_target(sink_info, m_use_long_wire_lookahead)};
    return kept.target;
}

MINMAX_DELAY PTI_LOOKAHEAD::get_resolved_lookahead(NODE_ID node, const LOOKAHEAD_TARGET& target) const
{
    if (node == target.node || target.cone == nullptr) return MINMAX_DELAY::zero();
    const SINK_INFO& sink_info = *target.cone;
    if (m_rr_graph->is_virtual(node)) {
        if (m_rr_graph->is_alm_cell_output(node)) return MINMAX_DELAY::zero();
        if (const CONE_NODE_INFO* cone = sink_info.find_cone_node(node)) return cone->la.to_minmax();
        if (m_rr_graph->is_alm_cell_input(node)) return MINMAX_DELAY(UNREACHABLE_LOOKAHEAD_PS);
        TARVON_INTERNAL_ERROR("Should be output_side or input_side");
    }
    const DYGR_PACKED_NODE& record = m_rr_graph->get_physical_record(node);
    if (const CONE_NODE_INFO* cone = sink_info.find_cone_node(node)) return cone->la.to_minmax();
    if (record.is_lab_local()) return MINMAX_DELAY(UNREACHABLE_LOOKAHEAD_PS);
    if (!estimates_by_class()) return model_estimate(node, record, sink_info);
    // Estimated by class, the node's estimate prints no breakdown, and its first hop is the class's.
    const std::uint16_t first_hop = first_hop_class(node, record);
    return ESTIMATE_CLASS_MEMO::of_thread(m_instance, estimate_context(sink_info))
        .get_or_compute(estimate_class(record, first_hop), [&] {
            const MINMAX_DELAY first_hop_delay =
                m_subtract_first_hop ? m_first_hop_values[first_hop] : MINMAX_DELAY::zero();
            return estimate_terms(node, record, sink_info, class_target(sink_info), first_hop_delay).sum();
        });
}

void PTI_LOOKAHEAD::print_breakdown(NODE_ID node, const DYGR_PACKED_NODE& record, const SINK_INFO& sink_info) const
{
    MESSAGE_STREAM stream = m_messages->get_stream(TARVON_DELAY);
    if (!stream.is_enabled()) return;
    const ESTIMATE_TERMS terms = estimate_terms(
        node, record, sink_info, terms_target(sink_info, m_use_long_wire_lookahead), first_hop_term(node, record));
    const int distance =
        std::abs(record.x - sink_info.entry_point.first) + std::abs(record.y - sink_info.entry_point.second);
    stream << "Lookahead breakdown:\n";
    const MESSAGE_INDENT_GUARD indent(m_messages);
    stream << "First wire:         " << terms.first_hop << "\n"
           << "PTI DEM LA:         " << terms.dem << "\n"
           << "IO column:          " << terms.io_column << "\n"
           << (m_dem_includes_avg_ll_and_leim ? "Missing from dem:   " : "Fastest Interface:  ")
           << terms.cone_part.to_minmax() << "\n"
           << "penalty: " << terms.penalty << "\n"
           << "Distance: " << distance << "\n";
}

bool PTI_LOOKAHEAD::is_reachable(NODE_ID node, NODE_ID target) const
{
    return node == target || !reaches_only_from_cone(node) ||
           m_reverse_explorer->find_cone_delays(node, target) != nullptr;
}

bool PTI_LOOKAHEAD::is_virtual_lookahead_node(NODE_ID node) const
{
    if (node == INVALID_NODE_ID) TARVON_INTERNAL_ERROR("node_id != KGL::INVALID_ID");
    if (m_rr_graph->is_virtual(node)) {
        if (m_rr_graph->is_alm_cell_output(node)) return false;
        if (m_rr_graph->is_alm_cell_input(node)) return true;
    }
    TARVON_INTERNAL_ERROR("!m_rr_graph->is_virtual(node_id)");
}

}  // namespace TARVON
