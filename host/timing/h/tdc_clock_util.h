#pragma once
// Clocks of the current timing netlist: list, names, periods, the clocks reaching a node.

#include <cstdint>
#include <string>
#include <vector>

class TDB_NODE;

// Minimum pulse-width checks the clock utility knows of.
enum TDC_PULSE_WIDTH_ENUM : int
{
    TDC_PULSE_WIDTH_NONE = 0,
    TDC_PULSE_WIDTH_HIGH = 1,
    TDC_PULSE_WIDTH_LOW = 2,
};

// One clock: id, the atom id of its source (-1 none), its period in picoseconds.
struct TDC_CLOCK_RECORD
{
    std::int32_t id = -1;
    std::int32_t source_atom_id = -1;
    std::int32_t min_period_ps = 0;
};

class TDC_CLOCK_UTIL
{
public:
    // Every clock in id order; the arguments are not consulted.
    std::vector<TDC_CLOCK_RECORD> get_clocks(int = 0, bool = true, bool = true) const;
    // Empty / 0 for an unknown id.
    std::string get_clock_name(int clock) const;
    int get_period(int clock) const;
    int get_constrained_period(int clock) const { return get_period(clock); }
    // -1 when no clock has that name.
    int find_clock(const std::string& name) const;
    // A new period; TDB_ERROR for an unknown clock or a period below 1 ps.
    void set_period(int clock, int period_ps) const;
    // Clocks whose arrival reaches the node (launch clocks of data nodes, the clock of clock-network nodes).
    std::vector<int> get_clocks_of_node(const TDB_NODE* node) const;
};

TDC_CLOCK_UTIL* tdc_get_clock_util();
