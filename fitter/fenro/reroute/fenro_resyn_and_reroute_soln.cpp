/*
 * Tries to speed up a critical connection between a driver LUT and its sink by dealing with the
 * driver's latest-arriving input. Three strategies run in order: give the sink its own copy of the
 * driver, move the late signal to a free sink input, or exchange it with another sink input. Each
 * works out its tables and delay budgets first, then saves the timing state, edits the netlist and
 * lets check_timing_cost decide. When the driver has other loads, the edits go to a copy in the
 * other half of its location, so those loads keep the original driver.
 */
#include "fitter/fenro/h/fenro_resyn_and_reroute_soln.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_incr_route.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_load_timing.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_reroute_budgets.h"
#include "fitter/fenro/h/fenro_shared_routing.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "fitter/fenro/h/fenro_truth_table_support.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "host/vcm/h/vcm.h"

#include <algorithm>

namespace
{
constexpr unsigned LATE_ARRIVAL_SINK_LIMIT = 10;
constexpr int MAX_SPARE_SUPPORT = 5;
// In combined tables, variables below LUT_INPUTS are sink inputs and those from LUT_INPUTS up are
// driver inputs, so one table can cover both LUTs.
constexpr int LUT_INPUTS = TRUTH_TABLE_WORD_VARIABLES;

FENRO_TRUTH_TABLE operator&(const FENRO_TRUTH_TABLE& a, const FENRO_TRUTH_TABLE& b)
{
    FENRO_TRUTH_TABLE out;
    std::transform(a.begin(), a.end(), b.begin(), out.begin(), [](uint64_t x, uint64_t y) { return x & y; });
    return out;
}
FENRO_TRUTH_TABLE operator|(const FENRO_TRUTH_TABLE& a, const FENRO_TRUTH_TABLE& b)
{
    FENRO_TRUTH_TABLE out;
    std::transform(a.begin(), a.end(), b.begin(), out.begin(), [](uint64_t x, uint64_t y) { return x | y; });
    return out;
}
FENRO_TRUTH_TABLE operator~(const FENRO_TRUTH_TABLE& a)
{
    FENRO_TRUTH_TABLE out;
    std::transform(a.begin(), a.end(), out.begin(), [](uint64_t x) { return ~x; });
    return out;
}

std::string mask_text(std::uint64_t mask)
{
    return CDB_LUTMASK::get_string_value(mask, LUT_INPUTS);
}

// Budgets of the late input and of the loads sharing its LAB line, by the callback.
void late_input_budgets(FENRO_TDB_API& tdb, const CDB_ATOM_ITERM* late, FENRO_DELAY_BUDGET_TABLE& budgets,
                        const FENRO_DELAY_BUDGET_UPDATE& callback)
{
    CDB_ATOM_ITERM* terminal = fenro_editable_iterm(late);
    if (terminal == nullptr)
        return;
    tdb.set_delay_budgets(terminal, LATE_ARRIVAL_SINK_LIMIT, budgets, callback, true, true);
    for (CDB_ATOM_ITERM* shared : fenro_shared_lab_line_iterms(terminal))
        tdb.set_delay_budgets(shared, LATE_ARRIVAL_SINK_LIMIT, budgets, callback, false, true);
}

// Removes the entry as well as returning it, because the caller files these budgets under a
// different terminal. An absent terminal gives an empty list.
std::vector<TARVON::DELAY_BUDGET> take(FENRO_DELAY_BUDGET_TABLE& budgets, const CDB_ATOM_ITERM* iterm)
{
    const auto found = budgets.find(iterm);
    if (found == budgets.end())
        return {};
    std::vector<TARVON::DELAY_BUDGET> taken = std::move(found->second);
    budgets.erase(iterm);
    return taken;
}
} // namespace

CDB_ATOM_NODE* FENRO_RESYN_AND_REROUTE_SOLN::driver_lut() const
{
    return m_oterm->get_my_node();
}

CDB_ATOM_NODE* FENRO_RESYN_AND_REROUTE_SOLN::sink_lut() const
{
    return m_iterm->get_my_node();
}

// Splits the driver on its late input u. This works only when one cofactor is constant, as with an
// AND or OR; an XOR has two varying cofactors and returns false. Example: driver = late AND a,
// sink = s AND b. With late at 0 the driver is constant 0, so the new driver is just a and the new
// sink is late AND s AND b.
bool fenro_late_arrival_move_tables(const FENRO_TRUTH_TABLE& driver_high, const FENRO_TRUTH_TABLE& sink_low, int s,
                                    int u, FENRO_LATE_ARRIVAL_MOVE& out)
{
    const int late_var = u + LUT_INPUTS;
    FENRO_TRUTH_TABLE m_l;
    FENRO_TRUTH_TABLE m_s;
    truth_table_literal(m_l, late_var, false);
    truth_table_literal(m_s, s, false);
    FENRO_TRUTH_TABLE c0;
    FENRO_TRUTH_TABLE c1;
    truth_table_cofactor0(driver_high, c0, late_var);
    truth_table_cofactor1(driver_high, c1, late_var);
    // Y is the complement of the value the sink's input s must see: the driver's constant for one value of
    // the late signal, the driver's new output (on s) for the other.
    FENRO_TRUTH_TABLE k;
    FENRO_TRUTH_TABLE j;
    FENRO_TRUTH_TABLE i;
    // If both cofactors are constant this branch wins, and the rewritten driver is itself a
    // constant.
    if (truth_table_is_constant(c0))
    {
        k = ~c0;
        j = ~m_s;
        i = c1;
    }
    else if (truth_table_is_constant(c1))
    {
        k = ~m_s;
        j = ~c1;
        i = c0;
    }
    else
        return false;
    const FENRO_TRUTH_TABLE y = (m_l & j) | (~m_l & k);
    FENRO_TRUTH_TABLE t0;
    FENRO_TRUTH_TABLE t1;
    truth_table_cofactor0(sink_low, t0, s);
    truth_table_cofactor1(sink_low, t1, s);
    // Where y is 1 the sink acts as if s were 0, so t0 is chosen, and elsewhere t1. The result can
    // still depend on late_var, a high variable that the caller must bring down to a real sink
    // input.
    out.sink_table = (t0 & y) | (t1 & ~y);
    FENRO_TRUTH_TABLE moved;
    // With driver_high built on high variables only, each variable still needed can trade places
    // with the low variable of the same input. Word 0 then holds the complete LUT mask.
    for (int m = LUT_INPUTS; m < TRUTH_TABLE_VARIABLES; ++m)
        if (truth_table_depends_on(i, m))
        {
            truth_table_swap_vars(i, moved, m, m - LUT_INPUTS);
            i = moved;
        }
    out.driver_mask = i[0];
    return true;
}

// Duplication changes no LUT function and is the only step run under m_dup_only. Moving and then
// swapping the late signal follow only if it fails.
bool FENRO_RESYN_AND_REROUTE_SOLN::implement()
{
    if (m_oterm == nullptr || m_iterm == nullptr)
        return false;
    if (dup_late_arrival())
        return true;
    if (m_dup_only)
        return false;
    return move_late_arrival() || swap_late_arrival();
}

// The late input is the first connected one whose minimum margin equals the atom's own minimum, so
// ties go to the earlier input in iteration order. The result is null when no connected input
// matches exactly.
const CDB_ATOM_ITERM* FENRO_RESYN_AND_REROUTE_SOLN::get_late_arrival_iterm(const CDB_ATOM_NODE* atom) const
{
    FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    // Atom and input margins must come from the same map, or the equality test below could miss.
    const FENRO_WNS_MAP map = m_apply != nullptr ? m_apply->m_wns_map : tdb.get_wns_map();
    const int margin = tdb.get_atom_min_margin(atom, map);
    for (const CDB_ATOM_ITERM* input : atom->iterms())
        if (input->get_source() != nullptr && tdb.get_iterm_min_margin(input, map, true) == margin)
            return input;
    return nullptr;
}

// The high flag selects the variable range the LUT's inputs occupy: moving and swapping pass true
// for the driver and false for the sink. Duplication only counts the inputs in use, so it can take
// the low range for the driver.
void FENRO_RESYN_AND_REROUTE_SOLN::get_lut_truth_table(FENRO_TRUTH_TABLE& out, const CDB_ATOM_NODE* atom, bool high)
{
    if (!atom->is_lcell_comb())
        FENRO_INTERNAL_ERROR("atom->is_lcell_comb()");
    out = truth_table_of_lutmask(atom->get_lutmask(), high);
}

bool FENRO_RESYN_AND_REROUTE_SOLN::move_budget_callback(const CDB_ATOM_ITERM* iterm, TARVON::DELAY_BUDGET& budget) const
{
    const CDB_ATOM_NODE* atom = iterm->get_my_node();
    // Inputs of the two LUTs being rewritten keep their budgets unchanged; only loads on other
    // atoms are relaxed by their own slack.
    if (atom == driver_lut() || atom == sink_lut())
        return true;
    const FENRO_LOAD_TIMING timing = fenro_load_timing(*this, iterm);
    fenro_late_arrival_move_budget(timing.margin, timing.has_node, timing.hold, budget);
    return true;
}

bool FENRO_RESYN_AND_REROUTE_SOLN::dup_budget_callback(const CDB_ATOM_ITERM* iterm, TARVON::DELAY_BUDGET& budget) const
{
    const FENRO_LOAD_TIMING timing = fenro_load_timing(*this, iterm);
    fenro_late_arrival_dup_budget(timing.margin, timing.has_node, timing.hold, budget);
    return true;
}

// Copies the driver into location gid and moves just the critical sink's connection onto the copy.
// From then on m_iterm's source is the copy's output, while m_oterm still names the original
// driver. Call it only after save_timing_state: the pending-changes flag is already set when a
// failed copy returns null, so the caller has to restore the checkpoint.
CDB_ATOM_NODE* FENRO_RESYN_AND_REROUTE_SOLN::duplicate_driver_for_sink(int gid, const char* what)
{
    FENRO_AMU& amu = *FENRO_AMU::Get();
    FENRO_TDB_API& tdb = *amu.get_tdb_api();
    VCM& vcm = *amu.get_vcm();
    tdb.set_has_vcm_pending_changes(true);
    CDB_ATOM_NODE* copy = vcm.duplicate_atom(driver_lut(), nullptr, FENRO_PHYS_IMPL_LUT_VCM);
    if (copy == nullptr)
        return nullptr;
    amu.set_gid(copy, gid, false);
    CDB_ATOM_ITERM* terminal = fenro_editable_iterm(m_iterm);
    VCM_CONNECTION connection = vcm.disconnect(terminal, amu.get_mode() != 0);
    connection.set_source(copy->get_output_term_by_type(DB_OPORT_COMB_OUT));
    vcm.connect(connection);
    tdb.set_has_vcm_pending_changes(true);
    if (fenro_msg_debug_enabled(m_debug_level))
        fenro_msg_debug(m_debug_level, "%s duplicated src_atom %s -- %d %s", what, copy->get_string_hpath().c_str(),
                        static_cast<int>(copy->get_id()), FENRO_DESIGN::Get()->get_location_name(gid).c_str());
    return copy;
}

bool FENRO_RESYN_AND_REROUTE_SOLN::dup_late_arrival()
{
    CDB_ATOM_NODE* driver = driver_lut();
    if (m_oterm->get_number_of_fanout() <= 1)
        return false;
    FENRO_TRUTH_TABLE table;
    get_lut_truth_table(table, driver, false);
    // The copy will sit beside the driver in the same location, so the function may use at most
    // five inputs and the other half must be free.
    if (truth_table_support_size(table) > MAX_SPARE_SUPPORT || !FENRO_INCR_ROUTE::is_other_half_free(driver))
        return false;
    const CDB_ATOM_ITERM* late = get_late_arrival_iterm(driver);
    FENRO_AMU& amu = *FENRO_AMU::Get();
    FENRO_TDB_API& tdb = *amu.get_tdb_api();
    VCM_IMPLEMENT_ARGS args;
    // Budgets are collected before the netlist changes, so they describe the loads as they stand
    // now.
    if (CDB_ATOM_ITERM* terminal = fenro_editable_iterm(late))
        tdb.set_delay_budgets(
            terminal, LATE_ARRIVAL_SINK_LIMIT, args.budgets,
            [this](const CDB_ATOM_ITERM* iterm, TARVON::DELAY_BUDGET& budget) {
                return dup_budget_callback(iterm, budget);
            },
            true, true);
    save_timing_state(true);
    const int gid = amu.get_other_half_gid(driver->get_location_index());
    if (duplicate_driver_for_sink(gid, "Dup late arrival") == nullptr)
    {
        // This exit does not reach check_timing_cost, so the checkpoint and the AMU mode are both
        // put back by hand.
        restore_checkpoint();
        amu.set_mode(m_saved_amu_mode);
        return false;
    }
    fenro_reroute_with_shared_iterms(fenro_editable_iterm(late), FENRO_SHARED_REROUTE::LAB_LINE_SHARING, &args.budgets);
    return check_timing_cost(&args, nullptr, nullptr);
}

// Takes the late signal off the driver and feeds it straight to the sink, so it passes through one
// LUT instead of two. The sink needs a spare input for this, hence the limit of five used inputs.
// The netlist stays untouched until a free input has been found. Each free input is then one
// trial, and the first that passes check_timing_cost is kept.
bool FENRO_RESYN_AND_REROUTE_SOLN::move_late_arrival()
{
    CDB_ATOM_NODE* driver = driver_lut();
    CDB_ATOM_NODE* sink = sink_lut();
    if (!sink->is_lcell_comb())
        return false;
    FENRO_TRUTH_TABLE t;
    get_lut_truth_table(t, sink, false);
    if (truth_table_support_size(t) > MAX_SPARE_SUPPORT)
        return false;
    const CDB_ATOM_ITERM* late = get_late_arrival_iterm(driver);
    if (late == nullptr)
        return false;
    FENRO_TRUTH_TABLE td;
    get_lut_truth_table(td, driver, true);
    const int s = FENRO_AMU::get_lut_index_of_iterm(m_iterm);
    const int u = FENRO_AMU::get_lut_index_of_iterm(late);
    if (s < 0 || u < 0)
        return false;
    const int late_var = u + LUT_INPUTS;
    FENRO_LATE_ARRIVAL_MOVE tables;
    if (!fenro_late_arrival_move_tables(td, t, s, u, tables))
        return false;
    FENRO_AMU& amu = *FENRO_AMU::Get();
    // A value of -1 means the driver feeds only this sink and may be rewritten in place.
    int dup_gid = -1;
    if (m_oterm->get_number_of_fanout() > 1)
    {
        if (!FENRO_INCR_ROUTE::is_other_half_free(driver))
            return false;
        dup_gid = amu.get_other_half_gid(driver->get_location_index());
    }

    const FENRO_TRUTH_TABLE& t_new = tables.sink_table;
    const CDB_ATOM_NODE* other_half = amu.get_other_half_atom(sink);
    std::vector<int> free_inputs;
    // An index is free when the new sink function ignores it and the other half has no connected
    // input with the same index. A connected sink input can still qualify, provided the function
    // does not depend on it.
    for (int l = 0; l < LUT_INPUTS; ++l)
    {
        if (truth_table_depends_on(t_new, l))
            continue;
        if (other_half != nullptr)
        {
            const CDB_ATOM_ITERM* shared = FENRO_AMU::get_lut_iterm_by_index(other_half, l);
            if (shared != nullptr && shared->get_source() != nullptr)
                continue;
        }
        free_inputs.push_back(l);
    }
    if (free_inputs.empty())
        return false;

    const std::uint64_t driver_mask = tables.driver_mask;

    FENRO_TDB_API& tdb = *amu.get_tdb_api();
    FENRO_DELAY_BUDGET_TABLE budgets;
    late_input_budgets(tdb, late, budgets, [this](const CDB_ATOM_ITERM* iterm, TARVON::DELAY_BUDGET& budget) {
        return move_budget_callback(iterm, budget);
    });
    // The late signal's own budgets are lifted out of the table because they must follow it to
    // whichever sink input a trial picks.
    const std::vector<TARVON::DELAY_BUDGET> late_budgets = take(budgets, late);
    const std::uint64_t driver_mask_before = driver->get_lutmask();
    const std::uint64_t sink_mask_before = sink->get_lutmask();
    VCM& vcm = *amu.get_vcm();

    for (const int l : free_inputs)
    {
        VCM_IMPLEMENT_ARGS args;
        args.budgets = budgets;
        FENRO_TRUTH_TABLE t_final;
        // Trading late_var with the unused input l leaves a table over sink inputs alone, so word
        // 0 is the complete mask. With six LUT inputs, u = 2 and l = 4, variable 8 trades places
        // with variable 4.
        truth_table_swap_vars(t_new, t_final, l, late_var);
        const std::uint64_t sink_mask = t_final[0];
        if (fenro_msg_debug_enabled(m_debug_level))
        {
            fenro_msg_debug(m_debug_level, "Move late arrival fn(%d) = %s --> fn(%d) = %s move_index = %d", u,
                            mask_text(driver_mask_before).c_str(), s, mask_text(sink_mask_before).c_str(), l);
            fenro_msg_debug(m_debug_level, "Move late arrival update LUTMASK fn(%d) = %s --> fn(%d) = %s", u,
                            mask_text(driver_mask).c_str(), s, mask_text(sink_mask).c_str());
        }
        save_timing_state(true);
        // With other loads on D, the copy for the critical sink is the LUT that loses the late signal: D
        // itself keeps its function for them.
        CDB_ATOM_NODE* rewritten = driver;
        CDB_ATOM_ITERM* late_terminal = fenro_editable_iterm(late);
        if (dup_gid != -1)
        {
            rewritten = duplicate_driver_for_sink(dup_gid, "Move late arrival");
            if (rewritten == nullptr)
            {
                restore_checkpoint();
                amu.set_mode(m_saved_amu_mode);
                continue;
            }
            // The copy has its own input for the late signal; the driver's input stays connected
            // for the remaining loads.
            late_terminal = FENRO_DESIGN::Get()->find_matching_iterm(rewritten, late);
        }
        CDB_ATOM_ITERM* target = sink->get_input_term_by_type(DB_IPORT_DATAA + l);
        tdb.set_has_vcm_pending_changes(true);
        VCM_CONNECTION late_connection = vcm.disconnect(late_terminal, amu.get_mode() != 0);
        for (CDB_ATOM_ITERM* shared : fenro_shared_lab_line_iterms(late_terminal))
            vcm.reroute(shared, false, false);
        // The sink has no terminal at this index yet. One is obtained, but only for a plain
        // signal: an inverted or global one here is an internal error.
        if (target == nullptr)
        {
            if (late_connection.is_inverted() || late_terminal->is_global())
                FENRO_INTERNAL_ERROR("!conn1.inverted && !crit_iterm->is_global()");
            target = fenro_input_terminal(sink, DB_IPORT_DATAA + l);
        }
        else if (target->is_connected())
        {
            if (fenro_msg_debug_enabled(m_debug_level))
                fenro_msg_debug(m_debug_level, "Move late arrival is fed by redundant input %s",
                                FENRO_DESIGN::Get()->get_iterm_name(target).c_str());
            // The new sink function ignores this input, so dropping its signal does not change the
            // logic.
            vcm.disconnect(target, amu.get_mode() != 0);
        }
        late_connection.set_dest(target);
        vcm.connect(late_connection);
        // Each mask is right only together with the new wiring, so both must be set before the
        // trial is judged.
        amu.set_lutmask(sink, sink_mask);
        amu.set_lutmask(rewritten, driver_mask);
        // Budgets already recorded for the target win over those of the late signal.
        if (args.budgets.find(target) == args.budgets.end())
            args.budgets[target] = late_budgets;
        // After a rejection the next trial reuses driver, sink and late, so they must be back as
        // they were at save_timing_state.
        if (check_timing_cost(&args, nullptr, nullptr))
            return true;
    }
    return false;
}

namespace
{
// A sink input that may take the late signal: plainly, or with both exchanged inputs inverted.
struct SWAP_CANDIDATE
{
    bool inverted = false;
    CDB_ATOM_ITERM* terminal = nullptr;
    std::int32_t margin = 0;
};

// Puts the input with the largest margin first, because its signal will be pushed behind the
// driver and pass through an extra LUT. Equal margins fall back to the higher port type.
bool swap_order(const SWAP_CANDIDATE& a, const SWAP_CANDIDATE& b)
{
    if (a.margin != b.margin)
        return a.margin > b.margin;
    return a.terminal->get_port_type() > b.terminal->get_port_type();
}

std::uint64_t with_input_inverted(std::uint64_t mask, int input)
{
    CDB_LUTMASK lutmask(LUT_INPUTS, mask);
    lutmask.invert_input(input);
    return lutmask.get_value();
}
} // namespace

// Exchanges the late signal with another sink input when the function f allows it. The late signal
// then enters the sink directly and the displaced one takes its place on the driver. Unlike the
// move, this needs no free sink input.
bool FENRO_RESYN_AND_REROUTE_SOLN::swap_late_arrival()
{
    CDB_ATOM_NODE* driver = driver_lut();
    CDB_ATOM_NODE* sink = sink_lut();
    if (!sink->is_lcell_comb())
        FENRO_INTERNAL_ERROR("iterm->get_my_node()->is_lcell_comb()");
    const std::uint64_t driver_mask = driver->get_lutmask();
    const std::uint64_t sink_mask = sink->get_lutmask();
    const CDB_ATOM_ITERM* late = get_late_arrival_iterm(driver);
    if (late == nullptr)
        return false;
    FENRO_TRUTH_TABLE td;
    FENRO_TRUTH_TABLE t;
    get_lut_truth_table(td, driver, true);
    get_lut_truth_table(t, sink, false);
    const int s = FENRO_AMU::get_lut_index_of_iterm(m_iterm);
    const int u = FENRO_AMU::get_lut_index_of_iterm(late);
    if (s < 0 || u < 0)
        return false;
    const int late_var = u + LUT_INPUTS;
    FENRO_TRUTH_TABLE t0;
    FENRO_TRUTH_TABLE t1;
    truth_table_cofactor1(t, t1, s);
    truth_table_cofactor0(t, t0, s);
    const FENRO_TRUTH_TABLE f = (t1 & ~td) | (t0 & td);
    // A constant f would pass the symmetry test below for every input, so it is turned away before
    // candidates are collected.
    if (truth_table_is_constant(f))
    {
        if (fenro_msg_debug_enabled(m_debug_level))
            fenro_msg_debug(m_debug_level, "Found redundant %s function : %s -> (%d) %s", f[0] == 0 ? "GND" : "VCC",
                            mask_text(driver_mask).c_str(), s, mask_text(sink_mask).c_str());
        return false;
    }

    FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    const FENRO_WNS_MAP map = m_apply != nullptr ? m_apply->m_wns_map : tdb.get_wns_map();
    std::vector<SWAP_CANDIDATE> candidates;
    for (CDB_ATOM_ITERM* input : sink->iterms())
    {
        if (input == m_iterm || input->get_source() == nullptr)
            continue;
        const int j = FENRO_AMU::get_lut_index_of_iterm(input);
        if (j < 0)
            continue;
        const std::int32_t margin = tdb.get_iterm_min_margin(input, map, true);
        FENRO_TRUTH_TABLE g;
        // If trading late_var and j leaves f unchanged, the two signals can change places with no
        // new masks.
        truth_table_swap_vars(f, g, late_var, j);
        if (g == f)
        {
            candidates.push_back({false, input, margin});
            continue;
        }
        FENRO_TRUTH_TABLE h1;
        FENRO_TRUTH_TABLE h;
        // The same trade is tried with both inputs inverted. For f = late AND NOT j, the trade
        // gives j AND NOT late, and inverting both gives late AND NOT j again, so the input
        // qualifies as inverted.
        truth_table_invert_var(g, h1, late_var);
        truth_table_invert_var(h1, h, j);
        if (h == f)
            candidates.push_back({true, input, margin});
    }
    if (candidates.empty())
        return false;

    FENRO_AMU& amu = *FENRO_AMU::Get();
    int dup_gid = -1;
    // A driver with other loads must keep its wiring, so the exchange then needs a copy in the
    // other half.
    if (m_oterm->get_number_of_fanout() >= 2)
    {
        if (truth_table_support_size(td) > MAX_SPARE_SUPPORT || !FENRO_INCR_ROUTE::is_other_half_free(driver))
            return false;
        dup_gid = amu.get_other_half_gid(driver->get_location_index());
    }
    std::sort(candidates.begin(), candidates.end(), swap_order);

    const FENRO_DELAY_BUDGET_UPDATE callback = [this](const CDB_ATOM_ITERM* iterm, TARVON::DELAY_BUDGET& budget) {
        return swap_budget_callback(iterm, budget);
    };
    FENRO_DELAY_BUDGET_TABLE late_table;
    late_input_budgets(tdb, late, late_table, callback);
    const std::vector<TARVON::DELAY_BUDGET> late_budgets = take(late_table, late);
    const std::vector<CDB_ATOM_ITERM*> late_sharing = fenro_shared_lab_line_iterms(late);
    VCM& vcm = *amu.get_vcm();

    for (const SWAP_CANDIDATE& candidate : candidates)
    {
        CDB_ATOM_ITERM* t_terminal = candidate.terminal;
        const int j = FENRO_AMU::get_lut_index_of_iterm(t_terminal);
        VCM_IMPLEMENT_ARGS args;
        late_input_budgets(tdb, t_terminal, args.budgets, callback);
        const std::vector<TARVON::DELAY_BUDGET> t_budgets = take(args.budgets, t_terminal);
        // Budgets belong to signals, so they cross over: the late terminal gets the candidate's
        // and the candidate's terminal gets those of the late signal. Entries already present are
        // left alone.
        if (args.budgets.find(late) == args.budgets.end())
            args.budgets[late] = t_budgets;
        if (args.budgets.find(t_terminal) == args.budgets.end())
            args.budgets[t_terminal] = late_budgets;
        for (CDB_ATOM_ITERM* shared : late_sharing)
        {
            // For loads sharing the late signal's LAB line, its budgets replace any the
            // candidate's collection stored.
            const auto found = late_table.find(shared);
            if (found != late_table.end())
                args.budgets[shared] = found->second;
        }
        save_timing_state(true);
        CDB_ATOM_NODE* rewritten = driver;
        CDB_ATOM_ITERM* late_terminal = fenro_editable_iterm(late);
        if (dup_gid != -1)
        {
            rewritten = duplicate_driver_for_sink(dup_gid, "Swap late arrival");
            if (rewritten == nullptr)
            {
                restore_checkpoint();
                amu.set_mode(m_saved_amu_mode);
                continue;
            }
            late_terminal = FENRO_DESIGN::Get()->find_matching_iterm(rewritten, late);
        }
        if (fenro_msg_debug_enabled(m_debug_level))
            fenro_msg_debug(m_debug_level,
                            "Swap late arrival %s fn : fn(%d) = %s --> fn(%d) = %s swap = %d margin = %d",
                            candidate.inverted ? "(Inverted)" : "", u, mask_text(driver_mask).c_str(), s,
                            mask_text(sink_mask).c_str(), j, candidate.margin);
        tdb.set_has_vcm_pending_changes(true);
        // Both terminals are freed before either is connected, since each connection's new
        // destination is the terminal the other one just left.
        VCM_CONNECTION late_connection = vcm.disconnect(late_terminal, amu.get_mode() != 0);
        VCM_CONNECTION t_connection = vcm.disconnect(t_terminal, amu.get_mode() != 0);
        late_connection.set_dest(t_terminal);
        t_connection.set_dest(late_terminal);
        vcm.connect(late_connection);
        vcm.connect(t_connection);
        for (CDB_ATOM_ITERM* shared : late_sharing)
            vcm.reroute(shared, false, false);
        for (CDB_ATOM_ITERM* shared : fenro_shared_lab_line_iterms(t_terminal))
            vcm.reroute(shared, false, false);
        if (candidate.inverted)
        {
            // Input j of the sink and input u of the driver each absorb one inversion. A plain
            // candidate skips this and keeps both masks.
            const std::uint64_t new_sink = with_input_inverted(sink_mask, j);
            const std::uint64_t new_driver = with_input_inverted(driver_mask, u);
            amu.set_lutmask(sink, new_sink);
            amu.set_lutmask(rewritten, new_driver);
            if (fenro_msg_debug_enabled(m_debug_level))
                fenro_msg_debug(m_debug_level, "Swap late arrival, inverting LUTS %s, %s", mask_text(new_sink).c_str(),
                                mask_text(new_driver).c_str());
        }
        // The source is read through m_iterm, not m_oterm, so after duplication it is the copy. It
        // must feed just this sink, since any other load would see the rewired driver.
        if (m_iterm->get_source()->get_number_of_fanout() != 1)
            FENRO_INTERNAL_ERROR("iterm()->get_source()->count_flatten_fanouts() == 1");
        if (check_timing_cost(&args, nullptr, nullptr))
            return true;
    }
    return false;
}
