/*
 * Gives a step a zero first delay component and step_delay() as the second, whatever the parent,
 * node or state.
 */
#include "fitter/tarvon/h/tarvon_simple_delay_manager.h"

namespace TARVON {

DELAY_COMPONENTS SIMPLE_DELAY_MANAGER::get_step_components(const HEAP_ELEM* /*parent*/, NODE_ID /*node*/,
                                                           const ROUTER_STATE& /*state*/) const
{
    return {MINMAX_DELAY::zero(), step_delay()};
}

}  // namespace TARVON
