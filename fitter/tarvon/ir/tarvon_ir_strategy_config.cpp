#include "fitter/tarvon/ir/tarvon_ir_strategy_config.h"

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"

namespace TARVON {

const char* strategy_name(IR_ROUTING_STRATEGY strategy)
{
    switch (strategy) {
    case BEGIN_STRATEGY: return "BEGIN_STRATEGY";
    case TIMING_DEFAULT: return "TIMING_DEFAULT";
    case END_STRATEGY: return "END_STRATEGY";
    }
    return "INVALID";
}

IR_STRATEGY_CONFIG::IR_STRATEGY_CONFIG(MESSAGE_MANAGER& message_manager)
{
    MESSAGE_MANAGER& mm = message_manager;
    IR_STRATEGY_PARAMETERS& p = m_timing_default;
    p.rcv_cost_params = RCV_COST_PARAMS(mm);
    p.cong_cost_factor = mm.get_float_value("tarvon_cong_cost_factor", 1.0f);
    p.give_up_on_overspread = mm.get_bool_value("tarvon_give_up_on_overspread", true);
    p.budget_reduction_factor = mm.get_int_value("tarvon_budget_reduction_factor", 10);
    p.max_heap_ops = mm.get_int_value("tarvon_timing_default_max_heap_ops", 100000);
    p.forward_pruning_min_sinks = mm.get_int_value("tarvon_forward_pruning_min_number_of_sinks", 100);
    p.rcv_cost_params.m_astar_fac = mm.get_float_value("tarvon_timing_default_astar_fac", 0.3f);
    // Set for every strategy at once.
    p.max_heap_ops = mm.get_int_value("tarvon_max_heap_ops", p.max_heap_ops);
    p.rcv_cost_params.m_astar_fac = mm.get_float_value("tarvon_astar_fac", p.rcv_cost_params.m_astar_fac);
}

const IR_STRATEGY_PARAMETERS& IR_STRATEGY_CONFIG::parameters(IR_ROUTING_STRATEGY strategy) const
{
    if (strategy != TIMING_DEFAULT) TARVON_INTERNAL_ERROR("it!=current_strategy_parameters.end()");
    return m_timing_default;
}

}  // namespace TARVON
