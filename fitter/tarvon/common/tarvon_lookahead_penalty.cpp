/*
 * Turns four router options into the fixed delay added to a wire's estimate: for_node asks
 * for_every_node first and walks the node's fanouts only when the options leave the answer to
 * position.
 */
#include "fitter/tarvon/common/tarvon_lookahead_penalty.h"

#include <vector>

#include "fitter/tarvon/h/tarvon_config_manager.h"

namespace TARVON {

LOOKAHEAD_PENALTY LOOKAHEAD_PENALTY::read(const CONFIG_MANAGER& config)
{
    LOOKAHEAD_PENALTY penalty;
    penalty.to_wires_end_at_target_xy = config.get_bool("tarvon_add_la_penalty_to_wires_end_at_target_xy", false);
    penalty.value = config.get_int("tarvon_penalty_value", 40);
    penalty.to_all = config.get_bool("tarvon_add_la_penalty_to_all", true);
    penalty.to_max_delays_only = config.get_bool("tarvon_add_la_penalty_to_max_delays_only", true);
    return penalty;
}

MINMAX_DELAY LOOKAHEAD_PENALTY::for_node(const DEVICE_GRAPH& graph, NODE_ID node,
                                         std::pair<std::int32_t, std::int32_t> interface) const
{
    if (const std::optional<MINMAX_DELAY> fixed = for_every_node()) return *fixed;
    std::vector<NODE_ID> fanouts;
    graph.get_fanouts(node, fanouts);
    std::pair<int, int> lab_line_xy{0, 0};
    for (const NODE_ID fanout : fanouts) {
        if (graph.is_lab_line(fanout)) {
            lab_line_xy = graph.get_xy(fanout);
            break;
        }
    }
    return lab_line_xy == std::pair<int, int>(interface.first, interface.second) ? full() : MINMAX_DELAY::zero();
}

std::optional<MINMAX_DELAY> LOOKAHEAD_PENALTY::for_every_node() const
{
    // Wins over to_wires_end_at_target_xy: with both set, no position is ever compared.
    if (to_all) return full();
    if (!to_wires_end_at_target_xy) return MINMAX_DELAY::zero();
    // No single answer exists, so for_node has to compare positions.
    return std::nullopt;
}

MINMAX_DELAY LOOKAHEAD_PENALTY::full() const
{
    // With value 40 the result is (0, 0, 40, 40) when only maximum delays are penalised, else (40,
    // 40, 40, 40).
    const std::int64_t min_part = to_max_delays_only ? 0 : value;
    return MINMAX_DELAY(min_part, min_part, value, value);
}

}  // namespace TARVON
