#pragma once
// The function of an AIC logic module (basic type 212) in this host's device model. The module's configuration is
// its 64-bit LUT mask; each function reads the mask as a LUT does (rows active-low, CDB_LUTMASK) over some of the
// eight module inputs (IN3690 ..., module inputs 0..7, DB_IPORT_AIC_DATA):
// - OUT4893 (a four-input function, the first of a two-function module): the low 32 bits over module inputs
//   0, 1, 2, 3, 6 as mask inputs 0..4;
// - OUT4890 (the second four-input function): the high 32 bits over module inputs 0, 1, 4, 5, 7;
// - OUT4891 (the eight-input function): the whole mask over module inputs 0..5; with module input 5 connected its
//   stage is inverting: the mask reads input 5 complemented and the output is the complement. Module inputs 6 and
//   7, when connected, gate the result (the module's outer AND).
// An unconnected module input reads 0.

#include "host/netlist/h/db_port_types.h"

#include <array>
#include <cstdint>

// The module input a function reads at mask input m (0..5); -1 for none.
constexpr int cdb_aic_function_input(int function, int mask_input)
{
    constexpr std::array<int, 6> FIRST{0, 1, 2, 3, 6, -1};
    constexpr std::array<int, 6> SECOND{0, 1, 4, 5, 7, -1};
    if (mask_input < 0 || mask_input > 5)
        return -1;
    switch (function)
    {
    case DB_OPORT_AIC4_A: return FIRST[static_cast<std::size_t>(mask_input)];
    case DB_OPORT_AIC4_B: return SECOND[static_cast<std::size_t>(mask_input)];
    case DB_OPORT_AIC8: return mask_input;
    default: return -1;
    }
}

// The function (an output port type) reads module input `input` (0..7).
constexpr bool cdb_aic_function_reads(int function, int input)
{
    if (function == DB_OPORT_AIC8 && (input == 6 || input == 7))
        return true;
    for (int m = 0; m < 6; ++m)
        if (input >= 0 && cdb_aic_function_input(function, m) == input)
            return true;
    return false;
}

// The value of `function` for the module input values `inputs` (bit k: module input k); `connected` has bit k set
// for each connected module input.
constexpr bool cdb_aic_function_value(std::uint64_t mask, int function, unsigned inputs, unsigned connected)
{
    inputs &= connected;
    const bool inverting = function == DB_OPORT_AIC8 && (connected & (1U << 5)) != 0;
    unsigned row = function == DB_OPORT_AIC8 ? 63U : 31U;
    for (int m = 0; m < 6; ++m)
        if (const int input = cdb_aic_function_input(function, m); input >= 0 && ((inputs >> input) & 1U) != 0)
            row ^= 1U << m;
    if (inverting)
        row ^= 1U << 5;
    if (function == DB_OPORT_AIC4_B)
        row += 32;
    bool value = ((mask >> row) & 1U) != 0;
    if (inverting)
        value = !value;
    if (function == DB_OPORT_AIC8)
        for (const int gate : {6, 7})
            if ((connected >> gate) & 1U)
                value = value && ((inputs >> gate) & 1U) != 0;
    return value;
}
