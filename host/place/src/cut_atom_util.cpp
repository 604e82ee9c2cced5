/*
 * Classifies atoms and terminals for placement. Registers are judged by their physical
 * implementation or by the site they sit on, so most of those answers need a current device and
 * can change when the atom moves. Wire LUTs are recognised from parameters, connected inputs and
 * the LUT mask, without any placement. A null atom or terminal gets false or null.
 */
#include "host/place/h/cut_atom_util.h"

#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_place.h"
#include "host/dygr/h/kelo_util.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_atom_types.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"

namespace
{
// Non-zero on a LUT that is an arithmetic cell.
constexpr int LUT_ARITH_PARAMETER = 43;

// Physical implementation of the cell next to a register's ALM site (the cell of its ALM half), or -1 when the
// register is not on an ALM register site.
int alm_cell_implementation(const CDB_ATOM_NODE* atom)
{
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (atom == nullptr || !atom->is_ff() || device == nullptr || atom->get_location_index() == CDB_ATOM_UNPLACED)
        return -1;
    const DYGR_PLACE_INFO* place = device->get_dygr_die_info()->get_place_info();
    const DYGR_PLACE_BLOCK* site = place->get_place_block(atom->get_location_index());
    // A register on a LAB kelo site has no neighbouring ALM cell to ask about.
    if (site == nullptr || site->get_element_enum() != DEV_ELEMENT_FF_SITE || site->is_lab_kelo())
        return -1;
    // Each ALM half is three sites with the cell first, so rounding z down to a multiple of 3
    // finds it: z 4 and 5 give 3, z 1 and 2 give 0.
    const int cell = place->get_location_index(site->get_x(), site->get_y(), site->get_z() / 3 * 3);
    const DYGR_PLACE_BLOCK* cell_block = place->get_place_block(cell);
    return cell_block == nullptr ? -1 : cell_block->get_physical_implementation();
}
} // namespace

bool CUT_ATOM_UTIL::is_lab_marked_reg(const CDB_ATOM_NODE* atom)
{
    return alm_cell_implementation(atom) == DEV_ELEMENT_LABCELL;
}

bool CUT_ATOM_UTIL::is_mlab_marked_reg(const CDB_ATOM_NODE* atom)
{
    return alm_cell_implementation(atom) == DEV_ELEMENT_MLAB_PHYS_IMPL;
}

bool CUT_ATOM_UTIL::is_kelo_marked_reg(const CDB_ATOM_NODE* atom)
{
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (atom == nullptr || !atom->is_ff())
        return false;
    // A register implemented as a kelo is one wherever it sits, also before it has a site.
    if (atom->get_physical_implementation() == DEV_PHYS_IMPL_KELO_REGISTER)
        return true;
    if (device == nullptr || atom->get_location_index() == CDB_ATOM_UNPLACED)
        return false;
    const DYGR_DIE_INFO* die = device->get_dygr_die_info();
    // For any other register the site alone decides, so the answer is only good until the atom
    // moves.
    return KELO::UTIL(device).is_kelo(atom->get_location_index(), die->get_route_info(), die->get_place_info());
}

bool CUT_ATOM_UTIL::must_be_in_periphery(const CDB_ATOM_NODE* atom)
{
    return atom != nullptr && atom->is_io_pad();
}

bool CUT_ATOM_UTIL::is_periphery_ff(const CDB_ATOM_NODE* atom)
{
    return atom != nullptr && atom->is_ff() && atom->test_bit(CDB_ATOM_BITS_PERIPHERY_FF);
}

int CUT_LCELL_UTIL::max_lutmask_inputs(DEV_FAMILY_ENUM family)
{
    // Zero stands for a family whose base family is unknown; callers must not take it for a usable
    // input count.
    return dev_base_family_of(family) != DEV_FAMILY_INVALID ? 6 : 0;
}

bool CUT_ATOM_UTIL::is_iterm_clock(const CDB_ATOM_ITERM* iterm)
{
    if (iterm == nullptr)
        return false;
    const int port = iterm->get_port_type();
    return port == DB_IPORT_CLK || port == DB_IPORT_BLOCK_CLK0 || port == DB_IPORT_BLOCK_CLK1;
}

CDB_ATOM_ITERM* CUT_LCELL_UTIL::get_wire_lut_iterm(const CDB_ATOM_NODE* atom)
{
    long long arith = 0;
    // An unset arithmetic parameter counts like a zero one: the LUT stays a candidate.
    if (atom == nullptr || !atom->is_lcell_comb() || atom->test_bit(CDB_ATOM_BITS_EXTENDED_LUT) ||
        (atom->get_parameter(LUT_ARITH_PARAMETER, arith) && arith != 0))
        return nullptr;
    CDB_ATOM_ITERM* used = nullptr;
    for (CDB_ATOM_ITERM* iterm : atom->iterms())
    {
        if (!iterm->is_connected())
            continue;
        // A second connected input disqualifies the LUT even if its mask ignores that input.
        if (used != nullptr)
            return nullptr;
        used = iterm;
    }
    // Nothing connected ends here too. The range check keeps the input number below from going
    // negative or past DATAF's.
    if (used == nullptr || used->get_port_type() < DB_IPORT_DATAA || used->get_port_type() > DB_IPORT_DATAF)
        return nullptr;
    const int input = used->get_port_type() - DB_IPORT_DATAA;
    // The mask must match exactly over the full input count. A LUT holding imask itself, the
    // opposite polarity, is therefore not a wire.
    return atom->get_lutmask() == ~CDB_LUTMASK::imask(CDB_LUTMASK::max_num_inputs(), input) ? used : nullptr;
}

bool CUT_LCELL_UTIL::atom_is_wire_lut(const CDB_ATOM_NODE* atom)
{
    return get_wire_lut_iterm(atom) != nullptr;
}
