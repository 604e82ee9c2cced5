#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "fitter/tarvon/h/tarvon_ids.h"
#include "kcore/h/ktl_dense_hash.h"

namespace TARVON {

class GR_GRAPH;
class MESSAGE_MANAGER;
struct GR_OPTIONS;
class ROUTING_FOREST;

// Congestion negotiation of one global routing run: how many nets of the current iteration use each grid
// node, what the previous iteration left, and the overuse accumulated per node over the iterations. A route
// is counted once per iteration: in iteration 0 after its net is routed; later at the start of the iteration
// when its net is not congested, else after the net has been routed again.
class GR_CONGESTION_MANAGER {
public:
    // Takes the run's cost options. Starts congested, so that the routing reads as illegal until an iteration
    // has looked at the grid.
    GR_CONGESTION_MANAGER(MESSAGE_MANAGER* message_manager, const GR_GRAPH* grid, const GR_OPTIONS& options);

    // Iteration i >= 1: lists the nets whose last route crosses a node over its capacity (they form the
    // congested set) and counts the routes of all other nets. Internal error "previous_node_occupancy>=1" for
    // a route node the previous iteration did not count.
    void update_before_iteration(std::int32_t iteration, const ROUTING_FOREST& forest);
    // Counts the net's route when the iteration is 0 or the net is congested.
    void update_after_net(std::int32_t iteration, NET_ID net, const ROUTING_FOREST& forest);
    // Reports the over-full nodes, grows their historical congestion and sets the congested flag when there
    // is one; then the present occupancy becomes the previous one and the present cost factor grows.
    void update_after_iteration(std::int32_t iteration);

    // Every node of the net's route tree gets one more user, and the net is listed on it.
    void add_net_occupancy(NET_ID net, const ROUTING_FOREST& forest);

    bool is_congested() const { return m_congested; }
    const std::set<NET_ID>& congested_nets() const { return m_congested_nets; }
    std::int32_t present_occupancy(NODE_ID node) const { return value_or_zero(m_present_occupancy, node); }
    std::int32_t previous_occupancy(NODE_ID node) const { return value_or_zero(m_previous_occupancy, node); }
    std::int32_t historical_congestion(NODE_ID node) const { return value_or_zero(m_historical_congestion, node); }
    float present_cost_factor() const { return m_present_cost_factor; }
    float default_historical_cost() const { return m_default_historical_cost; }
    bool is_present_congestion_disabled() const { return m_present_congestion_disabled; }

private:
    static std::int32_t value_or_zero(const KTL::DENSE_HASH<NODE_ID, std::int32_t>& map, NODE_ID node)
    {
        const auto it = map.find(node);
        return it == map.end() ? 0 : it->second;
    }
    // Grid capacity and grid occupancy (truncated) of a node.
    std::int32_t capacity(NODE_ID node) const;
    std::int32_t grid_occupancy(NODE_ID node) const;

    KTL::DENSE_HASH<NODE_ID, std::int32_t> m_present_occupancy;
    KTL::DENSE_HASH<NODE_ID, std::int32_t> m_previous_occupancy;
    KTL::DENSE_HASH<NODE_ID, std::int32_t> m_historical_congestion;
    KTL::DENSE_HASH<NODE_ID, std::vector<NET_ID>> m_nets_of_node;
    std::set<NET_ID> m_congested_nets;
    float m_present_cost_factor = 0.5f;
    float m_present_cost_factor_growth_rate = 1.5f;
    float m_default_historical_cost = 1.0f;
    bool m_present_congestion_disabled = false;
    bool m_congested = true;
    MESSAGE_MANAGER* m_message_manager;
    const GR_GRAPH* m_grid;
};

}  // namespace TARVON
