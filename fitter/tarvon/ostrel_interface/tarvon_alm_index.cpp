/*
 * Groups the netlist's placed logic atoms by ALM in one constructor pass, so that atoms_of can
 * later answer with a hash lookup instead of a new walk over the placement.
 */
#include "fitter/tarvon/ostrel_interface/tarvon_alm_index.h"

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "host/dygr/h/dygr_place.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"

namespace TARVON {

ALM_VIRTUAL_GRAPH::ALM_INDEX::ALM_INDEX(const CDB_ATOM_NETLIST& netlist, const DYGR_PLACE_INFO& place_info,
                                        int alms_per_lab)
{
    for (const CDB_ATOM_NODE* atom : netlist.nodes()) {
        if (!atom->is_lcell_comb() && !atom->is_ff()) continue;
        const DYGR_PLACE_BLOCK* block = place_info.get_place_block(atom->get_location_index());
        if (block == nullptr) continue;
        const int z = block->get_z();
        // z counts fragments across the whole LAB: with six fragments per ALM, z 13 gives ALM 2,
        // and the remainder below gives slot 1.
        const int alm = z / NUM_FRAGMENTS;
        // Registers on LAB-wide pipeline sites belong to no ALM.
        if (block->is_lab_kelo() || alm >= alms_per_lab) continue;
        ALM_ATOMS& slots = atoms[get_virtual_node_id(block->get_x(), block->get_y(), alm, 0)];
        const CDB_ATOM_NODE*& slot = slots[static_cast<std::size_t>(z % NUM_FRAGMENTS)];
        if (!(slot == nullptr)) TARVON_INTERNAL_ERROR("atom_vector[z%num_fragments] == nullptr");
        slot = atom;
    }
}

ALM_ATOMS ALM_VIRTUAL_GRAPH::ALM_INDEX::atoms_of(std::uint32_t alm_key) const
{
    // An unknown key must not add an entry, hence find rather than operator[].
    const auto it = atoms.find(alm_key);
    return it != atoms.end() ? it->second : ALM_ATOMS{};
}

}  // namespace TARVON
