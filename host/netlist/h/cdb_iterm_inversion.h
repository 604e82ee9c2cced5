#pragma once
// Folding the inversion of a LUT input into the LUT's mask.
//
// A plain LUT reads inputs A to F as its six variables; an arithmetic LUT (parameter 43) reads A to D.
// Extended LUTs (atom bit 44) read their rows by family:
// - the eight-input form (`_jx`): input H chooses the low or the high 32-bit half; the low half reads
//   (A, B, C, D, E), the high half (A, B, F, G, E) as variables 0 to 4, so C and F, D and G are twins;
// - the seven-input form: E and F choose a 16-bit quarter (variables 4 and 5); a quarter reads (A, B, C, D)
//   when E is high and (A, B, G, D) when it is low, so C and G are twins.
// Inverting the input that chooses between twin layouts (H, resp. E) exchanges the halves (quarters) of the
// mask; the function is then the same only when the twin inputs exchange their signals too, which the out
// flag asks of the caller.

#include <cstdint>

class CDB_ATOM_ITERM;

// Folds the inversion of `iterm` into `mask` (the mask of the terminal's LUT) and clears the terminal's
// inversion mark when it carries one. `swap_twins` is set when the caller must exchange the twin inputs
// (C and G), else cleared. False, with nothing changed, when the terminal is not an input its LUT reads.
bool cdb_atom_absorb_iterm_inv(CDB_ATOM_ITERM* iterm, bool& swap_twins, std::uint64_t& mask);
// The same for the eight-input extended LUT (twins C and F, D and G).
bool cdb_atom_absorb_iterm_inv_jx(CDB_ATOM_ITERM* iterm, bool& swap_twins, std::uint64_t& mask);

// Whether the arithmetic LUT of the eight-input families holds its mask in the physical form (propagate
// in bits 0-15, generate in bits 16-31), as this host's arithmetic cells read it: always true.
bool cdb_get_jexor_arith_physical_lutmask();
