#pragma once

#include <utility>

#include "fitter/tarvon/h/tarvon_delay.h"
#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_ids.h"

namespace TARVON {

struct ROUTER_STATE;

// {edge part, node part} of one search step: what depends on the parent (its driving connection, fanout
// loading, a virtual edge inside an ALM), then the delay of the element's own node.
using DELAY_COMPONENTS = std::pair<MINMAX_DELAY, MINMAX_DELAY>;

// The delay of one step as the routers add it: an undefined field in the edge part keeps the edge part as it
// is; otherwise an undefined field in the node part makes every field undefined.
inline MINMAX_DELAY add_delay_components(const DELAY_COMPONENTS& components)
{
    return components.first + components.second;
}

// Prices the step from a heap element's parent node to the element's own node. The search calls it on its
// worker threads, concurrently for different elements, so implementations must be safe for concurrent calls.
class DELAY_MANAGER {
public:
    virtual ~DELAY_MANAGER() = default;

    // The step from the node of `parent` (null: a start of the search) onto `node`, as an element there below
    // `parent` is priced: a search can price a step before it makes the element. `state` gives the net and its
    // routing.
    virtual DELAY_COMPONENTS get_step_components(const HEAP_ELEM* parent, NODE_ID node,
                                                 const ROUTER_STATE& state) const = 0;

    // The step onto elem's node from elem's parent.
    DELAY_COMPONENTS get_delay_components(const HEAP_ELEM& elem, const ROUTER_STATE& state) const
    {
        return get_step_components(elem.parent, elem.node_id, state);
    }
    MINMAX_DELAY get_delay(const HEAP_ELEM& elem, const ROUTER_STATE& state) const
    {
        return add_delay_components(get_delay_components(elem, state));
    }
};

}  // namespace TARVON
