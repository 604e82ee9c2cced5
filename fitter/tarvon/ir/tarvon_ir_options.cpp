/*
 * Fills the router's option table from the configuration, in one pass over the run, set-up and
 * batch options. An option's fallback is usually the initial value of its member, so the header is
 * the place to change it; the exceptions are defaults that depend on the device family, the
 * per-strategy search limits, whose defaults are literals here, and two options read by shared
 * helpers. The strategy block is read by a function of its own, which needs the device family and
 * the already configured general heap limit. One host switch is read separately, outside the
 * table.
 */
#include "fitter/tarvon/ir/tarvon_ir_options.h"

#include <limits>

#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_router_options.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ir/tarvon_ir_policy_state.h"
#include "host/core/h/cfg.h"
#include "host/device/h/dev_constants.h"
#include "host/device/h/dev_device.h"

namespace TARVON {

namespace {

// Without a current device the result is DEV_FAMILY_INVALID rather than an error, so the family
// comparisons in this code fail and the general defaults apply.
int current_base_family()
{
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    return device != nullptr ? device->get_basic_info()->get_base_family_enum() : DEV_FAMILY_INVALID;
}

// On JW devices two coefficients default to other values.
RCV_COST_PARAMS rcv_defaults(int base_family)
{
    // These are only starting values: RCV_COST_PARAMS::read receives them as defaults, next to the
    // configuration.
    RCV_COST_PARAMS p;
    if (base_family == DEV_FAMILY_JW) {
        p.m_mindb_quantization = 150;
        p.m_short_path_quad_coef = 0.01f;
    }
    return p;
}

// `s` starts with the header's initial values, and each plain option passes its own member as the
// default, so an unset key leaves the member as it was. `default_max_heap_ops` is the configured
// tarvon_default_max_heap_ops. It enters only through `base`, and of the strategies here only
// lower_cong_cost takes its heap limit from there.
IR_STRATEGY_OPTIONS read_strategy_options(const CONFIG_MANAGER& config, int base_family,
                                          std::int32_t default_max_heap_ops)
{
    IR_STRATEGY_OPTIONS s;
    s.routing_strategies = config.get_bool("tarvon_routing_strategies", s.routing_strategies);
    s.lower_astar_for_hold_failures =
        config.get_bool("tarvon_enable_lower_astar_strategy_for_hold_failures", s.lower_astar_for_hold_failures);
    s.lower_astar_for_setup_failures =
        config.get_bool("tarvon_enable_lower_astar_strategy_for_setup_failures", s.lower_astar_for_setup_failures);
    s.higher_astar_for_no_routes =
        config.get_bool("tarvon_enable_higher_astar_strategy_for_no_routes", s.higher_astar_for_no_routes);
    s.higher_crit_for_no_routes =
        config.get_bool("tarvon_enable_higher_crit_strategy_for_no_routes", s.higher_crit_for_no_routes);
    s.sticky_strategy = config.get_bool("tarvon_sticky_strategy", s.sticky_strategy);
    // Has to precede `base` below, which copies m_astar_fac as the A* factor of the strategies
    // that have no A* key of their own, lower_cong_cost and higher_crit.
    s.rcv_cost = RCV_COST_PARAMS::read(config, rcv_defaults(base_family));
    s.forward_pruning_min_number_of_sinks =
        config.get_int("tarvon_forward_pruning_min_number_of_sinks", s.forward_pruning_min_number_of_sinks);
    // The factors read through get_cost_factor are those the header gives as 0 or more; a new
    // factor with that range belongs with them rather than with get_float.
    s.cong_cost_factor = config.get_cost_factor("tarvon_cong_cost_factor", s.cong_cost_factor);
    s.give_up_on_overspread = config.get_bool("tarvon_give_up_on_overspread", s.give_up_on_overspread);
    s.budget_reduction_factor = config.get_int("tarvon_budget_reduction_factor", s.budget_reduction_factor);

    // Each strategy's limits; the two global keys, where set, replace them (read with each strategy's value as
    // the default, so that an unreadable global value leaves every strategy its own).
    const IR_SEARCH_LIMITS base{default_max_heap_ops, s.rcv_cost.m_astar_fac};
    // Takes its argument by value and overwrites each field independently. With
    // tarvon_max_heap_ops set to 50000 and tarvon_astar_fac unset, fast_pruning goes from 5000 and
    // 0.3 to 50000 and 0.3.
    const auto limits = [&](IR_SEARCH_LIMITS own) {
        own.max_heap_ops = config.get_int("tarvon_max_heap_ops", own.max_heap_ops);
        own.astar_fac = config.get_cost_factor("tarvon_astar_fac", own.astar_fac);
        return own;
    };
    // Resolves a strategy's limits in two stages: its own keys over the literals, then the global
    // keys over that result. With tarvon_fast_pruning_max_heap_ops at 8000 the limit is 8000, but
    // a global value of 50000 still wins. The braced list is evaluated left to right, so the heap
    // key is read before the A* key.
    const auto search = [&](const char* heap_ops_key, std::int32_t heap_ops, const char* astar_key, float astar) {
        return limits({config.get_int(heap_ops_key, heap_ops), config.get_cost_factor(astar_key, astar)});
    };
    // The literals in these calls are the real defaults. IR_SEARCH_LIMITS itself starts at 0
    // operations and factor 0, so a strategy added to the header but not read here would be left
    // with a heap limit of 0.
    s.routability_default =
        search("tarvon_routability_default_max_heap_ops", 10000, "tarvon_routability_default_astar_fac", 0.3f);
    s.routability_aggressive =
        search("tarvon_routability_aggressive_max_heap_ops", 100000, "tarvon_routability_aggressive_astar_fac", 5.0f);
    s.fast_pruning = search("tarvon_fast_pruning_max_heap_ops", 5000, "tarvon_fast_pruning_astar_fac", 0.3f);
    s.timing_default = search("tarvon_timing_default_max_heap_ops", 100000, "tarvon_timing_default_astar_fac", 0.3f);
    s.timing_higher_astar =
        search("tarvon_timing_higher_astar_fac_max_heap_ops", 200000, "tarvon_timing_higher_astar_fac_astar_fac", 0.5f);
    s.timing_higher_astar_forward_pruning_min_number_of_sinks =
        config.get_int("tarvon_timing_higher_astar_fac_forward_pruning_min_number_of_sinks",
                       s.timing_higher_astar_forward_pruning_min_number_of_sinks);
    s.timing_lower_astar =
        search("tarvon_timing_lower_astar_fac_max_heap_ops", 200000, "tarvon_timing_lower_astar_fac_astar_fac", 0.1f);
    s.lower_cong_cost_factor = config.get_cost_factor("tarvon_lower_cong_cost_factor", s.lower_cong_cost_factor);
    s.lower_cong_cost_forward_pruning_min_number_of_sinks =
        config.get_int("tarvon_lower_cong_cost_forward_pruning_min_number_of_sinks",
                       s.lower_cong_cost_forward_pruning_min_number_of_sinks);
    // Starts from `base`, so with no global key set the heap limit is that of
    // tarvon_default_max_heap_ops, 100000 unless configured, and the A* factor is the one in the
    // RCV options.
    s.lower_cong_cost = limits(base);
    s.auto_ripup = search("tarvon_auto_ripup_max_heap_ops", 200000, "tarvon_auto_ripup_astar_fac", 0.1f);
    // A mixed case: the heap limit has its own key and literal, while the A* factor comes from
    // `base`. `search` does not fit because it expects an A* key too. The global keys still apply
    // through `limits`.
    s.higher_crit = limits({config.get_int("tarvon_higher_crit_max_heap_ops", 200000), base.astar_fac});
    s.higher_crit_max = config.get_float("tarvon_higher_crit_max", s.higher_crit_max);
    return s;
}

}  // namespace

// Looks up the device family once, so that every family-dependent default in the table follows the
// same device. The result is returned by value, and a later change of the configuration shows only
// after another call.
IR_OPTIONS IR_OPTIONS::read(ROUTER_SERVICES& mm)
{
    const CONFIG_MANAGER& config = mm.config_manager();
    const int base_family = current_base_family();
    IR_OPTIONS o;

    // A run's options first, in the order of the option log of earlier versions.
    o.default_max_heap_ops = config.get_int("tarvon_default_max_heap_ops", o.default_max_heap_ops);
    o.max_num_iterations =
        config.get_bounded_int("tarvon_max_num_iterations", o.max_num_iterations, 1, MAX_ROUTING_ITERATIONS);
    o.force_expansion_near_source = config.get_int("tarvon_force_expansion_near_source", o.force_expansion_near_source);
    o.use_accurate_delays = config.get_bool("tarvon_use_accurate_delays", o.use_accurate_delays);
    o.node_duplication = config.get_bool("tarvon_node_duplication", o.node_duplication);
    o.kelo_balancing = config.get_bool("tarvon_kelo_balancing", o.kelo_balancing);
    o.allow_kelo_node_revisit = config.get_bool("tarvon_allow_kelo_node_revisit", o.allow_kelo_node_revisit);
    o.enable_congestion_rebate_manager =
        config.get_bool("tarvon_enable_congestion_rebate_manager", o.enable_congestion_rebate_manager);
    o.enable_congestion_lookahead =
        config.get_bool("tarvon_enable_congestion_lookahead", o.enable_congestion_lookahead);
    // Depends on allow_kelo_node_revisit having been read a few lines above. When that is false,
    // && stops before the key is queried and stores false, although the member's initial value is
    // true.
    o.consider_has_kelo_in_node_revisit_key =
        o.allow_kelo_node_revisit &&
        config.get_bool("tarvon_consider_has_kelo_in_node_revisit_key", o.consider_has_kelo_in_node_revisit_key);
    o.ignore_setup_in_delay_sat_compare =
        config.get_bool("tarvon_ignore_setup_in_delay_sat_compare", o.ignore_setup_in_delay_sat_compare);
    o.node_revisit_margin = config.get_int("tarvon_node_revisit_margin", o.node_revisit_margin);
    o.use_ratio_in_cong_cost = config.get_bool("tarvon_use_ratio_in_cong_cost", o.use_ratio_in_cong_cost);
    o.halo_cost_scaling_factor = config.get_cost_factor("tarvon_halo_cost_scaling_factor", o.halo_cost_scaling_factor);
    o.hold_guardband = config.get_int("tarvon_hold_guardband", o.hold_guardband);
    o.setup_guardband = config.get_int("tarvon_setup_guardband", o.setup_guardband);
    o.forward_hold_guardband = config.get_int("tarvon_forward_hold_guardband", o.forward_hold_guardband);
    o.forward_setup_coefficient = config.get_float("tarvon_forward_setup_coefficient", o.forward_setup_coefficient);
    o.forward_setup_guardband = config.get_int("tarvon_forward_setup_guardband", o.forward_setup_guardband);
    o.allow_node_revisit_for_better_hold =
        config.get_bool("tarvon_allow_node_revisit_for_better_hold", o.allow_node_revisit_for_better_hold);
    o.use_upstream_hold_slack = config.get_bool("tarvon_use_upstream_hold_slack", o.use_upstream_hold_slack);
    o.zero_mindb_meets_hold = config.get_bool("tarvon_zero_mindb_meets_hold", o.zero_mindb_meets_hold);
    o.auto_ripup_cost_threshold = config.get_int("tarvon_auto_ripup_cost_threshold", o.auto_ripup_cost_threshold);
    o.auto_ripup_maxdb_violation_threshold =
        config.get_int("tarvon_auto_ripup_maxdb_violation_threshold", o.auto_ripup_maxdb_violation_threshold);
    o.lab_re_penalty = config.get_int("tarvon_lab_re_penalty", o.lab_re_penalty);
    o.ir_kelo_fixup = config.get_bool("tarvon_ir_kelo_fixup", o.ir_kelo_fixup);
    o.ir_path_fixup = config.get_bool("tarvon_ir_path_fixup", o.ir_path_fixup);
    o.fixup_depth = config.get_bounded_int("tarvon_fixup_depth", o.fixup_depth, 0, MAX_FIXUP_DEPTH);
    o.halo_manager = config.get_bool("tarvon_ir_halo_manager", o.halo_manager);
    o.default_halo_strength = config.get_int("tarvon_default_halo_strength", o.default_halo_strength);
    o.strong_halo_strength = config.get_int("tarvon_strong_halo_strength", o.strong_halo_strength);
    o.forward_pruning = config.get_bool("tarvon_forward_pruning", o.forward_pruning);
    o.fast_pruning = config.get_bool("tarvon_fast_pruning", o.fast_pruning);
    o.forward_pruning_threshold = config.get_float("tarvon_forward_pruning_threshold", o.forward_pruning_threshold);
    o.fast_pruning_threshold = config.get_int("tarvon_fast_pruning_threshold", o.fast_pruning_threshold);
    // The default comes from the device family, so the member's initial value plays no part here.
    // An explicit setting of the key still decides on any device. tarvon_lock_p2c below works the
    // same way.
    o.lower_cong_cost_strategy =
        config.get_bool("tarvon_enable_lower_cong_cost_strategy", base_family == DEV_FAMILY_JEXOR);
    o.log_congestion_after_iter = config.get_int("tarvon_log_congestion_after_iter", o.log_congestion_after_iter);
    o.max_auto_ripped_up_conns = config.get_int("tarvon_max_auto_ripped_up_conns", o.max_auto_ripped_up_conns);
    // The member has 64 bits but the option is read with 32-bit bounds, hence the cast of the
    // default and the upper limit of 2147483647. The default of 1000 passes the cast unchanged;
    // one above that limit would not.
    o.sink_revisit_budget =
        config.get_bounded_int("tarvon_sink_revisit_budget", static_cast<std::int32_t>(o.sink_revisit_budget), 0,
                               std::numeric_limits<std::int32_t>::max());
    o.serial_update_before_connection =
        config.get_bool("tarvon_serial_update_before_connection", o.serial_update_before_connection);
    // The helper is not given the member's initial value, so editing the initializer in the header
    // does not change what this option falls back to. The same holds for output_rotation below.
    o.remove_source_cell_delay = read_remove_source_cell_delay(config);

    // The set-up.
    o.use_flat_graph = config.get_bool("tarvon_ir_use_flat_graph", o.use_flat_graph);
    o.enable_autonomous_ripup = config.get_bool("tarvon_enable_autonomous_ripup", o.enable_autonomous_ripup);
    o.output_rotation = read_output_rotation(config);
    o.auto_ripup_add_conn = config.get_bool("tarvon_auto_ripup_add_conn", o.auto_ripup_add_conn);
    o.fake_delay_budgets = config.get_bool("tarvon_ir_fake_db", o.fake_delay_budgets);
    // With the flag off the two keys are not queried and the members keep 300 and 600. Code that
    // uses them must test fake_delay_budgets, since the values alone do not show whether fake
    // budgets are wanted.
    if (o.fake_delay_budgets) {
        o.fake_min_delay_budget = config.get_int("tarvon_ir_fake_mindb", o.fake_min_delay_budget);
        o.fake_max_delay_budget = config.get_int("tarvon_ir_fake_maxdb", o.fake_max_delay_budget);
    }
    o.diagnose_unroutable = config.get_bool("tarvon_ir_diagnose_unroutable", o.diagnose_unroutable);
    // The key string must match the ini setting letter for letter, `manhttan` included; respelling
    // it would leave existing settings unread.
    o.use_manhattan_delays = config.get_bool("tarvon_ir_use_dygr_manhttan_delay_manager", o.use_manhattan_delays);
    o.use_dumb_delays = config.get_bool("tarvon_ir_use_dumb_delay_manager", o.use_dumb_delays);
    o.xtalk_delay = config.get_bool("tarvon_ir_xtalk_delay", o.xtalk_delay);
    o.fanout_delay = config.get_bool("tarvon_ir_fanout_delay", o.fanout_delay);
    // Must come after tarvon_default_max_heap_ops has been read at the top. Called earlier, it
    // would receive the initial 100000 instead of the configured limit.
    o.strategy = read_strategy_options(config, base_family, o.default_max_heap_ops);

    // A batch.
    o.kelo.lock_p2c = config.get_bool("tarvon_lock_p2c", base_family == DEV_FAMILY_JEXOR);
    o.kelo.row_guardband = config.get_int("tarvon_row_guardband", o.kelo.row_guardband);
    o.kelo.spine_guardband = config.get_int("tarvon_spine_guardband", o.kelo.spine_guardband);
    o.kelo.uparam_adjust = config.get_bool("tarvon_enable_uparam_adjust", o.kelo.uparam_adjust);
    o.kelo.skew_aware_routing = config.get_bool("tarvon_enable_skew_aware_routing", o.kelo.skew_aware_routing);
    o.debug_net_name = config.get_string("tarvon_ir_debug_net_name", o.debug_net_name);
    return o;
}

// Asks the host configuration directly instead of CONFIG_MANAGER, so it needs no ROUTER_SERVICES
// and can be called without an IR_OPTIONS table. Nothing is cached here: each call queries the
// switch again.
bool read_allow_multiple_iterm_tlps() { return cfg_is_on("tarvon_allow_multiple_iterm_tlps", true); }

}  // namespace TARVON
