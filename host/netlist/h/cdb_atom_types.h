#pragma once
// Enumerations of the atom netlist: basic atom types, traversal modes, global kinds, atom bits.

#include <cstdint>

// Basic type of an atom. LUT, register, logic module and MLAB carry the host's numbers; the rest are
// this stand-in's own choice.
enum CDB_ATOM_BASIC_TYPE : std::uint16_t
{
    CDB_ATOM_BLACKBOX = 1,
    CDB_ATOM_IO_PAD = 2,
    CDB_ATOM_PORT = 3,
    CDB_ATOM_CLKBUF = 4,
    CDB_ATOM_PLL = 6,
    CDB_ATOM_CLKCTRL = 7,
    CDB_ATOM_FF = 31,
    CDB_ATOM_LCELL_COMB = 210,
    CDB_ATOM_LOGIC_MODULE = 212,
    CDB_ATOM_LUTRAM = 221,
    CDB_ATOM_MAC = 240,
    CDB_ATOM_FP_MAC = 241,
    CDB_ATOM_RAM_BLOCK = 250,
};

// Printable name of a basic type ("FF", "LUT", ...; "UNKNOWN" for a number without a type).
const char* cdb_atom_basic_type_name(CDB_ATOM_BASIC_TYPE type);

// How terminal walks treat hierarchy boundaries. The stand-in netlist is flat, so every mode sees the
// same leaf terminals.
enum class CDB_TRAVERSE : int
{
    LOCAL = 0,
    FLATTEN = 1,
    LEAVES_AND_CROSSINGS = 2,
    RAW = 3,
};

// Global kind of an input terminal (5-bit signed field). OFF and DONT_CARE count as local.
enum CDB_ATOM_ITERM_GLOBAL_TYPE : int
{
    CDB_ATOM_ITERM_GLOBAL_TYPE_OFF = 0,
    CDB_ATOM_ITERM_GLOBAL_TYPE_GLOBAL = 2,
    CDB_ATOM_ITERM_GLOBAL_TYPE_DONT_CARE = 3,
};

// Register power-up value.
enum class CDB_POWER_UP : std::uint8_t
{
    LOW = 0,
    HIGH = 1,
    DONT_CARE = 2,
};

// Atom bits with a meaning the flows rely on; any bit below CDB_ATOM_BITS_COUNT may be set.
enum CDB_ATOM_BITS_ENUM : int
{
    CDB_ATOM_BITS_TIE_OFF_CHOICE = 4,
    CDB_ATOM_BITS_AIC_REPORT = 41,
    CDB_ATOM_BITS_SHARED_ARITH = 43,
    CDB_ATOM_BITS_EXTENDED_LUT = 44,
    CDB_ATOM_BITS_PR_CREATED_LUT = 55,
    CDB_ATOM_BITS_COUNT = 64,
};

// Placement of an atom: -1 unplaced, >= 0 a place-block location index, any other negative value a
// routing gid (registers placed on routing elements).
constexpr int CDB_ATOM_UNPLACED = -1;
