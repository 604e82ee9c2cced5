/*
 * Decides whether the pins of one atom may be rotated by trying reasons to refuse, from the atom's
 * own kind and flags to, when timing is checked, its recorded state and the timing update.
 */
#include "fitter/tarvon/ostrel_interface/tarvon_atom_util.h"

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "host/netlist/h/amm_atom_mod_manager.h"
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
    // An atom whose modification state marks its pins as fixed keeps them.
    const AMM_ATOM_MOD_MANAGER* manager = AMM_ATOM_MOD_MANAGER::get(false);
    if (manager->has_atom_states()) {
        std::uint64_t state = 0;
        // `state` counts when read_atom_state returns false; on true the fixed bit is ignored and
        // the timing test decides.
        if (!manager->read_atom_state(atom, AMM_STATE_WORD_PINS, state) &&
            ((state >> AMM_STATE_BIT_PINS_FIXED) & 1u) != 0)
            return false;
    }
    return !sta_cannot_be_updated_incrementally(atom, base_family);
}

}  // namespace TARVON
