#include "fitter/tarvon/ir/tarvon_ir_gr_bounds.h"

#include "fitter/tarvon/common/tarvon_routing_regions.h"
#include "fitter/tarvon/gr/tarvon_gr_router.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"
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
    if (ps.m_gr_bounding_boxes.empty() || ps.m_rr_graph->is_virtual(node)) return false;
    return is_outside_routing_regions(ps.m_driver_location_util, ps.m_gr_bounding_boxes,
                                      ps.m_rr_graph->node_id_to_gid(node));
}

}  // namespace TARVON
