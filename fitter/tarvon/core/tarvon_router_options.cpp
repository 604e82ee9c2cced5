/*
 * Turns named settings into typed values with their defaults. ROUTER_OPTIONS::read gathers one
 * group and checks the debug targets and worker limits, and apply_to then copies that group into a
 * ROUTER_STATE, so later configuration changes don't reach a state already filled. The free read
 * functions look their setting up on each call and keep nothing. Those taking a ROUTER_SERVICES or
 * CONFIG_MANAGER go through that manager, while the ones without arguments ask the host's cfg
 * functions directly.
 */
#include "fitter/tarvon/h/tarvon_router_options.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_router_state.h"
#include "host/core/h/cfg.h"

namespace TARVON {

namespace {

// Truncates toward zero; values beyond the 64-bit range saturate, NaN gives 0.
std::int64_t option_float_to_int64(float value)
{
    // NaN fails both comparisons below and would reach the cast, where converting it to an integer
    // is undefined.
    if (std::isnan(value)) {
        return 0;
    }
    // The constant is 2^63, which a float holds exactly. INT64_MAX has no exact float, so the test
    // has to be >= against 2^63, and a value of exactly 2^63 gives INT64_MAX.
    constexpr float limit = 9.2233720368547758e18f;
    if (value >= limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value <= -limit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

}  // namespace

ROUTER_OPTIONS ROUTER_OPTIONS::read(ROUTER_SERVICES& mm, const WORKER_JOIN_RULE::LIMITS& join_defaults)
{
    ROUTER_OPTIONS options;
    options.early_exit_enabled = mm.config_manager().get_bool("tarvon_early_exit_enabled", true);
    // The limit is read as a float and then converted, so it carries only 24 significant bits:
    // 500000001 becomes 500000000, while the default 5e8 converts exactly.
    options.early_exit_heap_ops_limit =
        option_float_to_int64(mm.config_manager().get_float("tarvon_early_exit_heap_ops_limit", 5e8f));
    options.exit_on_no_route = mm.config_manager().get_bool("tarvon_exit_on_no_route", true);
    options.ripup_entire_net = mm.config_manager().get_bool("tarvon_ripup_entire_net", false);
    options.enable_skimway = mm.config_manager().get_bool("tarvon_enable_skimway", true);
    // The second name is tried only when the first gives no text. key follows along, so that a
    // refusal below names the setting that supplied the bad list.
    const char* key = "tarvon_debug_tins";
    std::string targets = mm.config_manager().get_string(key, "");
    if (targets.empty()) {
        key = "tarvon_debug_ins";
        targets = mm.config_manager().get_string(key, "");
    }
    const CONFIG_MANAGER& config = mm.config_manager();
    try {
        options.debug_tins = parse_tins_list(targets);
    } catch (const std::logic_error& error) {
        config.refuse(key, std::string(" is not a list of task,iteration,net,sink targets: ") + error.what());
    }
    // Starting from the caller's defaults keeps any limit that has no setting of its own below.
    options.worker_join = join_defaults;
    // The lower bound of 0 matters because the result becomes unsigned: -1 would turn into
    // 18446744073709551615. The default is narrowed to int32_t first and so has to fit there.
    options.worker_join.min_heap_ops = static_cast<std::uint64_t>(
        config.get_bounded_int("tarvon_worker_join_heap_ops", static_cast<std::int32_t>(join_defaults.min_heap_ops), 0,
                               std::numeric_limits<std::int32_t>::max()));
    options.worker_join.min_far_percent = static_cast<std::uint64_t>(config.get_bounded_int(
        "tarvon_worker_join_far_percent", static_cast<std::int32_t>(join_defaults.min_far_percent), 0, 100));
    return options;
}

void ROUTER_OPTIONS::apply_to(ROUTER_STATE& state) const
{
    state.early_exit_enabled = early_exit_enabled;
    state.early_exit_heap_ops_limit = early_exit_heap_ops_limit;
    state.exit_on_no_route = exit_on_no_route;
    state.ripup_entire_net = ripup_entire_net;
    state.enable_skimway = enable_skimway;
    state.debug_tins = debug_tins;
    state.worker_join_limits = worker_join;
}

bool read_debug_tins_kill(ROUTER_SERVICES& mm) { return mm.config_manager().get_bool("tarvon_debug_tins_kill", false); }
bool read_reroute_for_debug(ROUTER_SERVICES& mm)
{
    return mm.config_manager().get_bool("tarvon_reroute_for_debug", false);
}
bool read_error_on_no_route(ROUTER_SERVICES& mm)
{
    return mm.config_manager().get_bool("tarvon_error_on_no_route", false);
}
bool read_route_nets_ahead(ROUTER_SERVICES& mm)
{
    return mm.config_manager().get_bool("tarvon_route_nets_ahead", false);
}
int read_shuffle_nets(ROUTER_SERVICES& mm) { return mm.config_manager().get_int("tarvon_shuffle_nets", 0); }
bool read_dump_stats_to_csv(ROUTER_SERVICES& mm)
{
    return mm.config_manager().get_bool("tarvon_dump_stats_to_csv", false);
}
bool read_attempt_stats(const CONFIG_MANAGER& config) { return config.get_bool("tarvon_attempt_stats", false); }

bool read_enable_virtual_nodes(const CONFIG_MANAGER& config)
{
    return config.get_bool("tarvon_enable_virtual_nodes", false);
}
std::int32_t read_redtax_mode(const CONFIG_MANAGER& config) { return config.get_int("tarvon_redtax_mode", 0); }
bool read_min_delay_mode(const CONFIG_MANAGER& config) { return config.get_bool("tarvon_min_delay_mode", false); }
bool read_output_rotation(const CONFIG_MANAGER& config) { return config.get_bool("tarvon_output_rotation", false); }
// Unlike the other switches that the free functions read through CONFIG_MANAGER, this one is on
// when unset.
bool read_remove_source_cell_delay(const CONFIG_MANAGER& config)
{
    return config.get_bool("tarvon_remove_source_cell_delay_from_ic_delay", true);
}

std::string read_enabled_messages(const CONFIG_MANAGER& config) { return config.get_string("tarvon_messages", ""); }
bool read_messages_in_files(const CONFIG_MANAGER& config) { return config.get_bool("tarvon_messages_in_files", false); }
bool read_enable_sql_recorder(const CONFIG_MANAGER& config)
{
    return config.get_bool("tarvon_enable_sql_recorder", false);
}
// The number is passed on without bounds, so a caller has to deal with zero or a negative setting.
std::int32_t read_requested_num_threads(const CONFIG_MANAGER& config)
{
    return config.get_int("tarvon_num_threads", 32);
}

bool read_print_outgoing_cookie() { return cfg_is_on("sta_print_outgoing_cookie", false); }
// The one-argument switch: unset counts as off.
bool read_heap_cookie() { return cfg_is_on("tarvon_heap_cookie"); }

INTERMEDIATE_ROUTING_FILE_SETTINGS INTERMEDIATE_ROUTING_FILE_SETTINGS::read_from_host()
{
    INTERMEDIATE_ROUTING_FILE_SETTINGS settings;
    settings.enabled = cfg_is_on("tarvon_intermediate_routing_files", false);
    // Both ends default to INT32_MAX, so enabling the files without a from-iteration puts the
    // start at 2147483647.
    settings.from_iteration = cfg_get_int_value("tarvon_intermediate_routing_files_from_iter", INT32_MAX);
    settings.to_iteration = cfg_get_int_value("tarvon_intermediate_routing_files_to_iter", INT32_MAX);
    return settings;
}

}  // namespace TARVON
