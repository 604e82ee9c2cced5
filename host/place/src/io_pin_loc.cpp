/*
 * Finds the x and y of an atom's input or output terminal from the placement block the atom sits
 * on. Both lookups record their call and share pad_location, so the two terminals of one pad get
 * the same point.
 */
#include "host/place/h/io_pin_loc.h"

#include "host/core/h/host_call_log.h"
#include "host/dygr/h/dygr_place.h"
#include "host/netlist/h/cdb_atom_node.h"

namespace
{
// Succeeds only for an atom on an IO block; otherwise x and y are left as they were.
bool pad_location(const DYGR_PLACE_INFO* place, const CDB_ATOM_NODE* atom, int& x, int& y)
{
    const DYGR_PLACE_BLOCK* block = place->get_place_block(atom->get_location_index());
    if (block == nullptr || block->get_element_enum() != DEV_ELEMENT_IO_BLOCK)
        return false;
    x = block->get_x();
    y = block->get_y();
    return true;
}
} // namespace

bool IO_PIN_LOC::get_pin_loc_for_iterm(const CDB_ATOM_ITERM* iterm, int& x, int& y) const
{
    host_call_log_record("IO_PIN_LOC::get_pin_loc_for_iterm");
    return pad_location(m_place, iterm->get_my_node(), x, y);
}

bool IO_PIN_LOC::get_pin_loc_for_oterm(const CDB_ATOM_OTERM* oterm, int& x, int& y) const
{
    host_call_log_record("IO_PIN_LOC::get_pin_loc_for_oterm");
    return pad_location(m_place, oterm->get_my_node(), x, y);
}
