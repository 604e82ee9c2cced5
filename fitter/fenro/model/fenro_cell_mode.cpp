/*
 * Sorts an atom into a cell mode and turns a mode number into printable text. The sorting is an
 * ordered chain of tests in which the first match wins, and a flip-flop is the one kind of atom
 * that reaches the bypass and kelo tests at its end.
 */
#include "fitter/fenro/h/fenro_cell_mode.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "host/netlist/h/cdb_atom_node.h"

#include <array>

namespace
{
// The mode value is the index, so the strings must stand in the order of the enumerators. One
// string too many fails to compile, while a missing one leaves a null pointer in the last entry.
constexpr std::array<const char*, DIM_FF + 1> CELL_MODE_NAMES = {"INVALID_FENRO_CELL_MODE",
                                                                 "COMB_BYPASS",
                                                                 "SEQ_BYPASS",
                                                                 "VLT_LATRAM",
                                                                 "LAB_KELO",
                                                                 "LAB_LEIM",
                                                                 "IO_LEIM",
                                                                 "WB_LEIM",
                                                                 "VLT_RAM",
                                                                 "VLT_DSP",
                                                                 "FP_MAC",
                                                                 "ALM_FF",
                                                                 "DIM_FF"};
} // namespace

const char* fenro_cell_mode_name(int mode)
{
    // A value outside 0 to DIM_FF, such as -1, gets the name of entry 0, so the result can be
    // printed without a check.
    return mode >= 0 && mode <= DIM_FF ? CELL_MODE_NAMES[static_cast<std::size_t>(mode)] : CELL_MODE_NAMES[0];
}

std::uint8_t FENRO_DESIGN::ComputeCellMode(const CDB_ATOM_NODE* atom) const
{
    if (atom->is_lutram())
        return VLT_LATRAM;
    if (atom->is_ram_block())
        return VLT_RAM;
    if (atom->is_fp_mac())
        return FP_MAC;
    if (atom->is_mac())
        return VLT_DSP;
    if (!atom->is_ff())
        return INVALID_FENRO_CELL_MODE;
    // Must stay ahead of the plain flag5 test: an atom that passes both is COMB_BYPASS.
    if (ff_cga_flag5_input8_undriven(atom))
        return COMB_BYPASS;
    if (ff_cga_flag5(atom))
        return SEQ_BYPASS;
    if (!is_kelo_reg(atom))
        return ALM_FF;
    switch (get_kelo_reg_kind(atom))
    {
    case FENRO_KELO_LAB_LEIM: return LAB_LEIM;
    case FENRO_KELO_WB_LEIM: return WB_LEIM;
    case FENRO_KELO_IO_LEIM: return IO_LEIM;
    case FENRO_KELO_LAB_KELO: return LAB_KELO;
    case FENRO_KELO_WIRE: return DIM_FF;
    default: return INVALID_FENRO_CELL_MODE;
    }
}
