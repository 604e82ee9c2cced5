// Re-estimation of the connections inside one ALE after its members changed: whether a LUT-register
// connection is dedicated depends on the whole ALE.

#include "fitter/fenro/h/fenro_tdb_api.h"

#include "fitter/fenro/h/fenro_anno.h"
#include "fitter/fenro/h/fenro_design.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"

// Treats the LAB's atoms as a flat slot array in which each ALE owns one consecutive run: with 4
// fragments per ALE, ALE 2 covers slots 8 to 11. Without an annotator nothing happens, and the
// constructor creates one only for strategies that are not post-route.
void FENRO_TDB_API::reannotate_ale_inputs(int lab, int ale) const
{
    const FMAIN_LAB_MANAGER* labs = FENRO_DESIGN::Get()->get_lab_mgr();
    if (m_anno == nullptr || labs == nullptr || lab < 0 || ale < 0)
        return;
    const int frags = labs->num_frags_per_ale();
    const std::vector<CDB_ATOM_NODE*>& slots = labs->get_lab_atoms(lab);
    for (int slot = ale * frags; slot < (ale + 1) * frags; ++slot)
    {
        const CDB_ATOM_NODE* member = slots[static_cast<std::size_t>(slot)];
        if (member == nullptr)
            continue;
        for (CDB_ATOM_ITERM* iterm : member->iterms())
        {
            const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
            const CDB_ATOM_NODE* driver = source != nullptr ? source->get_my_node() : nullptr;
            if (driver == nullptr)
                continue;
            // A register input qualifies if it is the data input or if a combinational cell drives
            // it. A LUT input qualifies only if a register drives it, so LUT-to-LUT connections
            // keep their present annotation.
            const bool reg_input = member->is_ff() && (iterm->is_used_as(DB_IPORT_DATA_IN) || driver->is_lcell_comb());
            const bool lut_input = member->is_lcell_comb() && driver->is_ff();
            if (reg_input || lut_input)
                m_anno->annotate_input_edges(member, iterm);
        }
    }
}
