#include "fitter/tarvon/fr/tarvon_fit_router_options.h"

#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_router_options.h"

namespace FIT_ROUTER {

FIT_ROUTER_OPTIONS FIT_ROUTER_OPTIONS::read(const TARVON::CONFIG_MANAGER& config)
{
    FIT_ROUTER_OPTIONS o;
    o.max_heap_ops = config.get_int("tarvon_default_max_heap_ops", o.max_heap_ops);
    o.max_num_iterations =
        config.get_bounded_int("tarvon_max_num_iterations", o.max_num_iterations, 1, TARVON::MAX_ROUTING_ITERATIONS);
    o.min_delay_mode = config.get_bool("tarvon_min_delay_mode", o.min_delay_mode);
    o.enable_congestion_rebate = config.get_bool("tarvon_enable_congestion_rebate_manager", o.enable_congestion_rebate);
    o.enable_congestion_lookahead =
        config.get_bool("tarvon_enable_congestion_lookahead", o.enable_congestion_lookahead);
    o.forward_pruning = config.get_bool("tarvon_forward_pruning", o.forward_pruning);
    o.forward_pruning_sp_threshold =
        config.get_int("tarvon_forward_pruning_sp_threshold", o.forward_pruning_sp_threshold);
    o.fanout_limit = config.get_bool("tarvon_fanout_limit", o.fanout_limit);
    o.print_route_simplified = config.get_bool("tarvon_print_route_simplified_in_fit_router", o.print_route_simplified);
    o.max_wave_front_size = config.get_int("tarvon_fr_max_wave_front_size", o.max_wave_front_size);
    o.redtax_mode = config.get_int("tarvon_redtax_mode", 0) > 0;
    o.xtalk_during_routing = config.get_bool("tarvon_fit_router_xtalk_during_routing", o.xtalk_during_routing);
    o.log_congestion_after_iter = config.get_int("tarvon_log_congestion_after_iter", o.log_congestion_after_iter);
    o.print_route_after_iter = config.get_int("tarvon_print_route_after_iter", o.print_route_after_iter);
    o.remove_source_cell_delay =
        config.get_bool("tarvon_remove_source_cell_delay_from_ic_delay", o.remove_source_cell_delay);
    o.fast_pruning = config.get_bool("tarvon_fast_pruning", o.fast_pruning);
    o.fast_pruning_threshold = config.get_int("tarvon_fast_pruning_threshold", o.fast_pruning_threshold);
    return o;
}

}  // namespace FIT_ROUTER
