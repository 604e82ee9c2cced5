/*
 * Supplies the lookups that skewing needs about cells: step values, registers that share a clock
 * setting, clock edges, and the targets of an incremental run. Step values go through step_at, so
 * an index outside its table is an internal error. The collecting functions append to the caller's
 * vectors and do not clear them. Registers contribute their clock pin as it is, while blocks go
 * through the stricter CollectClockInputs.
 */
#include "fitter/fenro/h/fenro_skew_cell_queries.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_cell_mode.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_rtm_flop.h"
#include "fitter/fenro/h/fenro_skew_calibration.h"
#include "fitter/fenro/h/fenro_skew_tables.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/device/h/dev_constants.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/lab_sublocation_info.h"
#include "host/place/h/place_db.h"

#include <algorithm>
#include <set>
#include <string>

namespace
{
// As index is unsigned, a negative int converted by a caller arrives as a huge number and fails
// the same bound test.
std::int32_t step_at(const std::vector<std::int32_t>& steps, unsigned index)
{
    if (index >= steps.size())
        FENRO_INTERNAL_ERROR("skew index " + std::to_string(index) + " beyond its step table of " +
                             std::to_string(steps.size()));
    return steps[index];
}

// DIM_FF counts here although it is a register mode, because GetSkewStepValue gives it the same
// tables as the blocks.
bool is_block_mode(int mode)
{
    return mode == VLT_LATRAM || mode == VLT_RAM || mode == VLT_DSP || mode == FP_MAC || mode == DIM_FF;
}

// A register's clock input, or a block's clock inputs.
void append_clock_inputs(const CDB_ATOM_NODE* atom, std::vector<CDB_ATOM_ITERM*>& out)
{
    if (!atom->is_ff())
    {
        CollectClockInputs(atom, out);
        return;
    }
    if (CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(DB_IPORT_CLK))
        out.push_back(clock);
}
} // namespace

// The forward flag selects the dec tables and its absence the inc tables. A three-step register
// has a single table, so asking for its forward step is an internal error. The mode > DIM_FF test
// relies on the order of the mode enum: a mode placed after DIM_FF gets step 0.
std::int32_t GetSkewStepValue(const FENRO_SKEW_TABLES& tables, unsigned index, int mode, bool forward)
{
    if (mode == INVALID_FENRO_CELL_MODE || mode > DIM_FF)
        return 0;
    if (is_block_mode(mode))
        return step_at(forward ? tables.ideal_dsp_dec_values() : tables.ideal_dsp_inc_values(), index);
    if (tables.is_four_skew(mode))
        return step_at(forward ? tables.ideal_flop_dec_values() : tables.ideal_flop_inc_values(), index);
    if (forward)
        FENRO_INTERNAL_ERROR("!is_fwd");
    return step_at(tables.flop_3skew_values(), index);
}

// The row_clock flag takes precedence, and four_step is then ignored.
std::int32_t GetStepValue(const FENRO_SKEW_TABLES& tables, unsigned index, bool four_step, bool row_clock)
{
    if (row_clock)
        return step_at(tables.row_clock_values(), index);
    return step_at(four_step ? tables.flop_4skew_values() : tables.flop_3skew_values(), index);
}

// Both atoms need sublocation information; if either lookup fails, the answer is false, not an
// error.
bool IsSameSublocationClass(const FENRO_AMU& amu, const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b)
{
    LAB::LAB_SUBLOCATION_INFO info_a;
    LAB::LAB_SUBLOCATION_INFO info_b;
    if (!amu.get_gid_sublocation_info(a->get_location_index(), info_a) ||
        !amu.get_gid_sublocation_info(b->get_location_index(), info_b))
        return false;
    return info_a.half == info_b.half && info_a.group == info_b.group;
}

// Looks for the other register in the same half ALE, so the register must be placed. More than one
// partner is an internal error. A partner without a live record still goes into out but not into
// group, so the two can differ in length. The register's own record is added to group last.
void CollectClockPartners(FENRO_RTM_FLOP* record, const std::function<FENRO_RTM_FLOP*(CDB_ATOM_NODE*)>& live_record,
                          std::vector<FENRO_RTM_FLOP*>& group, std::vector<CDB_ATOM_NODE*>& out)
{
    const CDB_ATOM_NODE* reg = record->m_atom;
    if (reg->get_location_index() == CDB_ATOM_UNPLACED)
        FENRO_INTERNAL_ERROR("gid != DEV_ILLEGAL_GLOBAL_ID");
    int count = 0;
    for (CDB_ATOM_NODE* partner : PLACE_DB::get()->get_half_ale_atoms_of(reg))
    {
        if (!partner->is_ff() || partner == reg)
            continue;
        if (++count >= 2)
            FENRO_INTERNAL_ERROR("count < 2");
        if (FENRO_RTM_FLOP* partner_record = live_record(partner))
            group.push_back(partner_record);
        out.push_back(partner);
    }
    group.push_back(record);
}

// Finds partners through the first load of the register's Q output. Candidates are the registers
// in that load's ALE and the atoms driving their examined port, limited to the register's own
// sublocation class. Only the given record enters group; without a Q load, out stays unchanged.
void CollectLabClockPartners(const FENRO_AMU& amu, FENRO_RTM_FLOP* record, std::vector<FENRO_RTM_FLOP*>& group,
                             std::vector<CDB_ATOM_NODE*>& out)
{
    group.push_back(record);
    const CDB_ATOM_NODE* reg = record->m_atom;
    const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(DB_OPORT_Q);
    const CDB_ATOM_ITERM* load = q != nullptr ? q->get_first_fanout(CDB_TRAVERSE::FLATTEN) : nullptr;
    if (load == nullptr)
        return;
    // Starting with the register itself keeps it from becoming its own partner, and the set stops
    // a driver shared by several registers from being added twice.
    std::set<const CDB_ATOM_NODE*> visited{reg};
    const auto take = [&](CDB_ATOM_NODE* partner) {
        if (IsSameSublocationClass(amu, reg, partner) && visited.insert(partner).second)
            out.push_back(partner);
    };
    const int examined = load->is_used_as(DB_IPORT_SCLR) ? DB_IPORT_ENA : DB_IPORT_SCLR;
    const CDB_CHIP_DB_ENTRY* entry = FENRO_DESIGN::Get()->get_chip_db_entry();
    const CDB_RE_ROUTING* routing = entry != nullptr ? entry->get_routing() : nullptr;
    for (CDB_ATOM_NODE* partner : PLACE_DB::get()->get_ale_atoms_of(load->get_my_node()))
    {
        if (!partner->is_ff() || partner == reg)
            continue;
        take(partner);
        const CDB_ATOM_ITERM* input = partner->get_input_term_by_type(examined);
        // An input that already has a routing sink is passed over. Without routing data this
        // filter does not apply.
        if (input == nullptr || (routing != nullptr && routing->get_sink_re(input) != -1))
            continue;
        if (const CDB_ATOM_OTERM* source = input->get_source(); source != nullptr)
            take(source->get_my_node());
    }
}

// Incremental mode covers just the atoms in incr_set. Other modes take all registers and blocks,
// then every fanout of their clock sources, which brings in other loads of the same nets. The
// inputs of the first step stay in the list, so an edge can appear in out more than once.
void CollectClockEdges(const CDB_ATOM_NETLIST& netlist, const FENRO_INCR_SKEW_SET& incr_set, int skew_mode,
                       const FENRO_TDB_API& tdb, std::vector<TDB_EDGE*>& out)
{
    std::vector<CDB_ATOM_ITERM*> inputs;
    if (skew_mode == FENRO_SKEW_MODE_INCREMENTAL)
        for (const CDB_ATOM_NODE* atom : incr_set)
            append_clock_inputs(atom, inputs);
    else
    {
        for (const CDB_ATOM_NODE* atom : netlist.nodes())
            if (atom->is_ff() || IsSkewBlock(*atom))
                append_clock_inputs(atom, inputs);
        // Sources are gathered separately because appending fanouts to inputs while looping over
        // it would invalidate the iteration. The vector also keeps the order of discovery, which
        // the pointer-ordered set would lose.
        std::vector<const CDB_ATOM_OTERM*> sources;
        std::set<const CDB_ATOM_OTERM*> seen;
        for (const CDB_ATOM_ITERM* input : inputs)
            if (const CDB_ATOM_OTERM* source = input->get_source(); source != nullptr && seen.insert(source).second)
                sources.push_back(source);
        for (const CDB_ATOM_OTERM* source : sources)
            for (CDB_ATOM_ITERM* fanout : source->fanout())
                inputs.push_back(fanout);
    }
    for (const CDB_ATOM_ITERM* input : inputs)
        if (TDB_EDGE* edge = tdb.get_clock_edge(input))
            out.push_back(edge);
}

// Returns whether the run has something to work on. Origin 0 says yes and leaves the set alone,
// while a family outside the four listed empties it and says no. Origin 1 rebuilds the set from
// the flops reported as changed.
bool UpdateIncrementalTargets(int origin, FENRO_INCR_SKEW_SET& incr_set, const FENRO_DESIGN& design, FENRO_TDB_API& tdb)
{
    if (origin == 0)
        return true;
    const DEV_FAMILY_ENUM family = design.get_internal_family_enum();
    if (family != DEV_FAMILY_JW_LITE && family != DEV_FAMILY_JW && family != DEV_FAMILY_SOLWENN &&
        family != DEV_FAMILY_SOLWENN_LITE)
    {
        incr_set.clear();
        return false;
    }
    const auto is_dim_register = [&](const CDB_ATOM_NODE* atom) {
        return atom->is_ff() && design.ComputeCellMode(atom) == DIM_FF;
    };
    // The set is kept as it is for these origins, and one DIM_FF register or block in it is
    // enough.
    if (origin != 1)
        return std::any_of(incr_set.begin(), incr_set.end(),
                           [&](const CDB_ATOM_NODE* atom) { return is_dim_register(atom) || IsSkewBlock(*atom); });
    if (incr_set.empty())
        return false;
    // The seed has to be taken before the set is emptied, and the seeds are cleared after the
    // query so that they do not carry over into a later one.
    tdb.add_trace_seed_flop(*incr_set.begin());
    incr_set.clear();
    bool has_dim_register = false;
    for (const auto& [id, reg] : *tdb.get_changed_flops(true))
    {
        incr_set.insert(reg);
        has_dim_register = has_dim_register || is_dim_register(reg);
    }
    tdb.clear_trace_seed_flops();
    return has_dim_register;
}
