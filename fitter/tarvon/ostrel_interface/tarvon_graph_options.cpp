/*
 * Turns configuration keys into the settings of the graph and delay adapters. The graph options
 * are resolved from the general switch to the finer ones, so each dependent line must follow the
 * one it tests. A switch that is off short-circuits the reads below it, and their keys then have
 * no effect.
 */
#include "fitter/tarvon/ostrel_interface/tarvon_graph_options.h"

#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_router_options.h"
#include "host/core/h/cfg.h"

namespace TARVON {

ALM_VIRTUAL_GRAPH_OPTIONS ALM_VIRTUAL_GRAPH_OPTIONS::read(const CONFIG_MANAGER& config, int base_family)
{
    ALM_VIRTUAL_GRAPH_OPTIONS o;
    // Family 43 gets false without a read, which also leaves both rotations and the sink ALM
    // optimization off below.
    if (base_family == 43) {
        o.enable_virtual_nodes = false;
    } else if (base_family == 29 || base_family == 44 || base_family == 52) {
        o.enable_virtual_nodes = read_enable_virtual_nodes(config);
    } else {
        TARVON_INTERNAL_ERROR("false");
    }
    // The field's own initial value is passed as the default, so the header's initializer decides
    // what an unset key means.
    o.use_mask_db = config.get_bool("tarvon_alm_virtual_graph_use_mask_db", o.use_mask_db);
    o.check_tdb = config.get_bool("tarvon_alm_virtual_graph_check_tdb", o.check_tdb);
    o.check_a2c_constraints =
        config.get_bool("tarvon_alm_virtual_graph_check_a2c_constraints", o.check_a2c_constraints);
    o.use_lblk = config.get_bool("tarvon_alm_virtual_graph_use_lblk", o.use_lblk);
    o.input_rotation = o.enable_virtual_nodes && config.get_bool("tarvon_input_rotation", true);
    o.input_rotation_for_ff = o.input_rotation && config.get_bool("tarvon_input_rotation_for_ff", true);
    o.input_rotation_for_lut = o.input_rotation && config.get_bool("tarvon_input_rotation_for_lut", true);
    // Family 52 is left out here: with virtual nodes on it can rotate inputs, but output_rotation
    // and its two refinements stay false whatever the keys say.
    o.output_rotation =
        (base_family == 29 || base_family == 44) && o.enable_virtual_nodes && read_output_rotation(config);
    o.output_rotation_for_ff = o.output_rotation && config.get_bool("tarvon_output_rotation_for_ff", true);
    o.output_rotation_for_lut = o.output_rotation && config.get_bool("tarvon_output_rotation_for_lut", true);
    o.sink_alm_optimization = o.input_rotation && config.get_bool("tarvon_sink_alm_optimization", false);
    return o;
}

bool read_use_zero_bypass_delay(const CONFIG_MANAGER& config)
{
    return config.get_bool("tarvon_use_zero_bypass_delay", false);
}

float read_xtalk_threshold_cap(const CONFIG_MANAGER& config)
{
    return config.get_float("tarvon_xtalk_threshold_cap", -1.0f);
}

bool read_add_delay_for_io_columns(const CONFIG_MANAGER& config)
{
    return config.get_bool("tarvon_add_delay_for_io_columns", true);
}

bool read_subtract_first_hop(const CONFIG_MANAGER& config)
{
    return config.get_bool("pti_dem_router_subtract_first_hop", true);
}

// Asks the host's switches directly, so unlike the other readers it needs no CONFIG_MANAGER.
bool read_prune_forbidden_nodes() { return cfg_is_on("tarvon_prune_forbidden_nodes", true); }

}  // namespace TARVON
