#pragma once

#include <cstdint>

namespace TARVON {

class CONFIG_MANAGER;

// The options of the adapters to the host's routing graph and delay models, each key with its one default; each
// adapter reads its own when it is built.

// The ALM virtual graph. A switch that only refines another is read only while that one is on, as the graph
// uses it; virtual nodes exist only on the families that have them.
struct ALM_VIRTUAL_GRAPH_OPTIONS {
    bool enable_virtual_nodes = false;     // tarvon_enable_virtual_nodes (never on family 43)
    bool use_mask_db = false;              // tarvon_alm_virtual_graph_use_mask_db
    bool check_tdb = true;                 // tarvon_alm_virtual_graph_check_tdb
    bool check_a2c_constraints = true;     // tarvon_alm_virtual_graph_check_a2c_constraints
    bool use_lblk = true;                  // tarvon_alm_virtual_graph_use_lblk
    bool input_rotation = false;           // tarvon_input_rotation (default on), with virtual nodes
    bool input_rotation_for_ff = false;    // tarvon_input_rotation_for_ff (default on), with input rotation
    bool input_rotation_for_lut = false;   // tarvon_input_rotation_for_lut (default on), with input rotation
    bool output_rotation = false;          // tarvon_output_rotation, with virtual nodes on families 29 and 44
    bool output_rotation_for_ff = false;   // tarvon_output_rotation_for_ff (default on), with output rotation
    bool output_rotation_for_lut = false;  // tarvon_output_rotation_for_lut (default on), with output rotation
    bool sink_alm_optimization = false;    // tarvon_sink_alm_optimization, with input rotation

    // A family other than 29, 43, 44 and 52 is an internal error.
    static ALM_VIRTUAL_GRAPH_OPTIONS read(const CONFIG_MANAGER& config, int base_family);
};

// tarvon_use_zero_bypass_delay: the ALMs' LUT bypass costs no delay; read when the cell delays are tabulated.
bool read_use_zero_bypass_delay(const CONFIG_MANAGER& config);
// tarvon_xtalk_threshold_cap (default -1, none): the highest coupling capacitance the crosstalk pushout counts.
float read_xtalk_threshold_cap(const CONFIG_MANAGER& config);
// tarvon_add_delay_for_io_columns (default on): the host lookahead adds the I/O columns' delay on the way.
bool read_add_delay_for_io_columns(const CONFIG_MANAGER& config);
// pti_dem_router_subtract_first_hop (default on): the host lookahead subtracts the tabulated first hop.
bool read_subtract_first_hop(const CONFIG_MANAGER& config);
// Host switch tarvon_prune_forbidden_nodes (default on): the device graph leaves out blacklisted nodes.
bool read_prune_forbidden_nodes();

}  // namespace TARVON
