#include "fitter/tarvon/common/tarvon_reverse_explorer.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <tbb/enumerable_thread_specific.h>

#include "fitter/tarvon/common/tarvon_common_options.h"
#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_delay_manager.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_heap_elem_allocator.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/h/tarvon_node_memo.h"
#include "fitter/tarvon/h/tarvon_parallel_index_visit.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_router_state.h"

namespace TARVON {

namespace {

// Room for the payload of every policy, so that a delay manager reading a probe's payload reads zeros.
constexpr std::uint64_t PROBE_PAYLOAD_SIZE = 128;

// Always inlined, with the conversion: kept as a call, it held the conversion's clamps out of line.
[[gnu::always_inline]] inline COMPACT_MINMAX_DELAY compact(const MINMAX_DELAY& delay)
{
    return static_cast<COMPACT_MINMAX_DELAY>(delay);
}

}  // namespace

// What one exploration works in: the node records (emptied at the start of each), the breadth-first queue and
// the expanded nodes' fan-in steps; and what explorations priced with the same router state share: each node's
// fan-in steps with their delays, which depend on the step's two nodes alone. Kept between the explorations of
// one thread so that exploring a sink reuses their storage, and the sinks of one batch, whose cones overlap
// around the LAB lines they share, list and price each step once.
struct REVERSE_EXPLORER::SCRATCH {
    // `dense_node_bound`: the graph's; its dense ids find their record through a per-node slot.
    explicit SCRATCH(NODE_ID dense_node_bound)
    {
        record_index.size_slots(dense_node_bound.value);
        listing_index.size_slots(dense_node_bound.value);
        probe_elems.set_payload_size(PROBE_PAYLOAD_SIZE);
        probe_driver = probe_elems.allocate();
    }

    // Empties what the last exploration left, for the next.
    void forget_last_exploration()
    {
        record_index.clear();
        records.clear();
        record_nodes.clear();
        steps.clear();
        priced_steps = 0;
        cache_uses = 0;
    }

    // Forgets the listed steps and their delays, for an exploration priced with another router state.
    void forget_listed_steps()
    {
        listing_index.clear();
        listings.clear();
        listed_steps.clear();
    }

    // A step's delay as the cone stores it, memoised on the step: a node queued again by a longer path, or reached
    // in another sink's cone, asks for its steps again.
    struct STEP_DELAYS {
        COMPACT_MINMAX_DELAY delay;
        bool priced = false;
    };
    static constexpr std::uint32_t NOT_EXPANDED = UINT32_MAX;
    // What explorations ask of a node that depends on the node alone: its kind, its own delay and its fan-in
    // steps in `listed_steps`, listed when the node is first expanded.
    struct LISTING {
        bool kelo = false;
        bool lab_line = false;
        std::uint32_t first_step = NOT_EXPANDED;
        std::uint32_t step_count = 0;
        STEP_DELAYS own_delays;  // with no driver
    };
    // One listed fan-in step fanin -> node.
    struct LISTED_STEP {
        NODE_ID fanin;
        bool fanin_is_lab_line = false;
        STEP_DELAYS delays;
    };
    // One fan-in step fanin -> node of an exploration: the fan-in's record and the step's place in the listings.
    struct FANIN_STEP {
        std::uint32_t fanin_at = 0;
        std::uint32_t listed_at = 0;
    };
    // Every node the exploration reached, with its record for the cone.
    struct EXPLORED_NODE {
        FANIN_DEPTH_INFO depth;
        CONE_NODE_INFO cone;
        // The node's fan-in steps in `steps`, copied from its listing when it is first expanded: expanding it
        // again reads neither the listing nor the record slots.
        std::uint32_t first_step = NOT_EXPANDED;
        std::uint32_t step_count = 0;
    };
    // The index of the node's record in `records`, added fresh when the node is new.
    std::uint32_t record_at(NODE_ID node)
    {
        return record_index.get_or_compute(node, [&] {
            records.emplace_back();
            record_nodes.push_back(node);
            return static_cast<std::uint32_t>(records.size() - 1);
        });
    }

    // The records by index, with their nodes alongside: an exploration looks a node up once per fan-in edge,
    // through one flat read for the graph's densely numbered nodes.
    NODE_MEMO<std::uint32_t> record_index;
    std::vector<EXPLORED_NODE> records;
    std::vector<NODE_ID> record_nodes;
    // The queued nodes' records, by index: a node is queued only once its record exists.
    std::vector<std::uint32_t> queue;
    std::vector<NODE_ID> fanins;
    std::vector<FANIN_STEP> steps;
    // The listings by node, and their steps.
    NODE_MEMO<std::uint32_t> listing_index;
    std::vector<LISTING> listings;
    std::vector<LISTED_STEP> listed_steps;
    // How many steps the delay manager priced, and how often a step was asked for again.
    std::uint64_t priced_steps = 0;
    std::uint64_t cache_uses = 0;
    // The driver of every step handed to the delay manager, which reads only its node and its payload (zeros):
    // one element whose node each step sets, instead of a fresh element cleared per step.
    HEAP_ELEM_ALLOCATOR probe_elems;
    HEAP_ELEM* probe_driver = nullptr;
};

// One exploration of one sink: the queue, the depth table and the two visit steps.
class REVERSE_EXPLORER::EXPLORATION {
public:
    EXPLORATION(const REVERSE_EXPLORER& explorer, SCRATCH& scratch, SINK_INFO& info, NODE_ID sink,
                MESSAGE_STREAM& stream, const ROUTER_STATE& state)
        : m_explorer(explorer), m_scratch(scratch), m_graph(*explorer.m_graph), m_info(info), m_sink(sink),
          m_stream(stream), m_state(state)
    {
    }

    // Returns the number of visits.
    std::int32_t run()
    {
        // First in, first out: the queue only grows during an exploration and is read from `next`.
        std::vector<std::uint32_t>& queue = m_scratch.queue;
        queue.assign(1, m_scratch.record_at(m_sink));
        std::size_t next = 0;
        std::int32_t visits = 0;
        while (next < queue.size() && visits < MAX_VISITS) {
            ++visits;
            const std::uint32_t node_at = queue[next++];
            const NODE_ID node = m_scratch.record_nodes[node_at];
            const std::uint32_t listing_at = listing_of(node);
            {
                SCRATCH::EXPLORED_NODE& record = m_scratch.records[node_at];
                if (node == m_sink) {
                    record.cone.la = COMPACT_MINMAX_DELAY();
                    record.cone.post_kelo_la = COMPACT_MINMAX_DELAY();
                    record.depth.min_depth = 0;
                }
                if (!visit_node(node, record, m_scratch.listings[listing_at])) continue;
            }

            const auto [first_step, step_count] = steps_of(node, node_at, listing_at);
            for (std::uint32_t at = first_step; at < first_step + step_count; ++at) {
                SCRATCH::FANIN_STEP& step = m_scratch.steps[at];
                SCRATCH::EXPLORED_NODE& fanin_record = m_scratch.records[step.fanin_at];
                const SCRATCH::EXPLORED_NODE& record = m_scratch.records[node_at];
                FANIN_DEPTH_INFO& fanin_depth_info = fanin_record.depth;
                if (fanin_depth_info.arrivals > 0 && record.depth.max_depth > fanin_depth_info.min_depth) continue;
                const NODE_ID fanin = m_scratch.record_nodes[step.fanin_at];
                if (record.depth.max_depth + 1 > fanin_depth_info.max_depth) {
                    // A node is queued again when it is reached along a longer path.
                    fanin_depth_info.max_depth = record.depth.max_depth + 1;
                    queue.push_back(step.fanin_at);
                }
                visit_fanin(fanin, node, m_scratch.listed_steps[step.listed_at], fanin_record.cone, fanin_depth_info,
                            record.cone, record.depth);
            }
            if (m_info.kelo_search && m_info.kelo_target != INVALID_NODE_ID) break;
        }
        return visits;
    }

private:
    // The index of the node's listing, added unlisted when the node is new.
    std::uint32_t listing_of(NODE_ID node)
    {
        return m_scratch.listing_index.get_or_compute(node, [&] {
            SCRATCH::LISTING& listing = m_scratch.listings.emplace_back();
            listing.kelo = m_graph.is_kelo(node);
            listing.lab_line = m_graph.is_lab_line(node);
            return static_cast<std::uint32_t>(m_scratch.listings.size() - 1);
        });
    }

    // The node's fan-in steps as {first, count} in the scratch's steps, copied from its listing when the node is
    // first expanded.
    std::pair<std::uint32_t, std::uint32_t> steps_of(NODE_ID node, std::uint32_t node_at, std::uint32_t listing_at)
    {
        if (const SCRATCH::EXPLORED_NODE& record = m_scratch.records[node_at];
            record.first_step != SCRATCH::NOT_EXPANDED)
            return {record.first_step, record.step_count};
        const SCRATCH::LISTING& listing = listed(node, m_scratch.listings[listing_at]);
        const std::span<const SCRATCH::LISTED_STEP> listed_steps(m_scratch.listed_steps.data() + listing.first_step,
                                                                 listing.step_count);
        // A pass of its own, so that its reads of scattered record slots overlap: between two visits, each
        // would wait alone.
        for (const SCRATCH::LISTED_STEP& step : listed_steps) m_scratch.record_index.prefetch(step.fanin);
        const auto first_step = static_cast<std::uint32_t>(m_scratch.steps.size());
        // Each fan-in's record is added here, in fan-in order, which may move the records.
        for (std::uint32_t k = 0; k < listing.step_count; ++k)
            m_scratch.steps.push_back({m_scratch.record_at(listed_steps[k].fanin), listing.first_step + k});
        SCRATCH::EXPLORED_NODE& record = m_scratch.records[node_at];
        record.first_step = first_step;
        record.step_count = listing.step_count;
        return {record.first_step, record.step_count};
    }

    // The node's listing with its steps listed: those from the fan-ins the cone may enter, in the graph's order.
    const SCRATCH::LISTING& listed(NODE_ID node, SCRATCH::LISTING& listing)
    {
        if (listing.first_step != SCRATCH::NOT_EXPANDED) return listing;
        std::vector<NODE_ID>& fanins = m_scratch.fanins;
        m_graph.get_fanins(node, fanins);
        std::erase_if(fanins, [&](NODE_ID fanin) {
            return m_graph.is_forbidden(fanin) || m_graph.get_subgraph(fanin) == SUBGRAPH_CLOCK;
        });
        listing.first_step = static_cast<std::uint32_t>(m_scratch.listed_steps.size());
        listing.step_count = static_cast<std::uint32_t>(fanins.size());
        for (const NODE_ID fanin : fanins) m_scratch.listed_steps.push_back({fanin, m_graph.is_lab_line(fanin), {}});
        return listing;
    }

    // The delay of the step parent -> child (parent -1: the child's own delay), as the cone stores it; `memo`
    // is the step's.
    MINMAX_DELAY step_delay(SCRATCH::STEP_DELAYS& memo, NODE_ID parent, NODE_ID child)
    {
        if (memo.priced) {
            ++m_scratch.cache_uses;
        } else {
            memo.delay = price_step(parent, child);
            memo.priced = true;
            ++m_scratch.priced_steps;
        }
        return memo.delay.to_minmax();
    }

    // The step parent -> child (parent -1: none) as the cone stores it: the delay manager's two parts, each
    // compacted, summed and compacted again.
    COMPACT_MINMAX_DELAY price_step(NODE_ID parent, NODE_ID child)
    {
        const HEAP_ELEM* driver = nullptr;
        if (parent != INVALID_NODE_ID) {
            m_scratch.probe_driver->node_id = parent;
            driver = m_scratch.probe_driver;
        }
        const DELAY_COMPONENTS parts = m_explorer.m_delay_manager->get_step_components(driver, child, m_state);
        return compact(compact(parts.first).to_minmax() + compact(parts.second).to_minmax());
    }

    // Records what the node, of listing `listing`, contributes to the sink's summary; answers whether to expand its
    // fan-ins.
    bool visit_node(NODE_ID node, SCRATCH::EXPLORED_NODE& record, SCRATCH::LISTING& listing)
    {
        FANIN_DEPTH_INFO& depth_info = record.depth;
        CONE_NODE_INFO& cone_info = record.cone;
        if (listing.kelo) {
            cone_info.kelo_here = true;
            if (m_graph.is_core_routing(node) && m_info.kelo_search) {
                depth_info.hops_past_lab_line = 0;
                m_info.entry_point = m_graph.get_xy(node);
                m_info.kelo_sites.insert(node);
                m_info.kelo_target = node;
                m_info.fastest_interface_delay = cone_info.la;
                m_info.missing_from_dem = cone_info.la;
                m_info.post_kelo_interface_delay = cone_info.post_kelo_la;
            } else if (m_info.kelo_target == INVALID_NODE_ID) {
                m_info.kelo_target = node;
            }
        }
        if (listing.lab_line) {
            depth_info.hops_past_lab_line = 0;
            m_info.entry_point = m_graph.get_xy(node);
            const MINMAX_DELAY candidate =
                step_delay(listing.own_delays, INVALID_NODE_ID, node) + cone_info.la.to_minmax();
            if (candidate.max_delay() <= m_info.fastest_interface_delay.to_minmax().max_delay()) {
                m_info.fastest_interface_delay = compact(candidate);
            }
            if (cone_info.post_kelo_la.to_minmax().min_delay() >
                m_info.post_kelo_interface_delay.to_minmax().min_delay()) {
                m_info.post_kelo_interface_delay = cone_info.post_kelo_la;
            }
        }
        if (m_stream.is_enabled()) {
            m_stream << "Visiting node " << m_graph.get_node_name(node) << " (Arrivals: " << depth_info.arrivals
                     << ", min/max_depth: " << depth_info.min_depth << "/" << depth_info.max_depth
                     << ", Kelo here: " << cone_info.kelo_here << " downstream: " << cone_info.downstream
                     << ", LA: " << cone_info.la << ")\n";
            if (node == m_info.kelo_target) m_stream << "    This node is kelo target\n";
        }
        if (depth_info.hops_past_lab_line != INT32_MAX &&
            depth_info.hops_past_lab_line >= m_explorer.m_fanin_before_ll) {
            return false;
        }
        return depth_info.min_depth == INT32_MAX || depth_info.min_depth < m_explorer.m_fanin_depth_limit;
    }

    // Prices the step fanin -> node and improves the fan-in's record with it.
    void visit_fanin(NODE_ID fanin, NODE_ID node, SCRATCH::LISTED_STEP& step, CONE_NODE_INFO& fanin_cone_info,
                     FANIN_DEPTH_INFO& fanin_depth_info, const CONE_NODE_INFO& cone_info,
                     const FANIN_DEPTH_INFO& depth_info)
    {
        ++fanin_depth_info.arrivals;
        if (depth_info.min_depth + 1 < fanin_depth_info.min_depth) {
            fanin_depth_info.min_depth = depth_info.min_depth + 1;
            // Breadth-first order reaches every node first along one of its shortest fan-in paths.
            TARVON_ASSERT(fanin_depth_info.arrivals == 1);
        }
        if (depth_info.hops_past_lab_line != INT32_MAX) {
            fanin_depth_info.hops_past_lab_line =
                std::min(fanin_depth_info.hops_past_lab_line, depth_info.hops_past_lab_line + 1);
        }
        const MINMAX_DELAY local = step_delay(step.delays, fanin, node);
        const MINMAX_DELAY through = cone_info.la.to_minmax() + local;
        if (m_stream.is_enabled()) {
            m_stream << "  Fanin " << m_graph.get_node_name(fanin) << " with local delay " << local << "\n";
        }
        if (through.max_delay() < fanin_cone_info.la.to_minmax().max_delay()) {
            fanin_cone_info.la = compact(through);
        }
        COMPACT_MINMAX_DELAY post_kelo_candidate;
        if (cone_info.kelo_here || cone_info.downstream) {
            post_kelo_candidate = cone_info.post_kelo_la;
            fanin_cone_info.downstream = true;
        } else {
            post_kelo_candidate = compact(cone_info.post_kelo_la.to_minmax() + local);
        }
        if (post_kelo_candidate.to_minmax().min_delay() <= fanin_cone_info.post_kelo_la.to_minmax().min_delay()) {
            fanin_cone_info.post_kelo_la = post_kelo_candidate;
        }
        if (step.fanin_is_lab_line &&
            cone_info.la.to_minmax().max_delay() <= m_info.missing_from_dem.to_minmax().max_delay()) {
            m_info.missing_from_dem = cone_info.la;
        }
    }

    const REVERSE_EXPLORER& m_explorer;
    SCRATCH& m_scratch;
    const DEVICE_GRAPH& m_graph;
    SINK_INFO& m_info;
    NODE_ID m_sink;
    MESSAGE_STREAM& m_stream;
    const ROUTER_STATE& m_state;
};

REVERSE_EXPLORER::REVERSE_EXPLORER(DELAY_MANAGER* delay_manager, DEVICE_GRAPH* graph, ROUTER_SERVICES* messages)
    : m_delay_manager(delay_manager), m_graph(graph), m_messages(messages)
{
    TARVON_ASSERT(m_delay_manager && m_graph && m_messages);
    m_scratch = std::make_unique<SCRATCH>(m_graph->get_dense_node_bound());
    const REVERSE_EXPLORER_OPTIONS options = REVERSE_EXPLORER_OPTIONS::read(m_messages->config_manager());
    m_fanin_before_ll = options.fanin_before_ll;
    m_fanin_depth_limit = options.fanin_depth_limit;
}

REVERSE_EXPLORER::~REVERSE_EXPLORER() = default;

std::int32_t REVERSE_EXPLORER::explore(NODE_ID sink, SINK_INFO& info, SCRATCH& scratch, PREFAULTED_ARENA& cone_storage,
                                       MESSAGE_STREAM& stream, const ROUTER_STATE& state) const
{
    scratch.forget_last_exploration();
    info.kelo_search = !m_graph->supports_congestion_rebate(sink);
    info.entry_point = m_graph->get_xy(sink);
    const std::int32_t visits = EXPLORATION(*this, scratch, info, sink, stream, state).run();
    info.cone = FANIN_CONE(cone_storage, scratch.records.size(), [&](auto&& add) {
        for (std::size_t at = 0; at < scratch.records.size(); ++at)
            add(scratch.record_nodes[at], scratch.records[at].cone);
    });
    if (stream.is_enabled()) {
        stream << "For sink " << m_graph->get_node_name(sink) << ":\n"
               << "    fastest_interface_delay: " << info.fastest_interface_delay << "\n"
               << "    missing_from_dem       : " << info.missing_from_dem << "\n"
               << "    size of fanin cone: " << info.cone.size() << "\n"
               << "    interface (" << info.entry_point.first << ", " << info.entry_point.second << ")\n"
               << "    kelo_target " << info.kelo_target << " " << m_graph->get_node_name(info.kelo_target) << "\n"
               << "size of m_cached_delays: " << scratch.priced_steps << "\n"
               << "num cache use: " << scratch.cache_uses << "\n";
    }
    return visits;
}

void REVERSE_EXPLORER::report_large_cone(NODE_ID sink, std::int32_t visits) const
{
    if (visits <= LARGE_CONE_VISITS || !tarvon_debug_enabled(DEBUG_PRINT_LEVEL)) return;
    std::string text;
    try_format(text, "Fanin cone for sink ID {} is large: {}", sink, visits);
    tarvon_msg_debug(DEBUG_PRINT_LEVEL, "%s", text.c_str());
}

void REVERSE_EXPLORER::explore_fanin_cone(NODE_ID sink, NET_ID net_id, std::int32_t sink_index,
                                          const ROUTER_STATE& state)
{
    MESSAGE_STREAM stream = m_messages->get_stream(TARVON_FANIN_CONE, 0, net_id, sink_index);
    const auto [position, inserted] = m_sink_infos.insert(sink);
    if (!inserted) return;  // each sink is explored once
    // The router state may differ from the last exploration's, and with it the steps' delays.
    m_scratch->forget_listed_steps();
    report_large_cone(sink, explore(sink, position->second, *m_scratch, m_cone_storage, stream, state));
}

void REVERSE_EXPLORER::explore_fanin_cones(std::span<const CONE_REQUEST> requests, int num_threads)
{
    // The sinks still to explore, each once, in the order given.
    std::vector<CONE_REQUEST> pending;
    KTL::DENSE_HASH_SET<NODE_ID> seen;
    for (const CONE_REQUEST& request : requests) {
        if (request.sink != INVALID_NODE_ID && m_sink_infos.find(request.sink) == m_sink_infos.end() &&
            seen.insert(request.sink).second)
            pending.push_back(request);
    }
    // One sink, as a connection's set-up asks for when its cone is missing, is explored in the kept scratch: a
    // scratch of its own would size and clear its node slots for the whole graph for that one cone.
    if (pending.size() == 1) {
        explore_fanin_cone(pending.front().sink, pending.front().net_id, pending.front().sink_index, ROUTER_STATE());
        return;
    }
    // Who writes what: a block of sinks is explored by one thread, into the records and visit counts of its
    // own sinks and with scratch of its own; the delay manager and the graph are only read. The records join
    // the explorer's table on this thread once every block is done.
    const ROUTER_STATE nothing_routed;
    std::vector<SINK_INFO> infos(pending.size());
    std::vector<std::int32_t> visits(pending.size(), 0);
    constexpr std::int64_t BLOCK_SINKS = 64;
    const auto count = static_cast<std::int64_t>(pending.size());
    const bool messages_on = m_messages->is_enabled(TARVON_FANIN_CONE);
    const int threads = messages_on ? 1 : num_threads;
    // Sinks of one block neighbour each other where their ids do, and their cones share the routing that
    // feeds them: explored in id order, a cone finds much of the graph it reads still in cache from the last.
    // The messages print in the order given.
    std::vector<std::uint32_t> order(pending.size());
    std::iota(order.begin(), order.end(), 0);
    if (!messages_on)
        std::sort(order.begin(), order.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return pending[a].sink < pending[b].sink; });
    // One scratch per thread, kept across its blocks so that its tables keep their storage; an exploration
    // starts from emptied tables, so which thread explores a sink never shows in its record.
    tbb::enumerable_thread_specific<SCRATCH> thread_scratch(m_graph->get_dense_node_bound());
    // The cones' slots, per thread while the blocks run, then the explorer's.
    tbb::enumerable_thread_specific<PREFAULTED_ARENA> thread_cone_storage;
    visit_index_range_parallel(0, (count + BLOCK_SINKS - 1) / BLOCK_SINKS, threads, [&](std::int64_t block) {
        SCRATCH& scratch = thread_scratch.local();
        PREFAULTED_ARENA& cone_storage = thread_cone_storage.local();
        for (std::int64_t i = block * BLOCK_SINKS; i < std::min(count, (block + 1) * BLOCK_SINKS); ++i) {
            const std::size_t at = order[static_cast<std::size_t>(i)];
            const CONE_REQUEST& request = pending[at];
            MESSAGE_STREAM stream =
                threads == 1 ? m_messages->get_stream(TARVON_FANIN_CONE, 0, request.net_id, request.sink_index)
                             : MESSAGE_STREAM();
            visits[at] = explore(request.sink, infos[at], scratch, cone_storage, stream, nothing_routed);
        }
    });
    for (PREFAULTED_ARENA& cone_storage : thread_cone_storage) m_cone_storage.adopt(std::move(cone_storage));
    for (std::size_t i = 0; i < pending.size(); ++i) {
        m_sink_infos.insert(pending[i].sink).first->second = std::move(infos[i]);
        report_large_cone(pending[i].sink, visits[i]);
    }
}

const SINK_INFO* REVERSE_EXPLORER::find_cached_delays(NODE_ID sink) const
{
    const auto position = m_sink_infos.find(sink);
    return position == m_sink_infos.end() ? nullptr : &position->second;
}

const CONE_NODE_INFO* REVERSE_EXPLORER::find_cone_delays(NODE_ID node, NODE_ID sink) const
{
    const SINK_INFO* info = find_cached_delays(sink);
    return info == nullptr ? nullptr : info->find_cone_node(node);
}

}  // namespace TARVON
