/*
 * Turns the host's settings into one options record for the slack allocator and reads the separate
 * switch for timing-driven fit routing. Each setting falls back to a default when the host has no
 * value for it, and nothing is cached here, so each call asks the host again.
 */
#include "fitter/tarvon/fr/tarvon_fr_slack_allocator_options.h"

#include "host/core/h/cfg.h"

// Starts from a record with the header's defaults and passes each field as its own fallback, so a
// default is normally changed in the header alone.
SLACK_ALLOCATOR_OPTIONS SLACK_ALLOCATOR_OPTIONS::read()
{
    SLACK_ALLOCATOR_OPTIONS o;
    o.enable_debug_msg = cfg_is_on("fit_router_slack_allocator_enable_debug_msg", o.enable_debug_msg);
    o.enable_ic_delay_debug_msg =
        cfg_is_on("fit_router_slack_allocator_enable_ic_delay_debug_msg", o.enable_ic_delay_debug_msg);
    o.enable_cell_delay_debug_msg =
        cfg_is_on("fit_router_slack_allocator_enable_cell_delay_debug_msg", o.enable_cell_delay_debug_msg);
    o.enable_final_delay_budget_debug_msg = cfg_is_on("fit_router_slack_allocator_enable_final_delay_budget_debug_msg",
                                                      o.enable_final_delay_budget_debug_msg);
    o.tdb_netlist_dump = cfg_is_on("fit_router_slack_allocator_tdb_netlist_dump", o.tdb_netlist_dump);
    o.extra_edge_optimization_data_dump =
        cfg_is_on("fit_router_slack_allocator_extra_edge_optimization_data_dump", o.extra_edge_optimization_data_dump);
    o.enable_multi_corner = cfg_is_on("fit_router_slack_allocator_enable_multi_corner", o.enable_multi_corner);
    o.enable_hold = cfg_is_on("fit_router_slack_allocator_enable_hold", o.enable_hold);
    o.run_mindr = cfg_is_on("fit_router_slack_allocator_run_mindr", o.run_mindr);
    o.read_in_slow_ic_delays = cfg_is_on("fit_router_slack_allocator_read_in_slow_ic_delays", o.read_in_slow_ic_delays);
    o.compute_crit = cfg_is_on("fit_router_slack_allocator_compute_crit", o.compute_crit);
    o.dump_mindelays = cfg_is_on("fit_router_dump_mindelays", o.dump_mindelays);
    BUDGET_TIGHTENING& t = o.tightening;
    t.tighten_max_db = cfg_is_on("tighten_max_db", t.tighten_max_db);
    // The host delivers a double; the field is a float, so the value is narrowed here.
    t.ratio = static_cast<float>(cfg_get_double_value("tighten_max_db_ratio", t.ratio));
    t.with_crit = cfg_is_on("tighten_max_db_with_crit", t.with_crit);
    RACAD_ROUTER_SETTINGS& r = o.racad;
    // This fallback and the one of min_timing_ratio are written out as numbers. A new default in
    // the header has to be repeated here, or it is overwritten by the old one.
    r.scaling_factor = static_cast<float>(cfg_get_double_value("racad_router_scaling_factor", 0.85));
    r.dont_model_sp_edges = cfg_is_on("racad_router_dont_model_sp_edges", r.dont_model_sp_edges);
    r.relax_kelo_sp_wt = cfg_get_int_value("racad_router_relax_kelo_sp_wt", r.relax_kelo_sp_wt);
    r.min_timing_ratio = static_cast<float>(cfg_get_double_value("racad_router_min_timing_ratio", 0.6));
    r.skew_opt_based_racad_mode = cfg_is_on("use_fenro_skew_opt_based_racad_mode", r.skew_opt_based_racad_mode);
    return o;
}

bool read_timing_driven_fit_route() { return cfg_is_on("timing_driven_FR", true); }
