/*
 * Fills the min-delay router's options from the configuration manager, handing each numeric read
 * the struct's own initial value as its default, so those defaults are changed in the header
 * alone. Two debug settings are read apart from the struct.
 */
#include "fitter/tarvon/mindr/tarvon_mindelay_options.h"

#include <limits>

#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_router_options.h"
#include "fitter/tarvon/h/tarvon_router_services.h"

namespace TARVON {

MINDR_OPTIONS MINDR_OPTIONS::read(ROUTER_SERVICES& mm)
{
    MINDR_OPTIONS options;
    options.max_heap_ops_budget =
        mm.config_manager().get_int("tarvon_max_heap_ops_budget", options.max_heap_ops_budget);
    options.force_expansion_near_source =
        mm.config_manager().get_int("tarvon_force_expansion_near_source", options.force_expansion_near_source);
    // Every positive mode collapses to true; compute_local_path_metrics still asks the delay
    // manager for its own mode.
    options.redtax_mode = read_redtax_mode(mm.config_manager()) > 0;
    options.remove_source_cell_delay = read_remove_source_cell_delay(mm.config_manager());
    // The lower bound of 0 keeps the allowance from going negative.
    options.sink_revisit_budget = mm.config_manager().get_bounded_int(
        "tarvon_sink_revisit_budget", static_cast<std::int32_t>(options.sink_revisit_budget), 0,
        std::numeric_limits<std::int32_t>::max());
    options.output_rotation = read_output_rotation(mm.config_manager());
    return options;
}

bool read_mindr_diagnose_unroutable(ROUTER_SERVICES& mm)
{
    return mm.config_manager().get_bool("tarvon_mindr_diagnose_unroutable", false);
}

std::string read_mindr_debug_net_name(ROUTER_SERVICES& mm)
{
    return mm.config_manager().get_string("tarvon_ir_debug_net_name", "");
}

}  // namespace TARVON
