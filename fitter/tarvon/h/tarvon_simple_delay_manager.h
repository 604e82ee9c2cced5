#pragma once

#include "fitter/tarvon/h/tarvon_delay_manager.h"

namespace TARVON {

// A fixed delay for every step, whatever the element and the routing: for graphs without delay data.
class SIMPLE_DELAY_MANAGER final : public DELAY_MANAGER {
public:
    static constexpr std::int64_t STEP_DELAY_PS = 100;

    ~SIMPLE_DELAY_MANAGER() override = default;

    // The delay of every step, the sum of its components: a router that knows the manager asks nothing per step.
    static MINMAX_DELAY step_delay() { return MINMAX_DELAY(STEP_DELAY_PS); }

    // A zero edge part and STEP_DELAY_PS in all four fields of the node part.
    DELAY_COMPONENTS get_step_components(const HEAP_ELEM* parent, NODE_ID node,
                                         const ROUTER_STATE& state) const override;
};

}  // namespace TARVON
