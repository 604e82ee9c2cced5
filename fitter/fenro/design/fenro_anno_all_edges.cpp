// The whole-netlist estimation pass: every interconnect edge that touches an unplaced atom (every edge in a
// placement fix-up run) gets an estimate, or, where the annotation keeps current deltas, the node's delta
// between the edge's delay and the estimate.

#include "fitter/fenro/h/fenro_anno.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "host/fitcc/h/rapid_recompile_op.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"

namespace
{
bool is_placed(const CDB_ATOM_NODE* atom)
{
    return atom->get_location_index() != CDB_ATOM_UNPLACED;
}
} // namespace

// Each edge that passes the filters gets one estimate, which is used in one of three ways: as a
// per-value delta in a fix-up run, as a single delta when m_use_curr_anno is set, or otherwise as
// the edge's new delays.
void FENRO_ANNO::annotate_all_edges()
{
    if (m_tdb_netlist == nullptr)
        return;
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    const FMAIN_LAB_MANAGER* labs = design->get_lab_mgr();
    const bool place_fixup = RAPID_RECOMPILE_OP::is_recompile_place_fixup_fenro();
    int count = 0;
    for (int id = 0; id < m_tdb_netlist->get_edge_bound(); ++id)
    {
        TDB_EDGE* edge = m_tdb_netlist->get_edge(id);
        // An id below the bound can have no edge. The input terminal is needed to find the driver,
        // and the destination node is where a delta is stored.
        if (edge == nullptr || !edge->is_ic() || edge->get_iterm() == nullptr || edge->get_dst_node() == nullptr)
            continue;
        const CDB_ATOM_ITERM* iterm = edge->get_iterm();
        const CDB_ATOM_OTERM* driver = iterm->get_source(CDB_TRAVERSE::FLATTEN);
        if (driver == nullptr)
            continue;
        const CDB_ATOM_NODE* from = driver->get_my_node();
        const CDB_ATOM_NODE* to = iterm->get_my_node();
        // One kelo register at either end is enough to leave the edge as it is.
        if (m_preserve_kelo && (design->is_kelo_reg(from) || design->is_kelo_reg(to)))
            continue;
        if (!place_fixup && is_placed(from) && is_placed(to))
            continue;
        FENRO_DELAY_HINT hint;
        design->get_term_xy(driver, hint.x1, hint.y1);
        design->get_term_xy(iterm, hint.x2, hint.y2);
        // Outside a fix-up run at least one end is unplaced by this point, so a -1 coordinate does
        // not stop the estimate there.
        if (place_fixup && (hint.x1 == -1 || hint.y1 == -1 || hint.x2 == -1 || hint.y2 == -1))
            continue;
        hint.iterm = iterm;
        if (labs != nullptr)
        {
            hint.src_lab = labs->get_lab_of_atom(from, &hint.src_ale, nullptr);
            hint.dst_lab = labs->get_lab_of_atom(to, &hint.dst_ale, nullptr);
        }
        FENRO_4_DELAYS estimate;
        const std::int32_t value = estimate_ic_delay(hint, estimate);
        if (place_fixup)
        {
            // The deltas below are kept apart for rise and fall, which requires m_anno_rf.
            if (!m_anno_rf)
                FENRO_INTERNAL_ERROR("m_anno_rf");
            const std::array<int, 4> now = edge->get_4_delays(); // {max rise, min rise, max fall, min fall}
            // Current minus estimate, value by value: a max rise of 900 against an estimate of 700
            // stores 200. The edge itself keeps its delays.
            set_node_delta(edge->get_dst_node(), {now[0] - estimate.max_rise, now[1] - estimate.min_rise,
                                                  now[2] - estimate.max_fall, now[3] - estimate.min_fall});
        }
        else if (m_use_curr_anno)
        {
            // Only the maximum delay is compared with the single estimate, and the result fills
            // all four values.
            const std::int32_t delta = edge->get_max_delay() - value;
            set_node_delta(edge->get_dst_node(), {delta, delta, delta, delta});
        }
        else
        {
            if (m_show_anno)
                fenro_debug_printf("ANNO: fdi [%d,%d] -> [%d,%d] = %d (edge %d)", hint.x1, hint.y1, hint.x2, hint.y2,
                                   value, id);
            if (m_anno_4_delays)
                edge->set_4_delays(estimate.max_rise, estimate.min_rise, estimate.max_fall, estimate.min_fall);
            else
                edge->set_4_delays(value, value, value, value);
            // Only edges whose delays were written are counted, so the closing message reports 0
            // when the pass stored deltas instead.
            ++count;
        }
    }
    if (m_show_anno)
        fenro_debug_printf("Annotated %d edges with FDI delays", count);
}
