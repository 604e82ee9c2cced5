#pragma once

#include <utility>

#include "fitter/tarvon/h/tarvon_delay.h"

namespace TARVON {

struct HEAP_ELEM;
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

    // The delay of reaching elem's node from the node of elem's parent (no parent: a start of the search);
    // always add_delay_components of get_delay_components. `state` gives the net and its routing.
    virtual MINMAX_DELAY get_delay(const HEAP_ELEM& elem, const ROUTER_STATE& state) const = 0;
    virtual DELAY_COMPONENTS get_delay_components(const HEAP_ELEM& elem, const ROUTER_STATE& state) const = 0;
};

}  // namespace TARVON
