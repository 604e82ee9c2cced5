#pragma once
// The clock-skew cell kind of an atom: how the skew of its clock inputs is set (register step lists,
// block row clocks) and how debug output names it.

#include <cstdint>

enum FENRO_CELL_MODE : std::uint8_t
{
    INVALID_FENRO_CELL_MODE = 0,
    COMB_BYPASS = 1, // bypassed register whose enable is absent or undriven
    SEQ_BYPASS = 2,  // other bypassed register
    VLT_LATRAM = 3,  // LUT RAM
    LAB_KELO = 4,
    LAB_LEIM = 5,
    IO_LEIM = 6,
    WB_LEIM = 7,
    VLT_RAM = 8, // RAM block
    VLT_DSP = 9, // MAC block
    FP_MAC = 10, // floating-point MAC block
    ALM_FF = 11, // register that is not a kelo register
    DIM_FF = 12, // kelo register on another routing element
};

// The printable name of a mode ("ALM_FF"); a value above DIM_FF prints as "INVALID_FENRO_CELL_MODE".
const char* fenro_cell_mode_name(int mode);

// The kelo registers on a LEIM: every one of a location must have the same skew index (or none).
inline bool fenro_is_leim_mode(int mode)
{
    return mode == LAB_LEIM || mode == IO_LEIM;
}
