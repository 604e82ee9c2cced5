#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "fitter/tarvon/h/tarvon_delay.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"

namespace TARVON {

class CONFIG_MANAGER;

// The fixed penalty that the model-based lookaheads add to a wire priced by their model, so that their
// estimate errs towards the slower side where the model is rough.
struct LOOKAHEAD_PENALTY {
    bool to_wires_end_at_target_xy = false;  // `tarvon_add_la_penalty_to_wires_end_at_target_xy`
    std::int32_t value = 40;                 // `tarvon_penalty_value`, picoseconds
    bool to_all = true;                      // `tarvon_add_la_penalty_to_all`
    bool to_max_delays_only = true;          // `tarvon_add_la_penalty_to_max_delays_only`

    // Reads the four options in the order above.
    static LOOKAHEAD_PENALTY read(const CONFIG_MANAGER& config);

    // The penalty of `node` toward a cone entered at `interface`: for every priced node when `to_all`, else
    // only where the node's first LAB-line fanout sits at the interface position.
    MINMAX_DELAY for_node(const DEVICE_GRAPH& graph, NODE_ID node,
                          std::pair<std::int32_t, std::int32_t> interface) const;
    // for_node of every node and interface when the options make it the same for all, else none.
    std::optional<MINMAX_DELAY> for_every_node() const;

private:
    MINMAX_DELAY full() const;
};

}  // namespace TARVON
