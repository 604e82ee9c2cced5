// Writing estimates onto interconnect timing edges: every edge touching an unplaced atom, or the edges into
// and out of an atom an edit moved or reconnected. In the current-annotation mode the difference between
// the host's delay and the estimate is kept per load node (the delta), so that a later estimate plus the
// delta leaves an unmoved connection at the host's delay.

#include "fitter/fenro/h/fenro_anno.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_hierarchy.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"
#include "host/timing/h/tdb_valid_slot_range.h"

#include <algorithm>
#include <set>

namespace
{
// Both outputs start at -1, so without a LAB manager the caller reads -1 for each, meaning no
// position is known.
void lab_and_ale(const CDB_ATOM_NODE* atom, std::int32_t& lab, std::int32_t& ale)
{
    lab = -1;
    ale = -1;
    if (const FMAIN_LAB_MANAGER* labs = FENRO_DESIGN::Get()->get_lab_mgr())
        lab = labs->get_lab_of_atom(atom, &ale, nullptr);
}

// A location index of -1 marks an atom the placer has not placed; any other value counts as
// placed.
bool is_placed(const CDB_ATOM_NODE* atom)
{
    return atom->get_location_index() != -1;
}

// In a placement fix-up run the input and output annotators demand that at least one end of each
// edge they consider passes this test.
bool edge_end_is_lut_or_ff(const CDB_ATOM_NODE* atom)
{
    return atom->is_lcell_comb() || atom->is_ff();
}

bool is_kelo(const CDB_ATOM_NODE* atom)
{
    return FENRO_DESIGN::Get()->is_kelo_reg(atom);
}

// The driver of an interconnect edge the annotator may write: owned by the delay calculator, not of fixed
// delay, with a source, into an input terminal whose driver has an atom. Null for every other edge.
const CDB_ATOM_OTERM* annotatable_driver(const TDB_EDGE& edge)
{
    if (!edge.is_for_tdc() || !edge.is_ic() || (edge.get_flags() & TDB_EDGE_FIXED_DELAY) != 0 ||
        edge.get_src_node() == nullptr)
        return nullptr;
    const CDB_ATOM_ITERM* load = edge.get_dst_node()->get_iterm();
    const CDB_ATOM_OTERM* driver = load != nullptr ? load->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    return driver != nullptr && driver->get_my_node() != nullptr ? driver : nullptr;
}

// The interconnect edges leaving an output node towards input terminals, past at most one intermediate node.
std::vector<TDB_EDGE*> fanout_ic_edges(const TDB_NODE& node)
{
    // Example: an output node that reaches input terminals A and B through one plain node yields
    // the two edges from that plain node to A and to B, not the edge into it.
    std::vector<TDB_EDGE*> edges;
    for (TDB_EDGE* edge : node.get_fanout_edges())
    {
        const TDB_NODE* dst = edge->get_dst_node();
        if (dst->get_iterm() != nullptr)
        {
            // An edge that already ends on an input terminal is final: it is taken if it is
            // interconnect and dropped otherwise, and nothing is followed past the terminal.
            if (edge->is_ic())
                edges.push_back(edge);
            continue;
        }
        // Only a node that is neither a terminal nor a keeper is looked through, and only one
        // level deep, so the walk cannot run through an atom or a register.
        if (dst->get_oterm() == nullptr && !dst->is_keeper())
            for (TDB_EDGE* next : dst->get_fanout_edges())
                if (next->is_ic() && next->get_dst_node()->get_iterm() != nullptr)
                    edges.push_back(next);
    }
    return edges;
}

// The host's array is ordered max rise, min rise, max fall, min fall. Example: a host max rise of
// 500 against an estimate of 420 gives a delta of 80; if the atom moves and the estimate becomes
// 450, the annotated delay is 530.
FENRO_4_DELAYS minus(const std::array<int, 4>& current, const FENRO_4_DELAYS& estimate)
{
    return {current[0] - estimate.max_rise, current[1] - estimate.min_rise, current[2] - estimate.max_fall,
            current[3] - estimate.min_fall};
}
} // namespace

// The delta table grows only when something is stored, so an id outside it is normal and reads as
// a default record instead of failing.
FENRO_4_DELAYS FENRO_ANNO::get_node_delta(int node_id) const
{
    return node_id >= 0 && node_id < static_cast<int>(m_anno_deltas.size()) ? m_anno_deltas[node_id] : FENRO_4_DELAYS{};
}

// Unless rise and fall or all four delays are annotated separately, an edge carries one number, so
// a delta with different max rise and max fall is an internal error. The min values are not
// checked here.
void FENRO_ANNO::check_delta(const FENRO_4_DELAYS& delta) const
{
    if (!(m_anno_rf || m_anno_4_delays || delta.max_rise == delta.max_fall))
        FENRO_INTERNAL_ERROR("m_anno_rf || m_anno_4_delays || (delta.max_rise == delta.max_fall)");
}

// The table is indexed by node id and resized to fit the id given; entries skipped over by the
// growth get a default record. The id must not be negative, which this method does not test.
void FENRO_ANNO::store_delta(int node_id, const FENRO_4_DELAYS& delta)
{
    if (node_id >= static_cast<int>(m_anno_deltas.size()))
        m_anno_deltas.resize(static_cast<std::size_t>(node_id) + 1);
    m_anno_deltas[node_id] = delta;
}

// Calling this outside the current-annotation mode is an internal error, whereas
// set_node_max_delta returns quietly there. Callers that may run in either mode test
// m_use_curr_anno first.
void FENRO_ANNO::set_node_delta(const TDB_NODE* node, const FENRO_4_DELAYS& delta)
{
    if (!m_use_curr_anno)
        FENRO_INTERNAL_ERROR("m_use_curr_anno");
    check_delta(delta);
    store_delta(node->get_id(), delta);
}

// The record is read, changed and written back so that the min rise and min fall already stored
// for the node survive.
void FENRO_ANNO::set_node_max_delta(int node_id, std::int32_t max_rise, std::int32_t max_fall)
{
    if (!m_use_curr_anno)
        return;
    FENRO_4_DELAYS delta = get_node_delta(node_id);
    delta.max_rise = max_rise;
    delta.max_fall = max_fall;
    check_delta(delta);
    store_delta(node_id, delta);
}

// After this, adjusted_delays has no correction left for the atom's inputs, so later annotations
// write the plain estimate. An atom without a timing cell has no input nodes to clear and is
// skipped.
void FENRO_ANNO::clear_input_deltas(const CDB_ATOM_NODE* atom)
{
    if (!m_use_curr_anno || m_tdb_netlist == nullptr)
        return;
    if (const TDB_NETLIST_CELL* cell = m_tdb_netlist->get_cell_from_atom_id(atom->get_id()))
        for (const int id : cell->input_range())
            if (const TDB_NODE* node = m_tdb_netlist->get_node(id))
                set_node_delta(node, {});
}

// Copies the deltas input by input, so that the duplicate's connections are corrected by the same
// amounts as the original's. Both atoms need a timing cell; an input without a counterpart or
// without a timing node is passed over, and a delta already held by the duplicate's node is
// overwritten.
void FENRO_ANNO::inherit_deltas(const CDB_ATOM_NODE* original, const CDB_ATOM_NODE* duplicate)
{
    if (!m_use_curr_anno || original == nullptr || duplicate == nullptr ||
        m_tdb_netlist->get_cell_from_atom_id(original->get_id()) == nullptr ||
        m_tdb_netlist->get_cell_from_atom_id(duplicate->get_id()) == nullptr)
        return;
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    for (const CDB_ATOM_ITERM* input : original->iterms())
    {
        const CDB_ATOM_ITERM* counterpart = design->find_matching_iterm(duplicate, input);
        const TDB_NODE* from = m_tdb_netlist->get_tdb_node_from_iterm(input);
        const TDB_NODE* to = counterpart != nullptr ? m_tdb_netlist->get_tdb_node_from_iterm(counterpart) : nullptr;
        if (from == nullptr || to == nullptr)
            continue;
        // Held by value, because store_delta may resize the table and move its storage.
        const FENRO_4_DELAYS delta = get_node_delta(from->get_id());
        check_delta(delta);
        store_delta(to->get_id(), delta);
        if (m_show_anno)
            fenro_debug_printf("INHERIT DELTA: %d (dst_node %d -> %d)", delta.max_rise, from->get_id(), to->get_id());
    }
}

// The parameters put both max values before both min values, which differs from the order of the
// host's set_4_delays; swapping two arguments would still compile.
void FENRO_ANNO::set_edge_delays(TDB_EDGE* edge, std::int32_t max_rise, std::int32_t max_fall, std::int32_t min_rise,
                                 std::int32_t min_fall) const
{
    // Together the three tests force all four values to be equal in the single-number mode.
    if (!(m_anno_rf || m_anno_4_delays))
    {
        if (max_rise != min_rise)
            FENRO_INTERNAL_ERROR("m_anno_rf || m_anno_4_delays || (max_rise == min_rise)");
        if (max_fall != min_fall)
            FENRO_INTERNAL_ERROR("m_anno_rf || m_anno_4_delays || (max_fall == min_fall)");
        if (max_rise != max_fall)
            FENRO_INTERNAL_ERROR("m_anno_rf || m_anno_4_delays || (max_rise == max_fall)");
    }
    // Only the current internal corner is written.
    edge->set_4_delays(max_rise, min_rise, max_fall, min_fall, m_tdb_netlist->get_current_internal_corner());
    // The timing results at the load depend on this delay, so its node is invalidated for the
    // timing analyser to recompute.
    sta_invalidate_node(edge->get_dst_node());
}

// Example: an estimate of 420 max and 300 min with a delta of 80 max and 50 min gives 500 max; the
// min becomes 350 with m_use_min_delta and stays 300 without it.
FENRO_4_DELAYS FENRO_ANNO::adjusted_delays(const FENRO_4_DELAYS& estimate, const TDB_NODE& load) const
{
    if (!m_use_curr_anno)
        return estimate;
    const FENRO_4_DELAYS delta = get_node_delta(load.get_id());
    if (m_show_anno)
        fenro_debug_printf("USE DELTA: %d (dst_node %d)", delta.max_rise, load.get_id());
    FENRO_4_DELAYS result = estimate;
    result.max_rise += delta.max_rise;
    result.max_fall += delta.max_fall;
    if (m_use_min_delta)
    {
        result.min_rise += delta.min_rise;
        result.min_fall += delta.min_fall;
    }
    return result;
}

// Collects what the estimator needs about both ends. With the table model no coordinates are
// looked up and the method cannot fail. Otherwise a missing coordinate is a failure only if
// need_coordinates is set; a caller that passes false has to inspect the coordinates itself.
bool FENRO_ANNO::build_hint(const CDB_ATOM_OTERM* driver, const CDB_ATOM_ITERM* load, bool need_coordinates,
                            FENRO_DELAY_HINT& hint) const
{
    hint = {};
    if (!m_use_table_model)
    {
        const FENRO_DESIGN* design = FENRO_DESIGN::Get();
        // Both lookups run before either result is tested, so a missing driver position does not
        // keep the load's position out of the hint.
        const bool has_driver = design->get_term_xy(driver, hint.x1, hint.y1);
        const bool has_load = design->get_term_xy(load, hint.x2, hint.y2);
        if (need_coordinates && (!has_driver || !has_load))
            return false;
    }
    hint.iterm = load;
    lab_and_ale(driver->get_my_node(), hint.src_lab, hint.src_ale);
    lab_and_ale(load->get_my_node(), hint.dst_lab, hint.dst_ale);
    return true;
}

// Estimates, corrects by the load's delta and writes. The result is always 1, which lets the
// callers add it to their count of annotated edges.
int FENRO_ANNO::annotate_edge(TDB_EDGE& edge, const FENRO_DELAY_HINT& hint) const
{
    FENRO_4_DELAYS estimate;
    estimate_ic_delay(hint, estimate);
    const FENRO_4_DELAYS d = adjusted_delays(estimate, *edge.get_dst_node());
    if (m_show_anno)
        fenro_debug_printf("ANNO: fdi [%d,%d] -> [%d,%d] = %d (edge %d)", hint.x1, hint.y1, hint.x2, hint.y2,
                           d.max_rise, edge.get_id());
    set_edge_delays(&edge, d.max_rise, d.max_fall, d.min_rise, d.min_fall);
    return 1;
}

// One pass over the edge store with one of three outcomes per accepted edge: a fix-up run stores a
// four-value delta, the current-annotation mode stores a single-number delta, and otherwise the
// estimate is written to the edge. The two delta cases leave the edge's own delay alone.
void FENRO_ANNO::annotate_all_edges()
{
    const bool place_fixup = FENRO_DESIGN::Get()->is_place_fixup();
    int count = 0;
    for (TDB_EDGE& edge : make_valid_slot_range(m_tdb_netlist->get_edge_store(), 0, m_tdb_netlist->get_edge_bound()))
    {
        const CDB_ATOM_OTERM* driver = annotatable_driver(edge);
        if (driver == nullptr)
            continue;
        const CDB_ATOM_ITERM* load = edge.get_dst_node()->get_iterm();
        const CDB_ATOM_NODE* a = driver->get_my_node();
        const CDB_ATOM_NODE* b = load->get_my_node();
        if (m_preserve_kelo && (is_kelo(a) || is_kelo(b)))
            continue;
        // Outside a fix-up run, a connection with both ends placed is left alone. A fix-up run
        // takes these too, since it has to learn the delta of placed connections before atoms
        // move.
        if (!place_fixup && is_placed(a) && is_placed(b))
            continue;
        // An atom with no position at all cannot be estimated (outside a placement fix-up run the estimator
        // would stop the flow on the missing coordinates): its edge keeps its delay.
        FENRO_DELAY_HINT hint;
        // In a fix-up run build_hint is told not to insist on coordinates, so the four comparisons
        // with -1 do the filtering instead.
        if (!build_hint(driver, load, !place_fixup, hint) ||
            (place_fixup && (hint.x1 == -1 || hint.y1 == -1 || hint.x2 == -1 || hint.y2 == -1)))
            continue;
        FENRO_4_DELAYS estimate;
        const std::int32_t value = estimate_ic_delay(hint, estimate);
        if (place_fixup)
        {
            // The delta stored below may differ between rise and fall, which is only allowed when
            // the two are annotated separately. The store also demands m_use_curr_anno, so a
            // fix-up run needs both settings.
            if (!m_anno_rf)
                FENRO_INTERNAL_ERROR("m_anno_rf");
            set_node_delta(edge.get_dst_node(), minus(edge.get_4_delays(), estimate));
        }
        else if (m_use_curr_anno)
        {
            // One number serves for all four values here. Example: an edge max delay of 700 and an
            // estimate of 640 store 60 four times.
            const std::int32_t w = edge.get_max_delay() - value;
            set_node_delta(edge.get_dst_node(), {w, w, w, w});
        }
        else
        {
            if (m_show_anno)
                fenro_debug_printf("ANNO: fdi [%d,%d] -> [%d,%d] = %d (edge %d)", hint.x1, hint.y1, hint.x2, hint.y2,
                                   value, edge.get_id());
            // Without the four-delay mode the single value returned by the estimator is used for
            // rise and fall, max and min alike.
            const FENRO_4_DELAYS written = m_anno_4_delays ? estimate : FENRO_4_DELAYS{value, value, value, value};
            edge.set_4_delays(written.max_rise, written.min_rise, written.max_fall, written.min_fall,
                              m_tdb_netlist->get_current_internal_corner());
            // Only edges whose delay was written are counted; stored deltas are not.
            ++count;
        }
    }
    if (m_show_anno)
        fenro_debug_printf("Annotated %d edges with FDI delays", count);
}

// Re-estimates the connections into one atom, or into the single terminal named by only when it is
// not null. An atom without a timing cell is ignored, as is a kept register when m_preserve_kelo
// is set.
void FENRO_ANNO::annotate_input_edges(const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* only) const
{
    if ((m_preserve_kelo && is_kelo(atom)) || m_tdb_netlist->get_cell_from_atom_id(atom->get_id()) == nullptr)
        return;
    const bool place_fixup = FENRO_DESIGN::Get()->is_place_fixup();
    int count = 0;
    for (const CDB_ATOM_ITERM* load : atom->iterms())
    {
        const TDB_NODE* node = m_tdb_netlist->get_tdb_node_from_iterm(load);
        if (node == nullptr || (only != nullptr && load != only))
            continue;
        // The coordinates are not used further; the lookup only tells whether the terminal has a
        // position, before its edges are visited.
        int x = -1, y = -1;
        if (!m_use_table_model && !FENRO_DESIGN::Get()->get_term_xy(load, x, y))
            continue;
        for (TDB_EDGE* edge : node->get_fanin_edges())
        {
            const CDB_ATOM_OTERM* driver = annotatable_driver(*edge);
            if (driver == nullptr || (m_preserve_kelo && is_kelo(driver->get_my_node())))
                continue;
            if (place_fixup)
            {
                if (!edge_end_is_lut_or_ff(driver->get_my_node()) && !edge_end_is_lut_or_ff(atom))
                    FENRO_INTERNAL_ERROR("atom->is_lcell_comb() || atom->is_ff()");
                // In a fix-up run an edge with both ends placed keeps its present delay. In other
                // runs such an edge is estimated again, because the caller's edit may have moved
                // one of its ends.
                if (is_placed(atom) && is_placed(driver->get_my_node()))
                    continue;
            }
            FENRO_DELAY_HINT hint;
            if (!build_hint(driver, load, true, hint))
                continue;
            count += annotate_edge(*edge, hint);
        }
    }
    if (m_show_anno)
        fenro_debug_printf("Annotated %d input edges with FDI delays", count);
}

// Re-estimates the connections leaving one atom. A null only means every output terminal. A null
// loads means every load, but an empty list means none, because each edge is then looked up in an
// empty set.
void FENRO_ANNO::annotate_output_edges(const CDB_ATOM_NODE* atom, const CDB_ATOM_OTERM* only,
                                       const std::vector<CDB_ATOM_ITERM*>* loads) const
{
    if ((m_preserve_kelo && is_kelo(atom)) || m_tdb_netlist->get_cell_from_atom_id(atom->get_id()) == nullptr)
        return;
    std::set<const CDB_ATOM_ITERM*> wanted;
    if (loads != nullptr)
        for (CDB_ATOM_ITERM* load : *loads)
        {
            // The load nodes compared below belong to leaf atoms, so a terminal on a hierarchical
            // atom is replaced by the leaf terminals beneath it; kept as it is, it would match no
            // edge.
            if (cdb_is_hierarchical(load->get_my_node()))
            {
                std::vector<CDB_ATOM_ITERM*> leaves;
                collect_leaf_iterms(load, leaves);
                wanted.insert(leaves.begin(), leaves.end());
            }
            else
                wanted.insert(load);
        }
    const bool place_fixup = FENRO_DESIGN::Get()->is_place_fixup();
    int count = 0;
    for (const CDB_ATOM_OTERM* oterm : atom->oterms())
    {
        const TDB_NODE* node = m_tdb_netlist->get_tdb_node_from_oterm(oterm);
        if (node == nullptr || (only != nullptr && oterm != only))
            continue;
        int x = -1, y = -1;
        if (!m_use_table_model && !FENRO_DESIGN::Get()->get_term_xy(oterm, x, y))
            return;
        for (TDB_EDGE* edge : fanout_ic_edges(*node))
        {
            const CDB_ATOM_ITERM* load = edge->get_dst_node()->get_iterm();
            // Repeats the ownership and fixed-delay conditions of annotatable_driver; its
            // interconnect test was already made by fanout_ic_edges, and the driver is known to be
            // oterm.
            if (!edge->is_for_tdc() || (edge->get_flags() & TDB_EDGE_FIXED_DELAY) != 0 || load == nullptr ||
                (loads != nullptr && !wanted.contains(load)))
                continue;
            const CDB_ATOM_NODE* load_atom = load->get_my_node();
            if (m_preserve_kelo && is_kelo(load_atom))
                return;
            if (place_fixup)
            {
                if (!edge_end_is_lut_or_ff(load_atom) && !edge_end_is_lut_or_ff(atom))
                    FENRO_INTERNAL_ERROR("atom->is_lcell_comb() || atom->is_ff()");
                // The same rule as for input edges: a fix-up run rewrites only edges with an
                // unplaced end.
                if (is_placed(atom) && is_placed(load_atom))
                    continue;
            }
            FENRO_DELAY_HINT hint;
            if (!build_hint(oterm, load, true, hint))
                continue;
            count += annotate_edge(*edge, hint);
        }
    }
    if (m_show_anno)
        fenro_debug_printf("Annotated %d output edges with FDI delays", count);
}
