#include "host/netlist/h/cdb_iterm_inversion.h"

#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_atom_types.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"

namespace
{
// Non-zero on a LUT that is an arithmetic cell.
constexpr int LUT_ARITH_PARAMETER = 43;

enum class FAMILY_FORM
{
    SEVEN_INPUT,
    EIGHT_INPUT,
};

// The rows where variable `variable` is 1, restricted to `region` (a set of mask bits); the variable's two
// cofactors change places there and nowhere else.
std::uint64_t invert_variable_in(std::uint64_t mask, int variable, std::uint64_t region)
{
    CDB_LUTMASK inverted(6, mask);
    inverted.invert_input(variable);
    return (inverted.get_value() & region) | (mask & ~region);
}

// The mask blocks of `width` bits exchanged pairwise (block 2k with 2k + 1).
std::uint64_t exchange_blocks(std::uint64_t mask, int width)
{
    CDB_LUTMASK exchanged(6, mask);
    exchanged.invert_input(width == 32 ? 5 : 4);
    return exchanged.get_value();
}

constexpr std::uint64_t LOW_HALF = 0x00000000FFFFFFFFULL;
constexpr std::uint64_t HIGH_HALF = ~LOW_HALF;
// Quarters 0 and 2 (E high in the seven-input form) and quarters 1 and 3.
constexpr std::uint64_t E_HIGH_QUARTERS = 0x0000FFFF0000FFFFULL;
constexpr std::uint64_t E_LOW_QUARTERS = ~E_HIGH_QUARTERS;

// The folded mask of an extended LUT; false when the form does not read the input.
bool fold_extended(FAMILY_FORM form, int input, bool& swap_twins, std::uint64_t& mask)
{
    constexpr std::uint64_t ALL = ~0ULL;
    if (form == FAMILY_FORM::EIGHT_INPUT)
    {
        switch (input)
        {
        case 0:
        case 1: mask = invert_variable_in(mask, input, ALL); return true;
        case 4: mask = invert_variable_in(mask, 4, ALL); return true;
        case 2:
        case 3: mask = invert_variable_in(mask, input, LOW_HALF); return true; // C, D
        case 5:
        case 6: mask = invert_variable_in(mask, input - 3, HIGH_HALF); return true; // F, G
        case 7:
            mask = exchange_blocks(mask, 32);
            swap_twins = true;
            return true; // H
        default: return false;
        }
    }
    switch (input)
    {
    case 0:
    case 1:
    case 3: mask = invert_variable_in(mask, input, ALL); return true;
    case 2: mask = invert_variable_in(mask, 2, E_HIGH_QUARTERS); return true; // C
    case 6: mask = invert_variable_in(mask, 2, E_LOW_QUARTERS); return true;  // G
    case 5: mask = exchange_blocks(mask, 32); return true;                    // F
    case 4:
        mask = exchange_blocks(mask, 16);
        swap_twins = true;
        return true; // E
    default: return false;
    }
}

bool absorb(FAMILY_FORM form, CDB_ATOM_ITERM* iterm, bool& swap_twins, std::uint64_t& mask)
{
    swap_twins = false;
    if (iterm == nullptr || !db_is_lut_data_input(iterm->get_port_type()))
        return false;
    const CDB_ATOM_NODE* lut = iterm->get_my_node();
    if (lut == nullptr || !lut->is_lcell_comb())
        return false;
    const int input = iterm->get_port_type() - DB_IPORT_DATAA;
    long long arith = 0;
    std::uint64_t folded = mask;
    bool swap = false;
    if (lut->test_bit(CDB_ATOM_BITS_EXTENDED_LUT))
    {
        if (!fold_extended(form, input, swap, folded))
            return false;
    }
    else
    {
        const int inputs_read = lut->get_parameter(LUT_ARITH_PARAMETER, arith) && arith != 0 ? 4 : 6;
        if (input >= inputs_read)
            return false;
        folded = invert_variable_in(mask, input, ~0ULL);
    }
    mask = folded;
    swap_twins = swap;
    if (iterm->is_inverted())
        iterm->invert();
    return true;
}
} // namespace

bool cdb_atom_absorb_iterm_inv(CDB_ATOM_ITERM* iterm, bool& swap_twins, std::uint64_t& mask)
{
    return absorb(FAMILY_FORM::SEVEN_INPUT, iterm, swap_twins, mask);
}

bool cdb_atom_absorb_iterm_inv_jx(CDB_ATOM_ITERM* iterm, bool& swap_twins, std::uint64_t& mask)
{
    return absorb(FAMILY_FORM::EIGHT_INPUT, iterm, swap_twins, mask);
}

bool cdb_get_jexor_arith_physical_lutmask()
{
    return true;
}
