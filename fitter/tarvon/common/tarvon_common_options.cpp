/*
 * Reads congestion, delay budget, search and wire options from the configuration manager, each
 * under a fixed key with a fallback. Grouped options start as a default-constructed struct whose
 * own values serve as the fallbacks, while the free functions carry theirs as literals. No result
 * is cached here, so each call looks its keys up again.
 */
#include "fitter/tarvon/common/tarvon_common_options.h"

#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "host/core/h/cfg.h"

namespace TARVON {

CONGESTION_OPTIONS CONGESTION_OPTIONS::read(const CONFIG_MANAGER& config)
{
    // Each field is read as its own fallback before it is assigned, so a new field needs an
    // initialiser in the struct.
    CONGESTION_OPTIONS o;
    o.present_cost_factor = config.get_cost_factor("tarvon_present_cost_factor", o.present_cost_factor);
    o.present_cost_factor_growth_rate =
        config.get_cost_factor("tarvon_present_cost_factor_growth_rate", o.present_cost_factor_growth_rate);
    o.historical_cost_factor = config.get_cost_factor("tarvon_historical_cost_factor", o.historical_cost_factor);
    o.default_present_cost = config.get_cost_factor("tarvon_default_present_cost", o.default_present_cost);
    o.default_historical_cost = config.get_cost_factor("tarvon_default_historical_cost", o.default_historical_cost);
    o.historical_cost_growth_rate =
        config.get_cost_factor("tarvon_historical_cost_growth_rate", o.historical_cost_growth_rate);
    o.disable_present_congestion = config.get_bool("tarvon_disable_present_congestion", o.disable_present_congestion);
    o.congestion_mode = config.get_int("tarvon_congestion_mode", o.congestion_mode);
    o.cong_weight = config.get_cost_factor("tarvon_cong_weight", o.cong_weight);
    return o;
}

bool read_congestion_details(const CONFIG_MANAGER& config)
{
    return config.get_bool("tarvon_congestion_details", false);
}

// Falls back to true, while read_congestion_details falls back to false.
bool read_congestion_analyser_dot(const CONFIG_MANAGER& config)
{
    return config.get_bool("tarvon_congestion_analyser_dot", true);
}

std::int32_t read_congestion_analyser_colour_mode(const CONFIG_MANAGER& config)
{
    // The key is spelled "color" although the function says "colour"; the key is what
    // configurations must match.
    return config.get_int("tarvon_congestion_analyser_color", 1);
}

float read_congestion_analyser_colour_coefficient(const CONFIG_MANAGER& config)
{
    return config.get_float("tarvon_congestion_analyser_color_coef", 0.6f);
}

DELAY_BUDGET_OPTIONS DELAY_BUDGET_OPTIONS::read(const CONFIG_MANAGER& config)
{
    DELAY_BUDGET_OPTIONS o;
    o.treat_undef_maxdb_as_zero = config.get_bool("tarvon_treat_undef_maxdb_as_zero", o.treat_undef_maxdb_as_zero);
    o.default_criticality = config.get_float("tarvon_default_criticality", o.default_criticality);
    // This key and the next have upper-case DB where the fields are lower case, so neither name
    // can be derived from the other.
    o.maxdb_scaling_factor = config.get_float("tarvon_maxDB_scaling_factor", o.maxdb_scaling_factor);
    o.mindb_limit = config.get_int("tarvon_minDB_limit", o.mindb_limit);
    return o;
}

// Same pattern as the other structs: a key that is not configured leaves the field at its initial
// value.
REVERSE_EXPLORER_OPTIONS REVERSE_EXPLORER_OPTIONS::read(const CONFIG_MANAGER& config)
{
    REVERSE_EXPLORER_OPTIONS o;
    o.fanin_before_ll = config.get_int("tarvon_fanin_before_ll", o.fanin_before_ll);
    o.fanin_depth_limit = config.get_int("tarvon_fanin_depth_limit", o.fanin_depth_limit);
    return o;
}

bool read_use_long_wire_lookahead(const CONFIG_MANAGER& config)
{
    return config.get_bool("tarvon_use_long_wire_lookahead", true);
}

bool read_dem_includes_avg_ll_and_leim(const CONFIG_MANAGER& config)
{
    return config.get_bool("tarvon_dem_includes_avg_ll_and_leim", false);
}

float read_forward_pruning_threshold(const CONFIG_MANAGER& config)
{
    return config.get_float("tarvon_forward_pruning_threshold", 2.0f);
}

bool read_enable_wire_map(const CONFIG_MANAGER& config) { return config.get_bool("tarvon_enable_wire_map", true); }

std::int32_t read_autonomous_tearup_fanout_limit(const CONFIG_MANAGER& config)
{
    return config.get_int("tarvon_ir_autonomous_tearup_fanout_limit", 1000000);
}

// Asks the host cfg directly instead of a CONFIG_MANAGER, which is why it takes no parameter, and
// its key has no tarvon_ prefix.
bool read_routing_region_dnc_vpins() { return cfg_is_on("routing_region_dnc_vpins", false); }

}  // namespace TARVON
