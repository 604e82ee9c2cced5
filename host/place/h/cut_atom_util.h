#pragma once
// Cell utilities over atoms and their placement.

#include "host/device/h/dev_constants.h"
#include "host/netlist/h/cdb_atom_types.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;

// Atom bit marking a register packed into an I/O cell (the stand-in's own bit; set with the design
// file's `bit` record).
constexpr int CDB_ATOM_BITS_PERIPHERY_FF = 57;
static_assert(CDB_ATOM_BITS_PERIPHERY_FF < CDB_ATOM_BITS_COUNT);

struct CUT_ATOM_UTIL
{
    // A register placed on a kelo site of the current device (a routing kelo site or a LAB kelo site).
    static bool is_kelo_marked_reg(const CDB_ATOM_NODE* atom);
    // A register placed on an ALM register site of a LAB, or of an MLAB.
    static bool is_lab_marked_reg(const CDB_ATOM_NODE* atom);
    static bool is_mlab_marked_reg(const CDB_ATOM_NODE* atom);
    // An input a clock drives: a clock port of a register or a clocked block.
    static bool is_iterm_clock(const CDB_ATOM_ITERM* iterm);
    // Atoms that live in the device's periphery: I/O pads.
    static bool must_be_in_periphery(const CDB_ATOM_NODE* atom);
    // A register carrying the periphery-register bit.
    static bool is_periphery_ff(const CDB_ATOM_NODE* atom);
};

struct CUT_LCELL_UTIL
{
    // Data inputs of the widest LUT mask of a family: 6 on every family the stand-in knows, 0 otherwise.
    static int max_lutmask_inputs(DEV_FAMILY_ENUM family);
    // A plain LUT (neither arithmetic nor extended) whose one connected input is a data input (DATAA..DATAF)
    // and whose mask, read as CDB_LUTMASK reads it, repeats that input's level: the mask is the complement of
    // imask(6, k) for input k, so that bit 0 (every input high) is set and bit 2^k is clear.
    static bool atom_is_wire_lut(const CDB_ATOM_NODE* atom);
    // The used input of a wire LUT; null for any other atom.
    static CDB_ATOM_ITERM* get_wire_lut_iterm(const CDB_ATOM_NODE* atom);
};
