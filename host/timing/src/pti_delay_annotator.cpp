/*
 * Brings the timing netlist back in step with atoms that were edited or removed, and refreshes the
 * delays on the nets they touch. The list-based overload folds its atoms and removed ids into one
 * set, lets the set-based overload rebuild those, and then repairs the listed connections from the
 * output side and the input side. The rebuild overloads work on the netlist held by TDB_MANAGER
 * and return quietly when there is none.
 */
#include "host/timing/h/pti_delay_annotator.h"

#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdb_netlist.h"

void PTI_DELAY_ANNOTATOR::rebuild_netlist_for_atoms(const std::set<std::uint32_t>& atom_ids)
{
    TDB_NETLIST* netlist = TDB_MANAGER::get()->get_tdb_netlist();
    if (netlist == nullptr)
        return;
    for (const std::uint32_t id : atom_ids)
    {
        const CDB_ATOM_NODE* atom = netlist->get_atom_netlist()->get_atom_by_id(id);
        // An id the atom netlist no longer resolves means the atom is gone, so changed and removed
        // ids can share one set.
        if (atom == nullptr)
        {
            netlist->delete_atom(id);
            continue;
        }
        netlist->rebuild_atom(*atom);
        for (const CDB_ATOM_OTERM* oterm : atom->oterms())
            netlist->annotate_net(*oterm);
    }
}

void PTI_DELAY_ANNOTATOR::rebuild_netlist_for_atoms(const std::vector<const CDB_ATOM_NODE*>& atoms,
                                                    const std::vector<const CDB_ATOM_NODE*>& second_atoms,
                                                    const std::vector<std::uint32_t>& removed_ids,
                                                    const std::vector<const CDB_ATOM_OTERM*>& oterms,
                                                    const std::vector<const CDB_ATOM_ITERM*>& iterms, void*)
{
    TDB_NETLIST* netlist = TDB_MANAGER::get()->get_tdb_netlist();
    if (netlist == nullptr)
        return;
    // The set drops duplicates, so an atom listed in both vectors is rebuilt once.
    std::set<std::uint32_t> ids(removed_ids.begin(), removed_ids.end());
    for (const CDB_ATOM_NODE* atom : atoms)
        ids.insert(atom->get_id());
    for (const CDB_ATOM_NODE* atom : second_atoms)
        ids.insert(atom->get_id());
    // Atoms go first, so the connection loops below look up timing nodes that are already rebuilt.
    rebuild_netlist_for_atoms(ids);
    for (const CDB_ATOM_OTERM* oterm : oterms)
    {
        netlist->reconnect_net(*oterm);
        netlist->annotate_net(*oterm);
    }
    for (const CDB_ATOM_ITERM* iterm : iterms)
    {
        const CDB_ATOM_OTERM* driver = iterm->get_source();
        // An undriven input is passed a null driver node, and then there is no net to annotate.
        netlist->connect_iterm(*iterm, driver != nullptr ? netlist->get_tdb_node_from_oterm(driver) : nullptr);
        if (driver != nullptr)
            netlist->annotate_net(*driver);
    }
}

void tdc_delay_module_annotate_delays_on_tdb_netlist(TDB_NETLIST* netlist)
{
    TDB_NETLIST* annotated = netlist != nullptr ? netlist : TDB_MANAGER::get()->get_tdb_netlist();
    if (annotated != nullptr)
        annotated->annotate_all_ic_edges();
}
