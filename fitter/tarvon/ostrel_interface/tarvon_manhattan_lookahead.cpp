/*
 * Prices a route by tile distance alone and rules out LAB lines away from the target, using only
 * the graph's coordinates and element types.
 */
#include "fitter/tarvon/h/tarvon_manhattan_lookahead.h"

#include <cstdlib>

#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/device/h/dev_constants.h"

namespace TARVON {

MINMAX_DELAY DYGR_MANHATTAN_LOOKAHEAD_MANAGER::get_lookahead(NODE_ID node, NODE_ID target) const
{
    const auto [node_x, node_y] = m_graph->get_xy(node);
    const auto [target_x, target_y] = m_graph->get_xy(target);
    // From (3, 5) to (7, 2) this is 4 + 3 = 7 tiles, priced at 7 * TILE_DELAY_PS.
    const std::int32_t distance = std::abs(node_x - target_x) + std::abs(node_y - target_y);
    return MINMAX_DELAY(std::int64_t{distance * TILE_DELAY_PS});
}

bool DYGR_MANHATTAN_LOOKAHEAD_MANAGER::is_reachable(NODE_ID node, NODE_ID target) const
{
    if (m_graph->get_dev_element_enum(node) != DEV_ELEMENT_LAB_LINE) return true;
    return m_graph->get_xy(node) == m_graph->get_xy(target);
}

}  // namespace TARVON
