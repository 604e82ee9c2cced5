/*
 * Collects the global router's settings into one GR_OPTIONS value, with cost options taken from
 * the run's config manager and the limits from host settings. The switch that enables the grid is
 * read apart from them, so it can be asked without a run's services.
 */
#include "fitter/tarvon/gr/tarvon_gr_options.h"

#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_router_options.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "host/core/h/cfg.h"

namespace TARVON {

GR_OPTIONS GR_OPTIONS::read(ROUTER_SERVICES& mm)
{
    const CONFIG_MANAGER& config = mm.config_manager();
    GR_OPTIONS options;
    (void)config.get_cost_factor("tarvon_default_present_cost", 0.05f);
    // Passing the member's own value as the default keeps the defaults in one place, the header's
    // initializers.
    options.present_cost_factor = config.get_cost_factor("tarvon_present_cost_factor", options.present_cost_factor);
    options.present_cost_factor_growth_rate =
        config.get_cost_factor("tarvon_present_cost_factor_growth_rate", options.present_cost_factor_growth_rate);
    options.default_historical_cost =
        config.get_cost_factor("tarvon_default_historical_cost", options.default_historical_cost);
    (void)config.get_cost_factor("tarvon_historical_cost_factor", 1.5f);
    options.present_congestion_disabled =
        config.get_bool("tarvon_disable_present_congestion", options.present_congestion_disabled);
    options.max_heap_ops = mem_cfg_get_int_value("tarvon_gr_policy_max_heap_ops_budget", options.max_heap_ops);
    // The iteration limit is read with bounds; the heap budget above is passed none.
    options.max_iterations = cfg_get_bounded_int_value("tarvon_gr_policy_max_num_iterations", options.max_iterations, 1,
                                                       MAX_ROUTING_ITERATIONS);
    return options;
}

bool read_global_router_enabled() { return cfg_is_on("tarvon_global_router_enabled", false); }

}  // namespace TARVON
