#include "fitter/tarvon/ostrel_interface/tarvon_atom_util.h"

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/place/h/incremental_updatability.h"

namespace TARVON {

bool can_rotate_atom_pins(const CDB_ATOM_NODE* atom, int base_family, bool check_timing)
{
    if (atom == nullptr) TARVON_INTERNAL_ERROR("atom");
    if (!atom->is_lcell_comb() && !atom->is_ff()) return false;
    // Memory cells keep their pin assignment.
    if (atom->is_lutram() || atom->is_memory()) return false;
    if (!atom->is_modifiable()) return false;
    if (!check_timing) return true;
    return !sta_cannot_be_updated_incrementally(atom, base_family);
}

}  // namespace TARVON
