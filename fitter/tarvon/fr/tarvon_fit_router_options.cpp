/*
 * Fills two plain option structs from named settings and offers one more setting as a free
 * function. Routing options come from the CONFIG_MANAGER passed in, while setup options come from
 * the host's own cfg switches and need no manager. Where a lookup passes the field's current value
 * as its fallback, the initialiser in the struct is the default, so a default is changed there and
 * not here.
 */
#include "fitter/tarvon/fr/tarvon_fit_router_options.h"

#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_fit_router_setup_options.h"
#include "fitter/tarvon/h/tarvon_router_options.h"
#include "host/core/h/cfg.h"

namespace FIT_ROUTER {

FIT_ROUTER_OPTIONS FIT_ROUTER_OPTIONS::read(const TARVON::CONFIG_MANAGER& config)
{
    FIT_ROUTER_OPTIONS o;
    o.max_heap_ops = config.get_int("tarvon_default_max_heap_ops", o.max_heap_ops);
    o.max_num_iterations =
        config.get_bounded_int("tarvon_max_num_iterations", o.max_num_iterations, 1, TARVON::MAX_ROUTING_ITERATIONS);
    // The shared TARVON readers are given no fallback, so for this field, redtax_mode and
    // remove_source_cell_delay the struct's initialiser has no effect on what read() returns.
    o.min_delay_mode = TARVON::read_min_delay_mode(config);
    o.enable_congestion_rebate = config.get_bool("tarvon_enable_congestion_rebate_manager", o.enable_congestion_rebate);
    o.enable_congestion_lookahead =
        config.get_bool("tarvon_enable_congestion_lookahead", o.enable_congestion_lookahead);
    o.forward_pruning = config.get_bool("tarvon_forward_pruning", o.forward_pruning);
    o.forward_pruning_sp_threshold =
        config.get_int("tarvon_forward_pruning_sp_threshold", o.forward_pruning_sp_threshold);
    o.fanout_limit = config.get_bool("tarvon_fanout_limit", o.fanout_limit);
    o.print_route_simplified = config.get_bool("tarvon_print_route_simplified_in_fit_router", o.print_route_simplified);
    o.max_wave_front_size = config.get_int("tarvon_fr_max_wave_front_size", o.max_wave_front_size);
    // Only whether the level is above 0 is kept: the fit override "5" gives true, while 0 or a
    // negative level gives false.
    o.redtax_mode = TARVON::read_redtax_mode(config) > 0;
    o.xtalk_during_routing = config.get_bool("tarvon_fit_router_xtalk_during_routing", o.xtalk_during_routing);
    o.log_congestion_after_iter = config.get_int("tarvon_log_congestion_after_iter", o.log_congestion_after_iter);
    o.print_route_after_iter = config.get_int("tarvon_print_route_after_iter", o.print_route_after_iter);
    o.remove_source_cell_delay = TARVON::read_remove_source_cell_delay(config);
    o.fast_pruning = config.get_bool("tarvon_fast_pruning", o.fast_pruning);
    o.fast_pruning_threshold = config.get_int("tarvon_fast_pruning_threshold", o.fast_pruning_threshold);
    return o;
}

// No field of the option structs holds this setting, so its fallback is written here.
std::int32_t read_udm_xy_type(const TARVON::CONFIG_MANAGER& config) { return config.get_int("tarvon_udm_xy_type", 1); }

FIT_ROUTER_SETUP_OPTIONS FIT_ROUTER_SETUP_OPTIONS::read()
{
    FIT_ROUTER_SETUP_OPTIONS o;
    o.read_in_db_and_crit = cfg_is_on("fit_router_read_in_db_and_crit", o.read_in_db_and_crit);
    o.run_slack_allocator = cfg_is_on("fit_router_run_slack_allocator", o.run_slack_allocator);
    o.slack_allocator_multi_corner =
        cfg_is_on("fit_router_slack_allocator_enable_multi_corner", o.slack_allocator_multi_corner);
    o.run_outside_ostrel = cfg_is_on("fit_router_run_outside_ostrel", o.run_outside_ostrel);
    o.debug_commit = cfg_is_on("fit_router_debug_commit", o.debug_commit);
    o.debug_a2c_directives = cfg_is_on("fit_router_debug_a2c_directives", o.debug_a2c_directives);
    o.dump_incoming_routing = cfg_is_on("fit_router_dump_incoming_routing", o.dump_incoming_routing);
    o.dump_outgoing_routing = cfg_is_on("fit_router_dump_outgoing_routing", o.dump_outgoing_routing);
    o.uses_flat_graph = cfg_is_on("fit_router_uses_flat_graph", o.uses_flat_graph);
    o.udm_graph = cfg_is_on("fit_router_udm_graph", o.udm_graph);
    o.simple_delay_models = cfg_is_on("dygr_rr_graph_use_simple_LA_and_delay_manager", o.simple_delay_models);
    // Two reads with opposite defaults tell a set value from an unset or unreadable one (which leaves each graph
    // its own default).
    const bool off_if_unset = cfg_is_on("tarvon_fit_router_use_internal_dem_lookahead", false);
    const bool on_if_unset = cfg_is_on("tarvon_fit_router_use_internal_dem_lookahead", true);
    // A switch set on reads true twice and is stored as true; set off, it reads false twice and is
    // stored as false. Unset, the reads give false and true, so the field is left untouched; if it
    // is empty, make_fit_graph takes true for the device-model graph and make_host_graph takes
    // false.
    if (on_if_unset == off_if_unset) o.internal_dem_lookahead = on_if_unset;
    o.xtalk_re_enter = cfg_is_on("tarvon_fit_router_xtalk_re_enter_fr", o.xtalk_re_enter);
    return o;
}

}  // namespace FIT_ROUTER
