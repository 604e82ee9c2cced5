/*
 * Measures how far each skew type shifts the delays of clock inputs, and uses the resulting
 * per-corner deltas to write, swap, remove and check skew in the timing database.
 * CalibrateSkewType feeds the delays it reads into FENRO_SKEW_DELAYS. The functions after it fetch
 * a clock's list through clock_deltas, where type n sits at element n - 1 and type 0 has no
 * element. A type therefore has to be calibrated before it is used, and a missing one ends in an
 * internal error or a false return.
 */
#include "fitter/fenro/h/fenro_skew_calibration.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_flop_clock_skew.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"
#include "host/timing/h/tdb_corner_manager.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"

#include <algorithm>
#include <string>

namespace
{
// A null edge gives nullopt, so a caller can tell a missing edge from an edge whose delays are
// zero.
std::optional<FENRO_DELAY_VECTOR> skew_edge_delays(const FENRO_TDB_API& tdb, const TDB_EDGE* edge, bool swap)
{
    if (edge == nullptr)
        return std::nullopt;
    FENRO_DELAY_VECTOR delays;
    tdb.get_tdb_edge_delays(edge, delays, swap);
    return delays;
}
} // namespace

// The register test comes first, so an atom that is both a register and a memory or MAC counts as
// a register. The register and block paths below therefore do not overlap.
bool IsSkewBlock(const CDB_ATOM_NODE& atom)
{
    return !atom.is_ff() && (atom.is_memory() || atom.is_mac());
}

bool SkewEdgeSwapsTransitions(const TDB_EDGE& edge)
{
    // The kind field of an interconnect edge: flag bits 14 and 15.
    constexpr std::uint32_t kind_shift = 14;
    // Only kind 1 asks for the swap: flags 0x4000 give 1 and true, while 0x8000 gives 2 and 0xC000
    // gives 3, both false.
    return (edge.get_flags() & (3U << kind_shift)) >> kind_shift == 1;
}

// The register mark is a precondition for every mode, and the filter switches only matter once it
// is present. A mode that is not listed, WB_LEIM among them, is rejected.
bool IsSkewableCell(const CDB_ATOM_NODE* atom, int mode, const FENRO_SKEW_CELL_FILTER& filter)
{
    if (!CUT_ATOM_UTIL::is_lab_marked_reg(atom) && !CUT_ATOM_UTIL::is_kelo_marked_reg(atom))
        return false;
    switch (mode)
    {
    case SEQ_BYPASS:
    case LAB_LEIM:
    case IO_LEIM:
    case ALM_FF: return filter.alm_leim_opt;
    case LAB_KELO: return true;
    case DIM_FF: return filter.dim_row_clock_opt;
    case VLT_LATRAM:
    case VLT_RAM:
    case VLT_DSP:
    case FP_MAC: return filter.ram_dsp_row_clock_opt;
    default: return false;
    }
}

// Appends without clearing out, so a caller that reuses its vector has to empty it first. A block
// can contribute several inputs, and a clock pin that is unconnected or not on a global signal is
// left out.
void CollectClockInputs(const CDB_ATOM_NODE* atom, std::vector<CDB_ATOM_ITERM*>& out)
{
    for (CDB_ATOM_ITERM* iterm : atom->iterms())
        if (iterm->is_connected() &&
            (iterm->is_used_as(DB_IPORT_CLK) || iterm->is_used_as(DB_IPORT_BLOCK_CLK0) ||
             iterm->is_used_as(DB_IPORT_BLOCK_CLK1)) &&
            iterm->is_global())
            out.push_back(iterm);
}

// The mode decides which edge carries the delay. Blocks and DIM_FF registers are read from the
// interconnect edge into the pin, with rise and fall swapped if the edge kind asks for it. The
// LEIM modes and ALM_FF use the clock edge unswapped. Other modes, and inputs without an edge,
// give nullopt.
std::optional<FENRO_DELAY_VECTOR> GetClockInputDelays(const FENRO_DESIGN& design, const CDB_ATOM_ITERM* input, int mode)
{
    const FENRO_TDB_API& tdb = *design.get_tdb();
    switch (mode)
    {
    case VLT_LATRAM:
    case VLT_RAM:
    case VLT_DSP:
    case FP_MAC:
    case DIM_FF: {
        const TDB_EDGE* edge = tdb.get_timing_netlist()->get_ic_edge_to_iterm(input);
        // The null test must precede the dereference; a null edge then passes through with swap
        // false and comes back as nullopt.
        return skew_edge_delays(tdb, edge, edge != nullptr && SkewEdgeSwapsTransitions(*edge));
    }
    case LAB_LEIM:
    case IO_LEIM:
    case WB_LEIM:
    case ALM_FF: return skew_edge_delays(tdb, tdb.get_clock_edge(input), false);
    default: return std::nullopt;
    }
}

// Runs one pass for one type. The delays are labelled with type but read as the database holds
// them now, so the database must already be in the state that type stands for when this is called.
void CalibrateSkewType(int type, FENRO_SKEW_DELAYS& delays, const FENRO_SKEW_CALIBRATION_SCOPE& scope)
{
    const FENRO_DESIGN& design = scope.design;
    const FENRO_TDB_API& tdb = *design.get_tdb();
    const TDB_NETLIST& timing = *tdb.get_timing_netlist();
    const std::size_t num_corners = static_cast<std::size_t>(timing.get_corner_manager().get_num_corners());
    delays.BeginCalibration();
    std::vector<CDB_ATOM_ITERM*> inputs;
    for (const CDB_ATOM_NODE* atom : design.get_atom_netlist()->nodes())
    {
        const bool block = scope.filter.ram_dsp_row_clock_opt && IsSkewBlock(*atom);
        if ((!atom->is_ff() && !block) || !design.is_atom_modifiable(atom, false, false, false))
            continue;
        // A flop_id of -1 selects all atoms. Another value limits the pass to the atom with that
        // id, and this applies to blocks as well as registers.
        if (scope.flop_id != -1 && static_cast<int>(atom->get_id()) != scope.flop_id)
            continue;
        // The vector is reused across atoms, and both branches below only append, so stale inputs
        // of the previous atom would be measured again without this.
        inputs.clear();
        if (atom->is_ff())
        {
            const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_OPORT_Q);
            const TDB_NODE* q_node = q != nullptr ? timing.get_tdb_node_from_oterm(q) : nullptr;
            CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(DB_IPORT_CLK);
            // A register takes part only if its Q output has a timing node with at least one fanin
            // edge and it has a clock input.
            if (q_node == nullptr || q_node->fanin_edges_size() == 0 || clock == nullptr)
                continue;
            inputs.push_back(clock);
        }
        else
            CollectClockInputs(atom, inputs);
        for (const CDB_ATOM_ITERM* input : inputs)
        {
            const int mode = scope.clock_values.GetCellMode(input, design, scope.value_context);
            if (!IsSkewableCell(atom, mode, scope.filter))
                continue;
            // An input whose delays could not be read is still reported, as an empty optional, so
            // the handling of that case lies with CalibrateInput.
            delays.CalibrateInput(input, type, mode, GetClockInputDelays(design, input, mode), num_corners);
        }
    }
    delays.FinishCalibration(type);
}

// Returns false and writes nothing if the clock has no calibrated deltas. Otherwise index 0 writes
// default entries, one per corner, and index n writes element n - 1, so index 3 uses element 2.
bool WriteCalibratedSkew(FENRO_TDB_API& tdb, const FENRO_SKEW_DELAYS& delays, const CDB_ATOM_NODE* reg,
                         const CDB_ATOM_ITERM* clock, int index)
{
    const std::vector<FENRO_DELAY_VECTOR>* deltas = delays.clock_deltas(clock);
    if (deltas == nullptr)
        return false;
    if (index == 0)
    {
        const auto corners = static_cast<std::size_t>(tdb.get_timing_netlist()->get_corner_manager().get_num_corners());
        tdb.set_edge_delays(reg, FENRO_DELAY_VECTOR(corners));
        return true;
    }
    if (index < 1 || static_cast<std::size_t>(index) > deltas->size())
        FENRO_INTERNAL_ERROR("skew index " + std::to_string(index) + " was not calibrated");
    tdb.set_edge_delays(reg, (*deltas)[static_cast<std::size_t>(index - 1)]);
    return true;
}

// Moves a block's clock edge from old_type to new_type in one write. The caller's present delays
// must already contain the old delta, because it is subtracted while the new one is added. With a
// max_rise of 500, an old delta of 30 and a new one of 50, the edge gets 520. An old_type of 0
// means that there is nothing to subtract.
void ApplyCalibratedBlockSkew(FENRO_TDB_API& tdb, const FENRO_SKEW_DELAYS& delays, const CDB_ATOM_ITERM* clock,
                              TDB_EDGE* edge, const FENRO_DELAY_VECTOR& present, int old_type, int new_type)
{
    const std::vector<FENRO_DELAY_VECTOR>* deltas = delays.clock_deltas(clock);
    if (deltas == nullptr)
        FENRO_INTERNAL_ERROR("clk_iter != m_flop_clk_delay_cache.end()");
    if (new_type < 1 || static_cast<std::size_t>(new_type) > deltas->size())
        FENRO_INTERNAL_ERROR("skew type " + std::to_string(new_type) + " was not calibrated");
    const FENRO_DELAY_VECTOR& added = (*deltas)[static_cast<std::size_t>(new_type - 1)];
    if (added.size() != present.size())
        FENRO_INTERNAL_ERROR("org_delay_vec.size() == new_delta_vec.size()");
    // Stands in for the missing element of type 0, at the same length as present, so the loop
    // needs no special case. It has to be a named object because removed is a reference that may
    // bind to it.
    const FENRO_DELAY_VECTOR none(present.size());
    const FENRO_DELAY_VECTOR& removed = old_type == 0 ? none : (*deltas)[static_cast<std::size_t>(old_type - 1)];
    FENRO_DELAY_VECTOR result;
    result.reserve(present.size());
    for (std::size_t corner = 0; corner < present.size(); ++corner)
    {
        const FENRO_4_DELAYS& p = present[corner];
        const FENRO_4_DELAYS& a = added[corner];
        const FENRO_4_DELAYS& r = removed[corner];
        result.push_back({p.max_rise + a.max_rise - r.max_rise, p.min_rise + a.min_rise - r.min_rise,
                          p.max_fall + a.max_fall - r.max_fall, p.min_fall + a.min_fall - r.min_fall});
    }
    tdb.set_edge_4_delays(edge, result, false, false);
}

// Takes the skew of the given type off a clock input. Modes other than the four block modes,
// DIM_FF included, only have the register's skew reset to 0, and type is ignored. For blocks the
// delta is subtracted from the edge, so 520 with a delta of 20 becomes 500. Calling it twice would
// subtract twice.
void RemoveClockSkewDelta(FENRO_TDB_API& tdb, const FENRO_SKEW_DELAYS& delays, const CDB_ATOM_ITERM* clock, int mode,
                          int type)
{
    if (mode != VLT_LATRAM && mode != VLT_RAM && mode != VLT_DSP && mode != FP_MAC)
    {
        set_flop_clock_skew(clock->get_my_node(), 0);
        return;
    }
    TDB_EDGE* edge = tdb.get_clock_edge(clock);
    if (edge == nullptr)
        FENRO_INTERNAL_ERROR("clk_edge != nullptr");
    FENRO_DELAY_VECTOR present;
    tdb.get_tdb_edge_delays(edge, present, false);
    const std::vector<FENRO_DELAY_VECTOR>* deltas = delays.clock_deltas(clock);
    if (deltas == nullptr)
        FENRO_INTERNAL_ERROR("clk_iter != m_flop_clk_delay_cache.end()");
    if (type < 1 || static_cast<std::size_t>(type) > deltas->size())
        FENRO_INTERNAL_ERROR("skew type " + std::to_string(type) + " was not calibrated");
    const FENRO_DELAY_VECTOR& delta = (*deltas)[static_cast<std::size_t>(type - 1)];
    if (delta.size() != present.size())
        FENRO_INTERNAL_ERROR("skewed_delay_vec.size() == delta_delay_vec.size()");
    for (std::size_t corner = 0; corner < present.size(); ++corner)
    {
        FENRO_4_DELAYS& p = present[corner];
        const FENRO_4_DELAYS& d = delta[corner];
        // All four differences are computed before p is overwritten, which makes the update in
        // place correct.
        p = {p.max_rise - d.max_rise, p.min_rise - d.min_rise, p.max_fall - d.max_fall, p.min_fall - d.min_fall};
    }
    tdb.set_edge_4_delays(edge, present, false, false);
}

// Works in two passes over the same zero_delays. With record set it stores the baseline delays and
// returns 0. Without it, present minus baseline minus calibrated delta should leave zero, and the
// corners where it does not are counted. A baseline of 400, a delta of 25 and a present delay of
// 430 leave 5, which is one mismatch.
int VerifySkewDeltas(FENRO_SKEW_ZERO_DELAYS& zero_delays, bool record, const FENRO_SKEW_DELAYS& delays,
                     const FENRO_SKEW_CALIBRATION_SCOPE& scope)
{
    const FENRO_SKEW_TABLES& tables = scope.value_context.tables;
    int mismatches = 0;
    std::vector<CDB_ATOM_ITERM*> inputs;
    for (const CDB_ATOM_NODE* node : scope.design.get_atom_netlist()->nodes())
    {
        inputs.clear();
        if (node->is_ff())
        {
            if (CDB_ATOM_ITERM* clock = node->get_input_term_by_type(DB_IPORT_CLK))
                inputs.push_back(clock);
        }
        else if (scope.filter.ram_dsp_row_clock_opt && IsSkewBlock(*node))
            CollectClockInputs(node, inputs);
        for (const CDB_ATOM_ITERM* input : inputs)
        {
            // GetCellMode has to run before GetClockSkewValue: the first query for an input also
            // fills in its skew value, and reading an absent value is an internal error.
            const int mode = scope.clock_values.GetCellMode(input, scope.design, scope.value_context);
            if (!IsSkewableCell(node, mode, scope.filter))
                continue;
            // The second argument repeats the condition under which ComputeClockInputSkew uses the
            // register's own step, so the value is looked up as it was built.
            const int index = tables.GetSkewIndex(scope.clock_values.GetClockSkewValue(input),
                                                  node->is_ff() && mode != DIM_FF, tables.is_four_skew(mode), false);
            // Inputs at index 0 are skipped in both passes. An input that is at 0 while recording
            // but not while checking may have no baseline, which raises the error below.
            if (index == 0)
                continue;
            const std::optional<FENRO_DELAY_VECTOR> present = GetClockInputDelays(scope.design, input, mode);
            if (!present)
                FENRO_INTERNAL_ERROR("succ");
            if (record)
            {
                zero_delays.try_emplace(node->get_id(), *present);
                continue;
            }
            const auto zero = zero_delays.find(node->get_id());
            if (zero == zero_delays.end())
                FENRO_INTERNAL_ERROR("zero_iter != zero_delay_cache.end()");
            const std::vector<FENRO_DELAY_VECTOR>* deltas = delays.clock_deltas(input);
            if (deltas == nullptr)
                FENRO_INTERNAL_ERROR("clk_iter != m_flop_clk_delay_cache.end()");
            if (static_cast<std::size_t>(index) > deltas->size())
                FENRO_INTERNAL_ERROR("skew type " + std::to_string(index) + " was not calibrated");
            const FENRO_DELAY_VECTOR& calibrated = (*deltas)[static_cast<std::size_t>(index - 1)];
            // Only corners found in all three vectors are compared, which keeps the indexing in
            // range.
            const std::size_t corners = std::min({present->size(), zero->second.size(), calibrated.size()});
            for (std::size_t corner = 0; corner < corners; ++corner)
            {
                const FENRO_4_DELAYS& p = (*present)[corner];
                const FENRO_4_DELAYS& z = zero->second[corner];
                const FENRO_4_DELAYS& c = calibrated[corner];
                const FENRO_4_DELAYS d{p.max_rise - z.max_rise - c.max_rise, p.min_rise - z.min_rise - c.min_rise,
                                       p.max_fall - z.max_fall - c.max_fall, p.min_fall - z.min_fall - c.min_fall};
                // The comparison is exact, and a corner counts once however many of its four
                // values differ.
                if (d.max_rise == 0 && d.min_rise == 0 && d.max_fall == 0 && d.min_fall == 0)
                    continue;
                ++mismatches;
                // The arguments follow the order of the format string, which pairs rise with fall,
                // not the field order of FENRO_4_DELAYS.
                fenro_msg_debug(1,
                                "Type-%d, Corner-%d, delta_max_rise %d, delta_max_max_fall %d, delta_max_min_rise %d, "
                                "delta_max_min_fall %d, is_leim:%d, flop: %s, flop_id: %d",
                                index, static_cast<int>(corner), d.max_rise, d.max_fall, d.min_rise, d.min_fall,
                                mode == LAB_LEIM || mode == IO_LEIM || mode == WB_LEIM ? 1 : 0,
                                node->get_instance_name()->get_hpath_to_root().c_str(),
                                static_cast<int>(node->get_id()));
            }
        }
    }
    return mismatches;
}
