#include "fitter/fenro/h/fenro_blegal.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_packed_ff.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"

#include <algorithm>

FENRO_BLEGAL::FENRO_BLEGAL()
    : m_design(*FENRO_DESIGN::Get()), m_lab_mgr(m_design.get_lab_mgr()), m_packer(m_design),
      m_frag_per_ale(m_lab_mgr->num_frags_per_ale())
{
}

std::vector<FENRO_BLEGAL_GROUP> FENRO_BLEGAL::collect_groups(const std::vector<CDB_ATOM_NODE*>& new_atoms) const
{
    const FENRO_TDB_API& tdb = *m_design.get_tdb();
    const auto margin_of = [&](const CDB_ATOM_NODE* atom) { return tdb.get_atom_min_margin(atom, m_wns_map); };
    std::vector<FENRO_BLEGAL_GROUP> groups;
    std::vector<const CDB_ATOM_NODE*> grouped;
    const auto is_grouped = [&](const CDB_ATOM_NODE* atom) {
        return std::find(grouped.begin(), grouped.end(), atom) != grouped.end();
    };
    for (CDB_ATOM_NODE* atom : new_atoms)
    {
        if (is_grouped(atom))
            continue;
        CDB_ATOM_NODE* partner = nullptr;
        if (new_atoms.size() > 1 && atom->is_ff())
        {
            const CDB_ATOM_ITERM* data = atom->get_input_term_by_type(DB_IPORT_DATA_IN);
            if (data != nullptr && data->get_source() != nullptr && m_design.is_packed_register_input(data, false))
                partner = data->get_source()->get_my_node();
        }
        else if (new_atoms.size() > 1 && atom->is_lcell_comb())
        {
            CDB_ATOM_ITERM* ff_iterm = nullptr;
            CDB_ATOM_OTERM* ff_oterm = nullptr;
            if (find_packed_ff(atom, &ff_iterm, &ff_oterm))
                partner = ff_iterm->get_my_node();
        }
        const bool pair = partner != nullptr && !is_grouped(partner) &&
                          std::find(new_atoms.begin(), new_atoms.end(), partner) != new_atoms.end();
        FENRO_BLEGAL_GROUP group;
        group.atom = atom;
        group.margin = margin_of(atom);
        if (pair)
        {
            group.atom = atom->is_ff() ? atom : partner;
            group.second = atom->is_ff() ? partner : atom;
            group.margin = std::min(group.margin, margin_of(partner));
            grouped.push_back(partner);
        }
        grouped.push_back(atom);
        groups.push_back(group);
    }
    std::sort(groups.begin(), groups.end(), [](const FENRO_BLEGAL_GROUP& a, const FENRO_BLEGAL_GROUP& b) {
        return a.margin != b.margin ? a.margin < b.margin : a.atom->get_id() < b.atom->get_id();
    });
    return groups;
}

bool FENRO_BLEGAL::legalize_preserve_timing(int lab)
{
    std::vector<CDB_ATOM_NODE*> new_atoms;
    m_lab_mgr->get_new_atoms(lab, new_atoms);
    if (new_atoms.empty())
        return m_design.is_lab_legal(lab, 0);
    m_wns_map = m_design.get_tdb()->get_wns_map();
    FENRO_CTREE& tree = *FENRO_AMU::Get()->ctree();
    FENRO_CTREE_MARKER* marker = tree.get_marker();
    const std::vector<FENRO_BLEGAL_GROUP> groups = collect_groups(new_atoms);
    fenro_debug_printf("Try legalize cluster %d to preserve timing (%zu new atoms)", lab, new_atoms.size());
    bool all_packed = true;
    for (const FENRO_BLEGAL_GROUP& group : groups)
    {
        const bool packed = pack_group(lab, group);
        fenro_debug_printf(packed ? "  Atom %d succeeded." : "  Atom %d failed.",
                           static_cast<int>(group.atom->get_id()));
        all_packed = all_packed && packed;
    }
    fenro_debug_printf("Legalize to preserve timing %s", all_packed ? "succeeded" : "failed");
    if (!all_packed)
        tree.goto_marker(marker);
    tree.free_marker(marker);
    return all_packed;
}

bool FENRO_BLEGAL::pack_group(int lab, const FENRO_BLEGAL_GROUP& group)
{
    const std::vector<CDB_ATOM_NODE*> lab_atoms = m_lab_mgr->get_lab_atoms(lab);
    std::vector<CDB_ATOM_NODE*> slots;
    if (!m_packer.pack(lab, lab_atoms, group.atom, group.second, &slots, nullptr, false))
        return false;
    apply_slots(lab, slots);
    return true;
}

void FENRO_BLEGAL::apply_slots(int lab, const std::vector<CDB_ATOM_NODE*>& new_slots)
{
    const std::vector<CDB_ATOM_NODE*> current = m_lab_mgr->get_lab_atoms(lab);
    if (current.size() != new_slots.size())
        FENRO_INTERNAL_ERROR("curr_slots.size() == slots.size()");
    FENRO_AMU& amu = *FENRO_AMU::Get();
    for (std::size_t slot = 0; slot < current.size(); ++slot)
        if (current[slot] != nullptr && new_slots[slot] != current[slot])
            amu.move_to_lab(current[slot], lab, -1, -1);
    for (std::size_t slot = 0; slot < new_slots.size(); ++slot)
        if (new_slots[slot] != nullptr && new_slots[slot] != current[slot])
            amu.move_to_lab(new_slots[slot], lab, static_cast<int>(slot) / m_frag_per_ale,
                            static_cast<int>(slot) % m_frag_per_ale);
}
