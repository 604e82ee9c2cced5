// Writing estimates onto the interconnect timing edges into and out of an atom that an edit moved or
// reconnected.

#include "fitter/fenro/h/fenro_anno.h"

#include "fitter/fenro/h/fenro_design.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"

#include <algorithm>

namespace
{
// Both outputs are reset first, so without a lab manager the caller gets -1 for each rather than
// an old value.
void lab_and_ale(const FMAIN_LAB_MANAGER* labs, const CDB_ATOM_NODE* atom, std::int32_t& lab, std::int32_t& ale)
{
    lab = -1;
    ale = -1;
    if (labs != nullptr)
        lab = labs->get_lab_of_atom(atom, &ale, nullptr);
}
} // namespace

// Makes one estimate for the driver and input pair and writes it to each interconnect edge
// entering the input's timing node. The driver must not be null.
void FENRO_ANNO::annotate_connection(const CDB_ATOM_OTERM* driver, CDB_ATOM_ITERM* iterm) const
{
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    // Only the driver's end is tested here. The two callers below test the receiving atom before
    // they call.
    if (m_preserve_kelo && design->is_kelo_reg(driver->get_my_node()))
        return;
    TDB_NODE* node = m_tdb_netlist != nullptr ? m_tdb_netlist->get_tdb_node_from_iterm(iterm) : nullptr;
    FENRO_DELAY_HINT hint;
    hint.iterm = iterm;
    // Without a timing node, or when either position lookup returns false, the edges keep the
    // delays they had.
    if (node == nullptr || !design->get_term_xy(driver, hint.x1, hint.y1) ||
        !design->get_term_xy(iterm, hint.x2, hint.y2))
        return;
    lab_and_ale(design->get_lab_mgr(), driver->get_my_node(), hint.src_lab, hint.src_ale);
    lab_and_ale(design->get_lab_mgr(), iterm->get_my_node(), hint.dst_lab, hint.dst_ale);
    FENRO_4_DELAYS delays;
    estimate_ic_delay(hint, delays);
    for (TDB_EDGE* edge : node->get_fanin_edges())
        if (edge->is_ic() && edge->get_src_node() != nullptr)
            edge->set_4_delays(delays.max_rise, delays.min_rise, delays.max_fall, delays.min_fall);
}

// A null only selects all inputs of the atom. Inputs without a driver are passed over.
void FENRO_ANNO::annotate_input_edges(const CDB_ATOM_NODE* atom, CDB_ATOM_ITERM* only) const
{
    if (m_preserve_kelo && FENRO_DESIGN::Get()->is_kelo_reg(atom))
        return;
    for (CDB_ATOM_ITERM* iterm : atom->iterms())
        if (only == nullptr || iterm == only)
            if (const CDB_ATOM_OTERM* driver = iterm->get_source(CDB_TRAVERSE::FLATTEN))
                annotate_connection(driver, iterm);
}

// A null only selects all outputs and a null loads selects the whole fanout, but an empty loads
// list selects nothing. The list is searched once per fanout terminal, so long lists cost time on
// wide nets.
void FENRO_ANNO::annotate_output_edges(const CDB_ATOM_NODE* atom, const CDB_ATOM_OTERM* only,
                                       const std::vector<CDB_ATOM_ITERM*>* loads) const
{
    for (const CDB_ATOM_OTERM* oterm : atom->oterms())
    {
        if (only != nullptr && oterm != only)
            continue;
        for (CDB_ATOM_ITERM* iterm : oterm->fanout())
            if (loads == nullptr || std::find(loads->begin(), loads->end(), iterm) != loads->end())
                if (!(m_preserve_kelo && FENRO_DESIGN::Get()->is_kelo_reg(iterm->get_my_node())))
                    annotate_connection(oterm, iterm);
    }
}
