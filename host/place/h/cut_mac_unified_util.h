#pragma once
// Port facts of DSP (MAC) blocks: port widths, which input ports are registered at which pipeline stage,
// which output ports are registered, and the clock each registered port uses.
//
// Stand-in rules: widths are the number of terminals the atom has of the port type (highest index + 1).
// Registration and clocks are atom parameters: CUT_MAC_PARAM_INPUT_STAGES + port type holds the mask of
// registered stages of an input port (bit s: stage s), CUT_MAC_PARAM_OUTPUT_REGISTERED + port type is
// nonzero for a registered output port, CUT_MAC_PARAM_PORT_CLOCK + port type the block clock (1..3) of a
// registered port, CUT_MAC_PARAM_CLOCK_TYPE the block's clock parameter type (0 when absent).

#include <map>
#include <string>

class CDB_ATOM_NODE;

constexpr int CUT_MAC_PARAM_CLOCK_TYPE = 90000;
constexpr int CUT_MAC_PARAM_INPUT_STAGES = 100000;
constexpr int CUT_MAC_PARAM_OUTPUT_REGISTERED = 200000;
constexpr int CUT_MAC_PARAM_PORT_CLOCK = 300000;

class CUT_MAC_UNIFIED_UTIL
{
public:
    // The map names parameter overrides by key; the stand-in reads none.
    explicit CUT_MAC_UNIFIED_UTIL(const std::map<std::string, std::string>& /*overrides*/) {}

    static int get_input_port_width(const CDB_ATOM_NODE* atom, int port_type);
    static int get_output_port_width(const CDB_ATOM_NODE* atom, int port_type);
    // Whether the input port is registered at pipeline `stage` (0: the input register; 1, 2: the middle
    // stages).
    static bool is_input_port_registered(const CDB_ATOM_NODE* atom, int port_type, int stage = 0);
    static bool is_output_port_registered(const CDB_ATOM_NODE* atom, int port_type);
    static int get_mac_clk_param_type(const CDB_ATOM_NODE* atom);
    // The block clock (1..3) of a registered input or output port; 0 when it has none.
    static int get_input_port_clock(const CDB_ATOM_NODE* atom, int port_type);
    static int get_output_port_clock(const CDB_ATOM_NODE* atom, int port_type);
};
