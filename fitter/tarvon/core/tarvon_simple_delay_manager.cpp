#include "fitter/tarvon/h/tarvon_simple_delay_manager.h"

namespace TARVON {

MINMAX_DELAY SIMPLE_DELAY_MANAGER::get_delay(const HEAP_ELEM& /*elem*/, const ROUTER_STATE& /*state*/) const
{
    return MINMAX_DELAY(STEP_DELAY_PS);
}

DELAY_COMPONENTS SIMPLE_DELAY_MANAGER::get_delay_components(const HEAP_ELEM& elem, const ROUTER_STATE& state) const
{
    return {MINMAX_DELAY::zero(), get_delay(elem, state)};
}

}  // namespace TARVON
