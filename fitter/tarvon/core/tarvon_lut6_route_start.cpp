/*
 * Walks a routed path from its last element backwards to the first LAB line met, keeping the ALM
 * input LAB_RE seen on the way. A path lacking either node is an internal error.
 */
#include "fitter/tarvon/h/tarvon_lut6_route_start.h"

#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"

namespace TARVON {

std::optional<LUT6_ROUTE_START> find_lut6_route_start(const DEVICE_GRAPH& graph, const std::vector<HEAP_ELEM*>& path)
{
    LUT6_ROUTE_START start;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const NODE_ID node = (*it)->node_id;
        if (graph.is_alm_input_lab_re(node)) {
            // An ALM input outside the CD LEIM set is an ordinary "no result", not an error.
            if (!graph.is_cd_leim_lab_re(node)) return std::nullopt;
            start.lab_re = node;
        } else if (graph.is_lab_line(node)) {
            start.lab_line = node;
            break;
        }
    }
    if (start.lab_re == INVALID_NODE_ID || start.lab_line == INVALID_NODE_ID)
        TARVON_INTERNAL_ERROR("lab_re_id != KGL::INVALID_ID && first_ll_id != KGL::INVALID_ID");
    return start;
}

}  // namespace TARVON
