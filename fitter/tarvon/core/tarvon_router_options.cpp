#include "fitter/tarvon/h/tarvon_router_options.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"
#include "fitter/tarvon/h/tarvon_router_state.h"
#include "host/core/h/cfg.h"
#include "host/core/h/host_input_error.h"

namespace TARVON {

namespace {

// Truncates toward zero; values beyond the 64-bit range saturate, NaN gives 0.
std::int64_t option_float_to_int64(float value)
{
    if (std::isnan(value)) {
        return 0;
    }
    constexpr float limit = 9.2233720368547758e18f;
    if (value >= limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value <= -limit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

// Bad input in a value the user set: names the option and where it was set.
HOST_INPUT_ERROR bad_option(MESSAGE_MANAGER& mm, const char* key, const std::string& problem)
{
    return HOST_INPUT_ERROR("Tarvon option " + CONFIG_MANAGER::describe(mm.config_manager().resolve(key)) + problem);
}

// A whole number of the option within [minimum, maximum]; anything else is bad input.
std::uint64_t read_bounded_option(MESSAGE_MANAGER& mm, const char* key, std::int64_t fallback, std::int64_t minimum,
                                  std::int64_t maximum)
{
    const std::int64_t value = mm.get_int_value(key, static_cast<int>(fallback));
    if (value < minimum || value > maximum) {
        throw bad_option(mm, key, " must be between " + std::to_string(minimum) + " and " + std::to_string(maximum));
    }
    return static_cast<std::uint64_t>(value);
}

}  // namespace

ROUTER_OPTIONS ROUTER_OPTIONS::read(MESSAGE_MANAGER& mm, const WORKER_JOIN_RULE::LIMITS& join_defaults)
{
    ROUTER_OPTIONS options;
    options.early_exit_enabled = mm.get_bool_value("tarvon_early_exit_enabled", true);
    options.early_exit_heap_ops_limit = option_float_to_int64(mm.get_float_value("tarvon_early_exit_heap_ops_limit", 5e8f));
    options.exit_on_no_route = mm.get_bool_value("tarvon_exit_on_no_route", true);
    options.ripup_entire_net = mm.get_bool_value("tarvon_ripup_entire_net", false);
    options.enable_skimway = mm.get_bool_value("tarvon_enable_skimway", true);
    const char* key = "tarvon_debug_tins";
    std::string targets = mm.get_string_option(key);
    if (targets.empty()) {
        key = "tarvon_debug_ins";
        targets = mm.get_string_option(key);
    }
    try {
        options.debug_tins = parse_tins_list(targets);
    } catch (const std::logic_error& error) {
        throw bad_option(mm, key, std::string(" is not a list of task,iteration,net,sink targets: ") + error.what());
    }
    options.worker_join = join_defaults;
    options.worker_join.min_heap_ops = read_bounded_option(mm, "tarvon_worker_join_heap_ops",
                                                           static_cast<std::int64_t>(join_defaults.min_heap_ops), 0,
                                                           std::numeric_limits<std::int32_t>::max());
    options.worker_join.min_far_percent = read_bounded_option(
        mm, "tarvon_worker_join_far_percent", static_cast<std::int64_t>(join_defaults.min_far_percent), 0, 100);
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

bool read_debug_tins_kill(MESSAGE_MANAGER& mm) { return mm.get_bool_value("tarvon_debug_tins_kill", false); }
bool read_reroute_for_debug(MESSAGE_MANAGER& mm) { return mm.get_bool_value("tarvon_reroute_for_debug", false); }
bool read_error_on_no_route(MESSAGE_MANAGER& mm) { return mm.get_bool_value("tarvon_error_on_no_route", false); }
bool read_route_nets_ahead(MESSAGE_MANAGER& mm) { return mm.get_bool_value("tarvon_route_nets_ahead", false); }
int read_shuffle_nets(MESSAGE_MANAGER& mm) { return mm.get_int_value("tarvon_shuffle_nets", 0); }

INTERMEDIATE_ROUTING_FILE_SETTINGS INTERMEDIATE_ROUTING_FILE_SETTINGS::read_from_host()
{
    INTERMEDIATE_ROUTING_FILE_SETTINGS settings;
    settings.enabled = cfg_is_on("tarvon_intermediate_routing_files", false);
    settings.from_iteration = cfg_get_int_value("tarvon_intermediate_routing_files_from_iter", INT32_MAX);
    settings.to_iteration = cfg_get_int_value("tarvon_intermediate_routing_files_to_iter", INT32_MAX);
    return settings;
}

}  // namespace TARVON
