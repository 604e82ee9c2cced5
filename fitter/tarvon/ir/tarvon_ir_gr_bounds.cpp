#include "fitter/tarvon/ir/tarvon_ir_gr_bounds.h"

#include <algorithm>
#include <vector>

#include "fitter/tarvon/common/tarvon_routing_regions.h"
#include "fitter/tarvon/gr/tarvon_gr_router.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_router_state.h"
#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"
#include "fitter/tarvon/ir/tarvon_ir_policy_state.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"

namespace TARVON {

void set_gr_bounds(ROUTER_STATE& rs, IR_POLICY_STATE& ps)
{
    ps.m_gr_bounding_boxes.clear();
    if (!ps.m_use_gr_bounds || ps.m_gr_router == nullptr) return;
    GR_ROUTER& router = *ps.m_gr_router;
    router.build_netlist_connection(*ps.m_netlist, rs.net_id, rs.sink_index);
    // The boxes of whatever routing the grid was left with serve, also when its congestion was not resolved.
    (void)router.route_on_grid();
    for (const GR_BOX& box : router.get_bounds()) {
        ps.m_gr_bounding_boxes.push_back({box.xmin, box.ymin, box.xmax, box.ymax});
    }
    MESSAGE_STREAM stream = ps.m_message_manager->get_stream(TARVON_ATTEMPTS, rs.iteration, rs.net_id, rs.sink_index);
    print_routing_bounds(stream, ps.m_gr_bounding_boxes, "GR Bounds have been set: ");
}

bool is_outside_gr_bounds(NODE_ID node, const IR_POLICY_STATE& ps)
{
    const std::vector<REGION_BOX>& boxes = ps.m_gr_bounding_boxes;
    const DYGR_GRAPH_WRAPPER& graph = *ps.m_rr_graph;
    if (boxes.empty() || graph.is_virtual(node)) return false;
    // The wrapper keeps every physical node's driver tile in its packed node array (the tile the host's driver
    // location gives): no host look-up per fanout.
    const auto [x, y] = graph.DYGR_GRAPH_WRAPPER::get_xy(node);
    return std::none_of(boxes.begin(), boxes.end(), [x, y](const REGION_BOX& box) {
        return box.x_lo <= x && x <= box.x_hi && box.y_lo <= y && y <= box.y_hi;
    });
}

}  // namespace TARVON
