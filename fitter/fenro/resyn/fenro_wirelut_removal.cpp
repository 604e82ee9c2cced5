// Post-route wire-LUT removal: periphery inputs behind a failing wire LUT are repaired by rerouting the wire
// LUT's input with delay budgets or, failing that, by taking the wire LUT out of the path.

#include "fitter/fenro/h/fenro_wirelut_removal.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_entry.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_plan_list.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "fitter/fenro/h/fenro_wirelut_keys.h"
#include "fitter/fenro/h/fenro_wns.h"
#include "host/core/h/gen_profile.h"
#include "host/fitcc/h/sasic.h"
#include "host/misc/h/acf_variables.h"
#include "host/misc/h/hdb_derived_option.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/netlist/h/hdb_instance_name.h"
#include "host/place/h/cut_atom_util.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdc_clock_util.h"
#include "host/vcm/h/vcm.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>

namespace
{

constexpr std::uint64_t WIRELUT_IGNORED_AMM_FLAGS = 12; // the rule checker's bits 2 and 3
// The pointer needs an object that outlives the query, which the namespace-scope constant above
// provides. The chain atom query below differs only in not ignoring these flags.
constexpr FENRO_DONT_TOUCH_QUERY WIRELUT_QUERY{
    .op = 42, .check_kelo = true, .strict_timing = true, .ignored_amm_flags = &WIRELUT_IGNORED_AMM_FLAGS};
constexpr FENRO_DONT_TOUCH_QUERY CHAIN_ATOM_QUERY{.op = 42, .check_kelo = true, .strict_timing = true};
constexpr unsigned BUDGET_TERMINAL_LIMIT = 10;
// Width of the delay window handed to the router when the setup and hold demands exclude each
// other.
constexpr int MIN_BUDGET_WINDOW = 50;

FENRO_TDB_API& wirelut_timing()
{
    return *FENRO_DESIGN::Get()->get_tdb();
}

// The worst hold slack at a timing node, INT_MAX without one.
int node_hold_slack(const TDB_NODE* node)
{
    return node != nullptr ? sta_get_node_worst_hold_slack(node, true) : INT_MAX;
}

// An input without a timing node yields INT_MAX and so counts as meeting hold.
int iterm_hold_slack(const CDB_ATOM_ITERM* iterm)
{
    return node_hold_slack(wirelut_timing().get_tdb_node_from_iterm(iterm));
}

// A project option's int value, or `fallback` when the project does not set it.
int project_option_or(int id, int fallback)
{
    const HDB_INSTANCE_NAME project("");
    const auto option = HDB_DERIVED_OPTION::get_single_option(&project, id, true);
    return option ? option->get_int_value() : fallback;
}

// The family test supplies only the default; the key's own setting takes precedence.
bool wirelut_removal_on()
{
    return FENRO_KEYS::WIRELUT_REMOVAL.read_or(
        fenro_is_kelo_plan_family(static_cast<int>(FENRO_DESIGN::Get()->get_internal_family_enum())) ||
        FENRO_DESIGN::Get()->get_internal_family_enum() == 52);
}

// The local source's atom of an input; null when the input is undriven.
CDB_ATOM_NODE* source_atom(const CDB_ATOM_ITERM* iterm)
{
    const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::LOCAL);
    return source != nullptr ? source->get_my_node() : nullptr;
}

} // namespace

// Each guard is resolved in three steps, later ones winning: the member's initial value, the
// project option, then the debug key.
FENRO_WIRELUT_REMOVAL::FENRO_WIRELUT_REMOVAL(FENRO_STGY* stgy)
    : FENRO_ALGORITHM_BASE(stgy, TDC_INCR_WNS_DOMAIN{}, "fenro_wirelut_removal"),
      m_atom_netlist(FENRO_DESIGN::Get()->get_atom_netlist())
{
    m_debug_level = FENRO_KEYS::PR_WIRELUT_REMOVAL_DEBUG_MSG.read() ? 2 : 3;
    m_setup_guard = project_option_or(ACF_REMOVE_WIRELUT_SETUP_GUARD, m_setup_guard);
    m_hold_guard = project_option_or(ACF_REMOVE_WIRELUT_HOLD_GUARD, m_hold_guard);
    // A separate switch says whether the key's value applies, so a guard of 0 can be forced and
    // told apart from a key left alone.
    if (FENRO_KEYS::SET_REMOVE_WIRELUT_SETUP_GUARD.read())
        m_setup_guard = FENRO_KEYS::REMOVE_WIRELUT_SETUP_GUARD.read();
    if (FENRO_KEYS::SET_REMOVE_WIRELUT_HOLD_GUARD.read())
        m_hold_guard = FENRO_KEYS::REMOVE_WIRELUT_HOLD_GUARD.read();
    if (fenro_msg_debug_enabled(m_debug_level))
    {
        fenro_msg_debug(2, "m_setup_guard : %d", m_setup_guard);
        fenro_msg_debug(2, "m_hold_guard : %d", m_hold_guard);
    }
}

// Turns slacks into a delay window. With routed delays 600 to 900, setup slack -100, hold slack 50
// and guards 20 and 30, the maximum is 900 - 100 - 20 = 780 and the minimum 600 + 30 - 50 = 580.
TARVON::DELAY_BUDGET FENRO_WIRELUT_REMOVAL::budget_for(int setup_slack, int hold_slack, int min_delay, int max_delay,
                                                       int setup_guard, int hold_guard)
{
    // The router reads its own undefined value: routed delays or a slack that are unknown leave the budget
    // free rather than handing the router a huge negative maximum.
    if (max_delay == DELAY_UNDEFINED || min_delay == DELAY_UNDEFINED || setup_slack == DELAY_UNDEFINED)
        return TARVON::DELAY_BUDGET{};
    // Wide arithmetic: a slack of INT_MAX (no timing node) must not wrap.
    std::int64_t max_budget = std::int64_t{max_delay} + setup_slack - setup_guard;
    // A large hold slack would push the minimum below zero, for example INT_MAX without a timing
    // node; a delay cannot be negative, so it stops at 0.
    const std::int64_t min_budget = std::max<std::int64_t>(0, std::int64_t{min_delay} + hold_guard - hold_slack);
    // On conflict hold wins: the minimum stays and the maximum is raised. With setup slack -400 in
    // the example above, 480 falls below 580, so the window becomes 580 to 630.
    if (max_budget < min_budget)
        max_budget = min_budget + MIN_BUDGET_WINDOW;
    const auto narrow = [](std::int64_t v) {
        // Only the upper end needs a cap, since the minimum is at least 0 and the maximum is by
        // now no smaller. A setup slack of INT_MAX plus a routed delay ends here as INT_MAX - 1.
        return static_cast<std::int32_t>(std::min<std::int64_t>(v, INT_MAX - 1));
    };
    return TARVON::DELAY_BUDGET{narrow(min_budget), narrow(max_budget)};
}

// The period the clock would really need is its requirement minus its slack. A requirement of 2000
// with slack -500 needs 2500, so thresholds of 2400 and -300 condemn it. Both tests must hold: a
// slow clock with a small miss, or a fast one with a large miss, is still worth repairing.
bool FENRO_WIRELUT_REMOVAL::clock_beyond_repair(int requirement, int wns, int period_threshold, int wns_threshold)
{
    const std::int64_t tmin = std::int64_t{requirement} - wns;
    return tmin > period_threshold && wns < wns_threshold;
}

bool FENRO_WIRELUT_REMOVAL::is_locked_wirelut(const CDB_ATOM_NODE* atom) const
{
    return FENRO_DESIGN::Get()->is_dont_touch(atom, WIRELUT_QUERY, nullptr, nullptr);
}

// Stricter than is_locked_wirelut, which needs_fix uses: an anchor wire LUT is locked outright
// here. An input can therefore be listed for repair and still be refused by fix_chain.
bool FENRO_WIRELUT_REMOVAL::is_locked_chain_atom(const CDB_ATOM_NODE* atom) const
{
    const bool wirelut = CUT_LCELL_UTIL::atom_is_wire_lut(atom);
    if (wirelut && SASIC::is_anchor(atom))
        return true;
    return FENRO_DESIGN::Get()->is_dont_touch(atom, wirelut ? WIRELUT_QUERY : CHAIN_ATOM_QUERY, nullptr, nullptr);
}

// Tells whether an input is fed by an unlocked wire LUT whose output fails setup or hold. The
// slacks are taken at that output, not at the input, so other loads of the wire LUT count too. A
// slack of exactly 0 passes.
bool FENRO_WIRELUT_REMOVAL::needs_fix(const CDB_ATOM_ITERM* iterm) const
{
    if (iterm == nullptr)
        return false;
    const CDB_ATOM_NODE* wirelut = source_atom(iterm);
    if (wirelut == nullptr || !CUT_LCELL_UTIL::atom_is_wire_lut(wirelut) || is_locked_wirelut(wirelut))
        return false;
    const CDB_ATOM_OTERM* output = iterm->get_source(CDB_TRAVERSE::LOCAL);
    FENRO_TDB_API& tdb = wirelut_timing();
    return node_hold_slack(tdb.get_timing_netlist()->get_tdb_node_from_oterm(output)) < 0 ||
           tdb.get_oterm_wns(output) < 0;
}

// Lists failing inputs one by one, so an atom with two of them appears twice and each gets its own
// repair.
void FENRO_WIRELUT_REMOVAL::collect_periphery_iterms(std::vector<CDB_ATOM_ITERM*>& iterms) const
{
    for (CDB_ATOM_NODE* atom : m_atom_netlist->nodes())
    {
        if (!CUT_ATOM_UTIL::must_be_in_periphery(atom) && !CUT_ATOM_UTIL::is_periphery_ff(atom))
            continue;
        for (CDB_ATOM_ITERM* iterm : atom->iterms())
            if (needs_fix(iterm))
                iterms.push_back(iterm);
    }
}

// Drops inputs that cannot be judged, having no timing node, and inputs latched by a clock too far
// from closing. The list is replaced in place and the order of the remaining inputs is kept.
bool FENRO_WIRELUT_REMOVAL::dom_check(std::vector<CDB_ATOM_ITERM*>& iterms) const
{
    const int period_threshold = FENRO_KEYS::WIRELUT_MAX_DELAY.read();
    const int wns_threshold = FENRO_KEYS::WIRELUT_MAX_WNS.read();
    FENRO_TDB_API& tdb = wirelut_timing();
    const FENRO_WNS_MAP wns_map = tdb.get_wns_map();
    const TDC_CLOCK_UTIL* clocks = tdc_get_clock_util();
    const bool debug = fenro_msg_debug_enabled(m_debug_level);
    // Verdicts are kept by latch clock. Only a true one is final: a false one is judged again for
    // the next domain, since another launch clock can bring a worse slack for the same latch
    // clock.
    std::map<int, bool> beyond_repair;
    std::vector<CDB_ATOM_ITERM*> kept;
    for (CDB_ATOM_ITERM* iterm : iterms)
    {
        const TDB_NODE* node = tdb.get_tdb_node_from_iterm(iterm);
        if (node == nullptr)
            continue;
        std::vector<TDC_INCR_WNS_DOMAIN> domains;
        sta_tdb_node_get_domain_vec(node, domains);
        if (debug)
            fenro_msg_debug(2, "FENRO_WIRELUT_REMOVAL DOM_CHECK: num_dom=%zu %s", domains.size(),
                            FENRO_DESIGN::Get()->get_iterm_name(iterm).c_str());
        bool dropped = false;
        for (const TDC_INCR_WNS_DOMAIN& domain : domains)
        {
            // emplace leaves an existing entry alone, so a clock condemned by an earlier input
            // drops this one without looking up its slack.
            const auto [flag, inserted] = beyond_repair.emplace(domain.latch_clock, false);
            if (!inserted && flag->second)
            {
                dropped = true;
                break;
            }
            // A negative clock index has no period to look up, so such a domain cannot drop the
            // input.
            if (domain.latch_clock < 0)
                continue;
            // A domain the design's map lacks has no slack to judge by: it does not drop the input.
            const auto entry = wns_map.find(domain);
            if (entry == wns_map.end() || clocks == nullptr)
                continue;
            const int requirement = clocks->get_constrained_period(domain.latch_clock);
            const int wns = entry->second.second;
            if (debug)
                fenro_msg_debug(2, "FENRO_WIRELUT_REMOVAL DOM_CHECK: {%d %d} tuser=%d wns=%d tmin=%d",
                                domain.launch_clock, domain.latch_clock, requirement, wns, requirement - wns);
            if (clock_beyond_repair(requirement, wns, period_threshold, wns_threshold))
            {
                flag->second = true;
                dropped = true;
                break;
            }
        }
        if (!dropped)
            kept.push_back(iterm);
    }
    iterms = std::move(kept);
    return true;
}

// Repairs the listed inputs in rounds. Returns true when the step is switched off; otherwise the
// result says whether at least one repair passed, not whether all inputs now meet timing.
bool FENRO_WIRELUT_REMOVAL::Run()
{
    if (!wirelut_removal_on())
        return true;
    const GEN_PROFILE_PROFILING_ON_OFF outer_guard(false);
    const GEN_PROFILER profiler("FENRO", "Post Route Wirelut Removal", 0x7fffffff, "FENRO FENRO_WIRELUT_REMOVAL");
    const GEN_PROFILE_PROFILING_ON_OFF inner_guard(
        FENRO_KEYS::DISABLE_PROFILE_BINS.read_or(fenro_disable_profile_bins_default()));

    FENRO_AMU& amu = *FENRO_AMU::Get();
    FENRO_TDB_API& tdb = wirelut_timing();
    // This option and the flop tracking are global to the run, so the earlier state is kept and
    // put back after the loop.
    const bool saved_disconnect = amu.vcm_disconnect_option();
    amu.set_vcm_disconnect_option(true);
    const int max_iterations = FENRO_KEYS::MAX_REMOVE_WIRELUT_ITERATION.read();
    // fix_chain reads the changed flops to detect new hold violations, so tracking must be on
    // before the first repair. It is switched off afterwards only if it was switched on here.
    const bool started_tracking = !tdb.track_changed_flops();
    if (started_tracking)
        tdb.set_changed_flop_tracking(true, true);

    std::vector<CDB_ATOM_ITERM*> iterms;
    collect_periphery_iterms(iterms);
    dom_check(iterms);
    bool result = false;
    // A round retries only inputs whose repair passed but which still fail, such as one behind
    // several wire LUTs in a row. A failed repair is not tried again. The iteration limit bounds
    // the work even if progress stays small.
    for (int i = 0; i < max_iterations; ++i)
    {
        if (fenro_msg_debug_enabled(m_debug_level))
            fenro_msg_debug(2, "FENRO_WIRELUT_REMOVAL number of iterms to fix: %zu", iterms.size());
        std::vector<CDB_ATOM_ITERM*> next;
        for (std::size_t k = 0; k < iterms.size(); ++k)
        {
            CDB_ATOM_ITERM* iterm = iterms[k];
            const int hold0 = iterm_hold_slack(iterm);
            const int setup0 = tdb.get_iterm_wns(iterm);
            const bool passed = fix_chain(iterm);
            // A failed repair is logged with its starting slacks instead of querying timing again.
            const int hold1 = passed ? iterm_hold_slack(iterm) : hold0;
            const int setup1 = passed ? tdb.get_iterm_wns(iterm) : setup0;
            if (fenro_msg_debug_enabled(m_debug_level))
                fenro_msg_debug(2,
                                "FENRO_WIRELUT_REMOVAL[%d] [%-4d]: %-s hold = %-4d setup = %-4d / hold = %-4d setup = "
                                "%-4d -- %s",
                                i, static_cast<int>(k), passed ? "PASSED" : "FAILED", hold0, setup0, hold1, setup1,
                                FENRO_DESIGN::Get()->get_iterm_name(iterm).c_str());
            result = result || passed;
            if (passed && needs_fix(iterm))
                next.push_back(iterm);
        }
        if (next.empty())
            break;
        iterms = std::move(next);
    }

    if (started_tracking)
        tdb.set_changed_flop_tracking(false, false);
    amu.set_vcm_disconnect_option(saved_disconnect);
    return result;
}

// Tries two repairs in order: reroute the wire LUT's input, then bypass the wire LUT. Each starts
// from its own checkpoint, so a failed attempt is undone before the next or before returning
// false.
bool FENRO_WIRELUT_REMOVAL::fix_chain(CDB_ATOM_ITERM* iterm)
{
    CDB_ATOM_NODE* wirelut = source_atom(iterm);
    if (!CUT_LCELL_UTIL::atom_is_wire_lut(wirelut))
        FENRO_INTERNAL_ERROR("CUT_LCELL_UTIL::atom_is_wire_lut(wirelut)");
    CDB_ATOM_ITERM* wirelut_iterm = CUT_LCELL_UTIL::get_wire_lut_iterm(wirelut);
    if (wirelut_iterm == nullptr)
        FENRO_INTERNAL_ERROR("wirelut_iterm != nullptr");
    CDB_ATOM_OTERM* driver_oterm = wirelut_iterm->get_source(CDB_TRAVERSE::LOCAL);
    // The driver has to exist because the bypass connects it straight to the periphery input. Both
    // it and the wire LUT have to be free, as either repair changes the connection between them.
    if (is_locked_chain_atom(wirelut) || driver_oterm == nullptr || is_locked_chain_atom(driver_oterm->get_my_node()))
        return false;

    FENRO_AMU& amu = *FENRO_AMU::Get();
    FENRO_TDB_API& tdb = wirelut_timing();
    const std::uint64_t checkpoint_a = amu.get_vcm_checkpoint();
    // Success here means the new route was implemented, not that the slack is met; Run measures
    // the input again and may send it round once more.
    if (reroute_wirelut(wirelut_iterm))
    {
        if (fenro_msg_debug_enabled(m_debug_level))
            fenro_msg_debug(2, "FENRO_WIRELUT_REMOVAL fix_chain reroute success ");
        return true;
    }
    // Implementing a reroute can fail halfway, so the netlist is restored first. The second
    // checkpoint then marks the state the bypass returns to, and the two checks below confirm that
    // the original connections are back.
    amu.restore_vcm_checkpoint(checkpoint_a);
    const std::uint64_t checkpoint_b = amu.get_vcm_checkpoint();
    if (source_atom(iterm) != wirelut)
        FENRO_INTERNAL_ERROR("periphery_iterm->get_source(CDB_TRAVERSE::LOCAL)->get_my_node() == wirelut");
    if (wirelut_iterm->get_source(CDB_TRAVERSE::LOCAL) != driver_oterm)
        FENRO_INTERNAL_ERROR("wirelut_iterm->get_source(CDB_TRAVERSE::LOCAL) == driver_oterm");

    // Take the wire LUT out of the path.
    VCM_CONNECTION connection = amu.disconnect_iterm_vcm(iterm);
    // The connection taken off the input is reused with a new source: driver to wire LUT to input
    // becomes driver to input.
    connection.set_source(driver_oterm);
    connection.set_dest(iterm);
    amu.connect_iterm_vcm(connection);
    // This test must follow the disconnect, or the input itself would still count as fanout. A
    // wire LUT with other loads is kept for them.
    const CDB_ATOM_OTERM* wirelut_output = wirelut_iterm->get_my_node()->get_output_term_by_type(DB_OPORT_COMB_OUT);
    if (wirelut_output == nullptr || !wirelut_output->has_fanout())
        amu.delete_atom(wirelut);
    const VCM_RESULT status = amu.implement_vcm_changes(nullptr);
    if (!status.success())
    {
        amu.restore_vcm_checkpoint(checkpoint_b);
        return false;
    }

    // The new driver may be a failing wire LUT in turn: its own input is rerouted.
    if (needs_fix(iterm))
    {
        CDB_ATOM_NODE* next = source_atom(iterm);
        if (CUT_LCELL_UTIL::atom_is_wire_lut(next) && !is_locked_wirelut(next))
        {
            CDB_ATOM_ITERM* next_iterm = CUT_LCELL_UTIL::get_wire_lut_iterm(next);
            if (next_iterm == nullptr)
                FENRO_INTERNAL_ERROR("src_wirelut_iterm != nullptr");
            const CDB_ATOM_NODE* next_source = source_atom(next_iterm);
            if (next_source != nullptr && !is_locked_chain_atom(next_source))
            {
                // This inner checkpoint limits the damage of a failed second reroute: only that
                // reroute is undone and the bypass stays.
                const std::uint64_t checkpoint_c = amu.get_vcm_checkpoint();
                if (!reroute_wirelut(next_iterm))
                    amu.restore_vcm_checkpoint(checkpoint_c);
            }
        }
    }

    // Bypassing shortens the path, which helps setup but can break hold at flops that were fine
    // before. Any negative hold slack among the changed flops rejects the whole repair, including
    // the second reroute made since checkpoint_b.
    const auto& changed = sta_incr_get_changed_flops();
    if (!changed.empty() && tdb.get_worst_hold_slack(&changed, true, 0) < 0)
    {
        if (fenro_msg_debug_enabled(m_debug_level))
            fenro_msg_debug(2, "FENRO_WIRELUT_REMOVAL has hold_violation \n");
        amu.restore_vcm_checkpoint(checkpoint_b);
        return false;
    }
    return true;
}

// Reroutes a wire LUT's input under delay budgets, at most once per wire LUT. The atom is recorded
// before the attempt, so a failed one counts too, and a later call returns false at once. That is
// what moves fix_chain on to the bypass when an input comes back in a later round.
bool FENRO_WIRELUT_REMOVAL::reroute_wirelut(CDB_ATOM_ITERM* iterm)
{
    if (!m_rerouted_wireluts.insert(static_cast<int>(iterm->get_my_node()->get_id())).second)
        return false;
    FENRO_TDB_API& tdb = wirelut_timing();
    VCM_IMPLEMENT_ARGS args;
    // Returns true only when it has filled in a budget; a load that meets both setup and hold is
    // left without one.
    const auto budget_callback = [this, &tdb](const CDB_ATOM_ITERM* load, TARVON::DELAY_BUDGET& budget) {
        const int setup = tdb.get_iterm_wns(load);
        const int hold = iterm_hold_slack(load);
        if (setup >= 0 && hold >= 0)
            return false;
        // get_delay_info may leave these untouched. The undefined values then make budget_for
        // return a free budget instead of one computed from garbage.
        int min_delay = DELAY_UNDEFINED;
        int max_delay = DELAY_UNDEFINED;
        get_delay_info(load, min_delay, max_delay);
        budget = budget_for(setup, hold, min_delay, max_delay, m_setup_guard, m_hold_guard);
        if (fenro_msg_debug_enabled(m_debug_level))
            fenro_msg_debug(2, "FENRO_WIRELUT_REMOVAL set min_delay %d max_delay %d \n", budget.minDB, budget.maxDB);
        return true;
    };
    // Budgets must be in args before the changes are implemented, since they steer the new route.
    // Without them the reroute is not even requested.
    if (!tdb.set_delay_budgets(iterm, BUDGET_TERMINAL_LIMIT, args.budgets, budget_callback, true, true))
    {
        if (fenro_msg_debug_enabled(m_debug_level))
            fenro_msg_debug(2, "FENRO_WIRELUT_REMOVAL cannot set budget! \n");
        return false;
    }
    FENRO_AMU& amu = *FENRO_AMU::Get();
    amu.get_vcm()->reroute(iterm, false, false);
    // The reroute was requested from the VCM directly, so the pending change has to be flagged by
    // hand before it is implemented. PostRun raises an error if such a flag is still set.
    tdb.set_has_vcm_pending_changes(true);
    return amu.implement_vcm_changes(&args).success();
}

// Writes the outputs only when there is exactly one sink with exactly one delay entry; otherwise
// the route is ambiguous and the caller's values stay. Callers must therefore initialise both.
void FENRO_WIRELUT_REMOVAL::get_delay_info(const CDB_ATOM_ITERM* iterm, int& min_delay, int& max_delay) const
{
    VCM_DELAY_TABLE table;
    FENRO_AMU::Get()->get_vcm()->get_current_delays_for_connection(iterm, table, nullptr);
    if (table.size() != 1)
        return;
    const auto& [sink, delays] = *table.begin();
    const bool debug = fenro_msg_debug_enabled(m_debug_level);
    if (debug)
        fenro_msg_debug(2, "FENRO_WIRELUT_REMOVAL get_delay_info item:%s/%s[%d]",
                        sink->get_my_node()->get_string_hpath().c_str(), sink->get_wysiwyg_port_name().c_str(),
                        sink->get_port_index());
    if (delays.size() != 1)
        return;
    min_delay = delays.front().minDB;
    max_delay = delays.front().maxDB;
    if (debug)
        fenro_msg_debug(2, "FENRO_WIRELUT_REMOVAL delay (%d, %d)", min_delay, max_delay);
}

// No change may still be pending here, because dropping the checkpoints ends the chance to roll
// back. The base class finishes last, on a settled netlist.
bool FENRO_WIRELUT_REMOVAL::PostRun()
{
    if (wirelut_timing().has_vcm_pending_changes())
        FENRO_INTERNAL_ERROR("!m_tdb_api->has_vcm_pending_changes()");
    if (FENRO_AMU::Get()->get_vcm() != nullptr)
        FENRO_AMU::Get()->clear_vcm_checkpoint_data();
    return FENRO_ALGORITHM_BASE::PostRun();
}
