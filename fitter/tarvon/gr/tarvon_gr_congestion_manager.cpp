/*
 * Counts the nets on each grid node from one iteration to the next and turns overuse into history
 * cost. Before an iteration, nets that cross an overfull node are set aside and the rest are
 * counted at once; after a set-aside net is routed, its nodes are added; after the iteration, the
 * counts are checked against capacity and become the previous counts. The update methods must run
 * in that order, since each relies on the state left by the one before.
 */
#include "fitter/tarvon/gr/tarvon_gr_congestion_manager.h"

#include <cstdint>

#include "fitter/tarvon/gr/tarvon_gr_graph.h"
#include "fitter/tarvon/gr/tarvon_gr_options.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"

namespace TARVON {

GR_CONGESTION_MANAGER::GR_CONGESTION_MANAGER(MESSAGE_MANAGER* message_manager, const GR_GRAPH* grid,
                                             const GR_OPTIONS& options)
    : m_present_cost_factor(options.present_cost_factor),
      m_present_cost_factor_growth_rate(options.present_cost_factor_growth_rate),
      m_default_historical_cost(options.default_historical_cost),
      m_present_congestion_disabled(options.present_congestion_disabled), m_message_manager(message_manager),
      m_grid(grid)
{
}

std::int32_t GR_CONGESTION_MANAGER::capacity(NODE_ID node) const { return m_grid->get_capacity(node); }

std::int32_t GR_CONGESTION_MANAGER::grid_occupancy(NODE_ID node) const
{
    // The cast drops the fraction of the grid's float value, so 2.7 counts as 2.
    return static_cast<std::int32_t>(m_grid->get_occupancy(node));
}

void GR_CONGESTION_MANAGER::add_net_occupancy(NET_ID net, const ROUTING_FOREST& forest)
{
    if (!forest.has_net_root(net)) return;
    for (const NODE_ID node : forest.net_nodes(net)) {
        ++m_present_occupancy[node];
        m_nets_of_node[node].push_back(net);
    }
}

void GR_CONGESTION_MANAGER::update_before_iteration(std::int32_t iteration, const ROUTING_FOREST& forest)
{
    if (iteration < 1) return;
    MESSAGE_STREAM stream = m_message_manager->get_stream(TARVON_CONGESTION, iteration);
    stream << "Congested nets at the end of iteration " << iteration - 1 << ":\n";
    for (const auto& net_root : forest.net_roots()) {
        const NET_ID net = net_root.first;
        bool congested = false;
        for (const NODE_ID node : forest.net_nodes(net)) {
            // Each node of a routed net must have been counted in the previous iteration, so the
            // forest must not gain nodes between the two updates.
            const auto previous = m_previous_occupancy.find(node);
            if (!(previous != m_previous_occupancy.end() && previous->second >= 1)) {
                TARVON_INTERNAL_ERROR("previous_node_occupancy>=1");
            }
            // Compared as floats, as the grid keeps its occupancy.
            congested = congested || static_cast<float>(previous->second) + m_grid->get_occupancy(node) >
                                         static_cast<float>(capacity(node));
        }
        if (congested) {
            stream << net << "\n";
            // Not counted yet: update_after_net adds the net once it has been rerouted, and
            // counting it here too would double it.
            m_congested_nets.insert(net);
        } else {
            add_net_occupancy(net, forest);
        }
    }
}

void GR_CONGESTION_MANAGER::update_after_net(std::int32_t iteration, NET_ID net, const ROUTING_FOREST& forest)
{
    // In iteration 0 no net has been counted beforehand; later, the nets that are not congested
    // already were, before the iteration.
    if (iteration == 0 || m_congested_nets.contains(net)) add_net_occupancy(net, forest);
}

void GR_CONGESTION_MANAGER::update_after_iteration(std::int32_t iteration)
{
    MESSAGE_STREAM stream = m_message_manager->get_stream(TARVON_CONGESTION, iteration);
    stream << "Congested nodes at the end of iteration " << iteration << ":\n";
    m_congested = false;
    for (const auto& [node, present] : m_present_occupancy) {
        const std::int32_t cap = capacity(node);
        const std::int32_t used = grid_occupancy(node) + present;
        if (used <= cap) continue;
        stream << "Node " << node << " congested by nets ";
        for (const NET_ID net : m_nets_of_node[node]) stream << net << " ";
        stream << "\n";
        // Without capacity the overuse itself is the measure, so that the history stays finite and non-negative.
        const float overuse =
            cap > 0 ? static_cast<float>(used - cap) / static_cast<float>(cap) : static_cast<float>(used);
        // The cast drops the fraction: with capacity 4, a use of 12 is an overuse of 2 and adds 1,
        // while 11 is 1.75 and adds 0.
        m_historical_congestion[node] += static_cast<std::int32_t>(static_cast<double>(overuse) * 0.5);
        m_congested = true;
    }
    m_previous_occupancy = std::move(m_present_occupancy);
    // Needed after the move, because a moved-from container has no guaranteed content.
    m_present_occupancy.clear();
    m_nets_of_node.clear();
    m_congested_nets.clear();
    m_present_cost_factor *= m_present_cost_factor_growth_rate;
    stream << "End congestion report \n";
}

}  // namespace TARVON
