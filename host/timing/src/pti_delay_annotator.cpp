#include "host/timing/h/pti_delay_annotator.h"

#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/timing/h/tdb_manager.h"

void PTI_DELAY_ANNOTATOR::rebuild_netlist_for_atoms(const std::set<std::uint32_t>& atom_ids)
{
    TDB_NETLIST* netlist = TDB_MANAGER::get()->get_tdb_netlist();
    if (netlist == nullptr)
        return;
    for (const std::uint32_t id : atom_ids)
    {
        const CDB_ATOM_NODE* atom = netlist->get_atom_netlist()->get_atom_by_id(id);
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

void tdc_delay_module_annotate_delays_on_tdb_netlist(TDB_NETLIST* netlist)
{
    TDB_NETLIST* annotated = netlist != nullptr ? netlist : TDB_MANAGER::get()->get_tdb_netlist();
    if (annotated != nullptr)
        annotated->annotate_all_ic_edges();
}
