#pragma once
// A register's programmable clock delay: its enumerated cell parameter 73. The parameter values 1, 2, 4
// and 5 select delay steps 1 to 4; any other value (0, 3, or no value) is step 0, the undelayed clock.

#include "host/netlist/h/cdb_atom_node.h"

constexpr int CDB_FF_PARAM_CLOCK_SKEW = 73;
constexpr int CDB_CLOCK_SKEW_MAX_STEP = 4;

// The step a parameter value selects.
constexpr int cdb_clock_skew_step_of_value(long long value)
{
    switch (value)
    {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    case 5: return 4;
    default: return 0;
    }
}

// The parameter value of a step 0..CDB_CLOCK_SKEW_MAX_STEP.
constexpr long long cdb_clock_skew_value_of_step(int step)
{
    constexpr long long values[] = {0, 1, 2, 4, 5};
    return values[step];
}

// The register's present step.
inline int cdb_clock_skew_step(const CDB_ATOM_NODE& reg)
{
    long long value = 0;
    return reg.get_parameter(CDB_FF_PARAM_CLOCK_SKEW, value) ? cdb_clock_skew_step_of_value(value) : 0;
}

// Whether writing `param` on the atom changes its clock delay.
inline bool cdb_is_clock_skew_setting(const CDB_ATOM_NODE& atom, int param)
{
    return param == CDB_FF_PARAM_CLOCK_SKEW && atom.is_ff();
}
