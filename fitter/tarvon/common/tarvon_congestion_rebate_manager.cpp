/*
 * Computes, for a sink, how much congestion cost the nodes on its routes may be refunded, and
 * answers rebate queries from the result. set_rebate_map walks backwards from the sink through
 * fanins, keeps the lowest summed cost found for each node, and stops a set number of hops above a
 * LAB line. It then stores a record per sink, which find_record looks up and get_rebate applies to
 * a chain of heap elements. Fanin lists and spare walk buffers are kept between calls, and
 * records_mutex guards the changes to the records and the spare walks.
 */
#include "fitter/tarvon/common/tarvon_congestion_rebate_manager.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/h/tarvon_congestion_manager.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_graphviz_text.h"
#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"

namespace TARVON {

namespace {

// A node of the rebate graph file: the sink and the node, negative ids as "Neg" and the magnitude.
std::string graph_node_name(NODE_ID sink, NODE_ID node)
{
    // Negating as unsigned gives the right magnitude even for the smallest 64-bit id, where signed
    // negation would overflow. For example, -5 becomes "Neg5". A bare minus sign inside a name
    // would not be a valid unquoted Graphviz identifier.
    const auto decimal = [](std::int64_t id) {
        return id >= 0 ? std::to_string(id) : "Neg" + std::to_string(0 - static_cast<std::uint64_t>(id));
    };
    return "N" + decimal(sink.value) + "_" + decimal(node.value);
}

}  // namespace

// A null graph gives fanin lists for zero nodes instead of reading the bound.
CONGESTION_REBATE_MANAGER::CONGESTION_REBATE_MANAGER(MESSAGE_MANAGER* message_manager,
                                                     CONGESTION_MANAGER* congestion_manager, DEVICE_GRAPH* graph,
                                                     RR_NODE_FILTER* node_filter,
                                                     const KTL::DENSE_HASH_SET<NODE_ID>* extra_usage)
    : m_message_manager(message_manager), m_congestion_manager(congestion_manager), m_graph(graph),
      m_node_filter(node_filter), m_extra_usage(extra_usage),
      m_fanin_lists(std::make_shared<FANIN_LISTS>(graph != nullptr ? graph->get_dense_node_bound().value : 0))
{
}

// Call this only while no set_rebate_map runs on this manager: a walk already taken is not among
// the spares, so the clear would miss it and it would come back tied to the old lists.
void CONGESTION_REBATE_MANAGER::share_fanin_lists(const CONGESTION_REBATE_MANAGER& other)
{
    const std::lock_guard lock(m_shared->records_mutex);
    // A spare walk writes to the lists it was made for.
    m_shared->spare_walks.clear();
    m_fanin_lists = other.m_fanin_lists;
}

// The flags stored with a fanin depend on the device graph alone. Whatever depends on the net or
// on current usage is left to may_walk_to, so that a kept list can serve every sink.
std::span<const CONGESTION_REBATE_MANAGER::FANIN> CONGESTION_REBATE_MANAGER::fanins_of(NODE_ID node, WALK& walk) const
{
    return m_fanin_lists->get_or_list(node, walk.fanin_writer, [&](std::vector<FANIN>& listed) {
        m_graph->get_fanins(node, walk.fanins);
        for (const NODE_ID fanin : walk.fanins) {
            const bool open = !m_graph->is_forbidden(fanin) && m_graph->get_subgraph(fanin) != SUBGRAPH_CLOCK;
            listed.push_back({fanin, open, m_graph->is_lab_line(fanin)});
        }
    });
}

// The net's own nodes pass first, even when they are closed or in use. Other nodes must be open,
// and a used one passes only if the optional extra usage set names it.
bool CONGESTION_REBATE_MANAGER::may_walk_to(const FANIN& fanin, const STARTING_POINTS& net_nodes) const
{
    if (net_nodes.contains(fanin.node)) return true;
    if (!fanin.open) return false;
    return !m_node_filter->is_used(fanin.node) || (m_extra_usage != nullptr && m_extra_usage->contains(fanin.node));
}

// A reused walk still holds the data of its last user, so the caller must clear what it needs. The
// inner block releases the mutex before a new walk is allocated.
std::unique_ptr<CONGESTION_REBATE_MANAGER::WALK> CONGESTION_REBATE_MANAGER::take_walk()
{
    {
        const std::lock_guard lock(m_shared->records_mutex);
        if (!m_shared->spare_walks.empty()) {
            std::unique_ptr<WALK> walk = std::move(m_shared->spare_walks.back());
            m_shared->spare_walks.pop_back();
            return walk;
        }
    }
    return std::make_unique<WALK>();
}

void CONGESTION_REBATE_MANAGER::give_back(std::unique_ptr<WALK> walk)
{
    const std::lock_guard lock(m_shared->records_mutex);
    m_shared->spare_walks.push_back(std::move(walk));
}

void CONGESTION_REBATE_MANAGER::set_rebate_map(NODE_ID sink, const STARTING_POINTS& net_nodes,
                                               std::int32_t interface_depth, std::int32_t iteration)
{
    MESSAGE_STREAM stream = m_message_manager->get_stream(MESSAGE_IDS::CONGESTION_REBATE_MANAGER);
    stream << "Set rebate map"
           << "\n";
    std::unique_ptr<WALK> walk = take_walk();
    NODE_INFO_MAP& node_info_map = walk->nodes;
    node_info_map.clear();
    // Nodes to visit, smallest id first, each queued at most once at a time.
    std::vector<NODE_ID>& work = walk->work;
    work.clear();
    // The standard heap keeps its largest element in front, so the reversed comparison brings out
    // the smallest id.
    const auto later = [](NODE_ID a, NODE_ID b) { return b < a; };
    const auto enqueue = [&](NODE_ID node, NODE_INFO& info) {
        if (info.queued) return;
        info.queued = true;
        work.push_back(node);
        std::push_heap(work.begin(), work.end(), later);
    };
    COST cheapest_interface_cost = COST::INF;
    NODE_ID best_interface = INVALID_NODE_ID;
    COST best_lab_line_cost = COST::INF;
    COST min_interface_tail = COST::INF;

    NODE_INFO& sink_info = node_info_map[sink];
    sink_info.own_cost = m_congestion_manager->get_congestion_cost(sink, m_base_cost);
    sink_info.cumulated_cost = sink_info.own_cost;
    enqueue(sink, sink_info);
    while (!work.empty()) {
        std::pop_heap(work.begin(), work.end(), later);
        const NODE_ID e = work.back();
        work.pop_back();
        NODE_INFO* const node_info = node_info_map.find(e);
        if (node_info == nullptr) TARVON_INTERNAL_ERROR("it_node_info!=node_info_map.end()");
        // Cleared before the fanins are looked at, so that a cheaper path found later can queue
        // this node again. The order is by id, not by cost, so such repeat visits are expected.
        node_info->queued = false;
        // Copied: making a fanin's record below may move this one.
        const COST cost = node_info->cumulated_cost;
        const COST own_cost = node_info->own_cost;
        bool behind_lab_line = node_info->behind_lab_line;
        std::int32_t hops = node_info->hops_above_lab_line;
        // The count restarts at each LAB line. With an interface depth of 2, the LAB line is hop
        // 0, its fanin hop 1, and that node's fanin hop 2, where the walk stops.
        if (m_graph->is_lab_line(e)) {
            behind_lab_line = true;
            hops = 0;
        }
        // A node's name is made only for a stream that writes it.
        if (stream.is_enabled())
            stream << "  Visiting " << m_graph->get_node_name(e) << " with min Cumulated Cost " << cost;
        if (behind_lab_line && hops == interface_depth) {
            stream << " [Interface]"
                   << "\n";
            if (cost < cheapest_interface_cost) {
                cheapest_interface_cost = cost;
                best_interface = e;
            }
            // The tail is the path cost without the interface itself, and its minimum may come
            // from another interface than the cheapest. With costs 10 (own 4) and 9 (own 1), the
            // second is cheapest, but the smallest tail is 6, from the first.
            min_interface_tail = std::min(min_interface_tail, cost - own_cost);
            continue;
        }
        stream << "\n";
        for (const FANIN& fanin : fanins_of(e, *walk)) {
            if (!may_walk_to(fanin, net_nodes)) continue;
            const NODE_ID g = fanin.node;
            const COST fanin_cost = m_congestion_manager->get_congestion_cost(g, m_base_cost);
            const COST new_cost = cost + fanin_cost;
            // Done before the test for a better path, so a LAB line counts here even when this
            // route to it is not an improvement.
            if (fanin.lab_line && fanin_cost < best_lab_line_cost) best_lab_line_cost = fanin_cost;
            const NODE_INFO* const known = node_info_map.find(g);
            // An equal cost is also skipped. With costs that are not negative, going round a loop
            // therefore cannot requeue nodes forever.
            if (known != nullptr && known->cumulated_cost <= new_cost) continue;
            // All fields are replaced together, because the hop count and LAB line flag must
            // describe the same path as the cost.
            NODE_INFO& info = node_info_map[g];
            info.cumulated_cost = new_cost;
            info.own_cost = fanin_cost;
            info.behind_lab_line = behind_lab_line;
            info.hops_above_lab_line = hops + 1;
            enqueue(g, info);
        }
    }

    if (best_interface < NODE_ID{0}) {
        stream << "  No interface: no rebate for this sink"
               << "\n";
        // give_back locks the same mutex, so it has to finish before the lock below is taken.
        give_back(std::move(walk));
        const std::lock_guard lock(m_shared->records_mutex);
        // Dropping an older record makes find_record return null for this sink, and get_rebate
        // then gives 0.
        m_records.erase(sink);
        return;
    }
    // With a smallest tail of 6 and a best LAB line cost of 2, the limit is 8.
    const COST max_cum_rebate = min_interface_tail + best_lab_line_cost;
    if (stream.is_enabled()) {
        stream << "  Max rebate: " << max_cum_rebate << "\n"
               << "  Best Labline Congestion cost: " << best_lab_line_cost << "\n"
               << "  Cheapest interface cost: " << cheapest_interface_cost << "\n"
               << "  Best interface: " << m_graph->get_node_name(best_interface) << "\n"
               << "  Num nodes: " << node_info_map.size() << "\n";
    }

    KTL::DENSE_HASH<NODE_ID, COST> rebate_map;
    rebate_map.resize(static_cast<std::uint32_t>(node_info_map.size()));
    NODE_ID lowest_node = INVALID_NODE_ID;
    NODE_ID highest_node = INVALID_NODE_ID;
    NODE_BIT_FILTER<11> map_nodes;
    for (const auto& [node, info] : node_info_map.entries()) {
        // Stores the path cost from the sink up to, but not including, the node: a cumulated cost
        // of 9 with an own cost of 4 gives 5, and the sink itself gets 0.
        rebate_map.insert(node, info.cumulated_cost - info.own_cost);
        map_nodes.mark(node);
        lowest_node = lowest_node == INVALID_NODE_ID ? node : std::min(lowest_node, node);
        highest_node = highest_node == INVALID_NODE_ID ? node : std::max(highest_node, node);
    }
    if (m_message_manager->is_enabled(MESSAGE_IDS::CONGESTION_REBATE_MANAGER_DOTFILES)) {
        write_rebate_graph_file(sink, iteration, node_info_map);
    }
    // node_info_map refers into the walk, so it must not be used after this. The new map is
    // already built, which keeps the locked part short.
    give_back(std::move(walk));
    const std::lock_guard lock(m_shared->records_mutex);
    REBATE_RECORD& record = m_records[sink];
    record.cheapest_interface_cost = cheapest_interface_cost;
    record.best_lab_line_cost = best_lab_line_cost;
    record.max_cum_rebate = max_cum_rebate;
    record.rebate_map = std::move(rebate_map);
    record.lowest_node = lowest_node;
    record.highest_node = highest_node;
    record.map_nodes = map_nodes;
}

// Takes no lock, so it must not overlap a set_rebate_map on this manager. The pointer leads to the
// stored record, which a later call for the same sink overwrites or erases.
const CONGESTION_REBATE_MANAGER::REBATE_RECORD* CONGESTION_REBATE_MANAGER::find_record(NODE_ID sink) const
{
    const auto it = m_records.find(sink);
    return it == m_records.end() ? nullptr : &it->second;
}

COST CONGESTION_REBATE_MANAGER::get_rebate(const REBATE_RECORD* record, const HEAP_ELEM* he) const
{
    if (record == nullptr) return COST(0);
    if (he == nullptr) TARVON_INTERNAL_ERROR("he");
    if (record->find(he->node_id) == nullptr) return COST(0);
    COST accumulated(0);
    // Follows the parents only while they are in the record's map, so the sum ends at the first
    // node outside it. LAB lines are left out because the best LAB line cost is added once below.
    for (const HEAP_ELEM* current = he; current != nullptr && record->find(current->node_id) != nullptr;
         current = current->parent) {
        if (!m_graph->is_lab_line(current->node_id)) {
            accumulated += m_congestion_manager->get_congestion_cost(current->node_id, m_base_cost);
        }
    }
    if (m_graph->is_lab_line(he->node_id)) return record->best_lab_line_cost;
    const COST own_cost = m_congestion_manager->get_congestion_cost(he->node_id, m_base_cost);
    // The rebate is what remains of the limit, capped at the node's own cost. With a limit of 10,
    // a best LAB line cost of 2, a sum of 9 and an own cost of 4, the upstream cost is 7 and the
    // rebate is 3.
    const COST cum_cong_cost_upstream = (accumulated - own_cost) + record->best_lab_line_cost;
    if (cum_cong_cost_upstream >= record->max_cum_rebate) return COST(0);
    return std::min(own_cost, record->max_cum_rebate - cum_cong_cost_upstream);
}

void CONGESTION_REBATE_MANAGER::write_rebate_graph_file(NODE_ID sink, std::int32_t iteration,
                                                        const NODE_INFO_MAP& node_info_map) const
{
    std::ofstream out("sink_rebate_" + std::to_string(iteration) + "_" + std::to_string(sink.value) + ".dot",
                      std::ios::trunc);
    // The graph is only a debugging aid, so a file that cannot be opened is skipped silently and
    // the record is still stored.
    if (!out) return;
    out << "digraph g {"
        << "\n"
        << "node [shape=rectangle]"
        << "\n"
        << "rankdir=LR;"
        << "\n";
    std::vector<NODE_ID> fanouts;
    for (const auto& [node, info] : node_info_map.entries()) {
        // The LAB line test comes first, so a sink that is also a LAB line is drawn yellow, not
        // cyan.
        const char* colour = m_graph->is_lab_line(node) ? "#ffff00" : node == sink ? "#00ffff" : "#ffffff";
        out << graph_node_name(sink, node) << "["
            << "label=\"" << graphviz_quoted_escape(m_graph->get_node_name(node))
            << "\\rC=" << m_congestion_manager->get_congestion_cost(node, m_base_cost)
            << ", MCC=" << info.cumulated_cost << "\""
            << ",style=filled"
            << ",fillcolor=\"" << colour << "\""
            << "]"
            << "\n";
        m_graph->get_fanouts(node, fanouts);
        for (const NODE_ID fanout : fanouts) {
            // Fanouts the walk never reached have no node in this graph, and naming them in an
            // edge would make Graphviz create empty ones.
            if (node_info_map.find(fanout) == nullptr) continue;
            out << graph_node_name(sink, node) << " -> " << graph_node_name(sink, fanout) << ";"
                << "\n";
        }
    }
    out << "}"
        << "\n";
}

}  // namespace TARVON
