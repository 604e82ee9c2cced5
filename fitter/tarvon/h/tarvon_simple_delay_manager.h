#pragma once

#include "fitter/tarvon/h/tarvon_delay_manager.h"

namespace TARVON {

// A fixed delay for every step, whatever the element and the routing: for graphs without delay data.
class SIMPLE_DELAY_MANAGER : public DELAY_MANAGER {
public:
    static constexpr std::int64_t STEP_DELAY_PS = 100;

    ~SIMPLE_DELAY_MANAGER() override = default;

    // A zero edge part and STEP_DELAY_PS in all four fields of the node part.
    DELAY_COMPONENTS get_step_components(const HEAP_ELEM* parent, NODE_ID node,
                                         const ROUTER_STATE& state) const override;
};

}  // namespace TARVON
