// Delay budgets of rerouted connections: one {min, max} per hop from the driver to the sink (a hop ends at
// each unplaced pipeline register on the way), adjusted per hop terminal by timing margin and hold slack,
// and made consistent across terminals that share a top-level routing port.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/fitcc/h/kpr_wireluts.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/vcm/h/vcm.h"
#include "host/vcm/h/vcm_util.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace
{
// Marks a margin or slack that is not available. It lies near the bottom of the int range and
// would win any plain minimum, so worst_of and the shifting code test for it explicitly.
constexpr int NO_VALUE = INT_MIN + 1;
constexpr int WIDENING_WITHOUT_VALUE = 125;
// Margins from 50 to 100 inclusive leave a budget unchanged; only values outside that band move
// it.
constexpr int MARGIN_LOW = 50;
constexpr int MARGIN_HIGH = 100;
constexpr int HOLD_ALLOWANCE = 150;
constexpr int ALM_ROTATION_MARGIN_RESERVE = 30;

// The smaller of two values where NO_VALUE never replaces a real value.
int worst_of(int current, int candidate)
{
    // Two missing values give a missing result, because this test returns the current one, which
    // is then NO_VALUE as well.
    if (candidate == NO_VALUE)
        return current;
    if (current == NO_VALUE)
        return candidate;
    return std::min(current, candidate);
}

// Adds to a bound, saturating: an unconstrained terminal's margin is the largest int.
void shift(std::int32_t& bound, long long delta)
{
    // The sum is formed in long long and clamped before narrowing. A bound of 200 shifted by
    // INT_MAX - 100 ends at INT_MAX instead of wrapping to a negative number.
    bound = static_cast<std::int32_t>(std::clamp<long long>(bound + delta, INT_MIN, INT_MAX));
}

// Shift of a hop budget by the worst margin and hold slack at its terminal (outside ALM rotation).
void shift_by_margin_and_hold(TARVON::DELAY_BUDGET& budget, int margin, int hold)
{
    // With no timing to judge by, the budget is opened equally on both sides: {300, 500} becomes
    // {175, 625}.
    if (margin == NO_VALUE || hold == NO_VALUE)
    {
        shift(budget.minDB, -WIDENING_WITHOUT_VALUE);
        shift(budget.maxDB, WIDENING_WITHOUT_VALUE);
        return;
    }
    // A tight margin slides the whole budget down by the shortfall, so margin 20 turns {300, 500}
    // into {270, 470}. A generous one raises only the maximum, so margin 160 gives {300, 560}.
    if (margin < MARGIN_LOW)
    {
        shift(budget.minDB, static_cast<long long>(margin) - MARGIN_LOW);
        shift(budget.maxDB, static_cast<long long>(margin) - MARGIN_LOW);
    }
    else if (margin > MARGIN_HIGH)
        shift(budget.maxDB, static_cast<long long>(margin) - MARGIN_HIGH);
    // Applied on top of the margin step, so both can lower the minimum. With margin 20 and hold
    // slack 250, a minimum of 300 drops by 30 and then by 100, to 170.
    if (hold > HOLD_ALLOWANCE)
        shift(budget.minDB, HOLD_ALLOWANCE - static_cast<long long>(hold));
}

// Gives null when there is no design or no chip database entry, and the callers take that as
// having no routing to work with.
const CDB_RE_ROUTING* design_routing()
{
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    const CDB_CHIP_DB_ENTRY* entry = design != nullptr ? design->get_chip_db_entry() : nullptr;
    return entry != nullptr ? entry->get_routing() : nullptr;
}

std::vector<CDB_ATOM_ITERM*> shared_tlp_iterms(const CDB_ATOM_ITERM* iterm)
{
    const CDB_RE_ROUTING* routing = design_routing();
    if (routing == nullptr)
        return {};
    // The design can be used here without a test of its own, because a non-null routing was
    // obtained through it.
    return VCM_UTIL::get_shared_tlp_iterms(iterm, *routing, FENRO_DESIGN::Get()->get_route_info());
}

const CDB_ATOM_OTERM* driver_of(const CDB_ATOM_ITERM* iterm)
{
    const CDB_ATOM_OTERM* driver = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    if (driver == nullptr)
        FENRO_INTERNAL_ERROR("b_oterm");
    return driver;
}
} // namespace

// Walks backwards from the sink, recording one hop for each unplaced pipeline register passed. For
// driver -> P1 -> P2 -> sink it collects P2's data input, then P1's, reverses them and appends the
// sink, so the stored order is P1, P2, sink. The last element therefore belongs to the sink, which
// the TLP alignment relies on.
void FENRO_TDB_API::build_hop_budgets_from_timing(CDB_ATOM_ITERM* sink, FENRO_DELAY_BUDGET_TABLE& table) const
{
    std::vector<TARVON::DELAY_BUDGET> hops;
    const CDB_ATOM_NODE* atom = driver_of(sink)->get_my_node();
    // A negative location index means the register is not placed. A placed register ends the walk
    // and acts as the driver of the first hop.
    while (CUT_ATOM_UTIL::is_kelo_marked_reg(atom) && atom->get_location_index() < 0)
    {
        const CDB_ATOM_ITERM* data = atom->get_input_term_by_type(DB_IPORT_DATA_IN);
        hops.push_back({get_iterm_ic_min_delay(data), get_iterm_ic_max_delay(data)});
        if (data == nullptr)
            FENRO_INTERNAL_ERROR("b_oterm");
        atom = driver_of(data)->get_my_node();
    }
    std::reverse(hops.begin(), hops.end());
    hops.push_back({get_iterm_ic_min_delay(sink), get_iterm_ic_max_delay(sink)});
    table[sink] = std::move(hops);
}

// Decides whether a hop terminal may receive a budget. It needs a timing node, must not be global,
// and must lie outside the clock network on a modifiable atom without a don't-touch mark. One
// refused hop makes set_delay_budgets give up on the whole request.
bool FENRO_TDB_API::can_budget_hop(const CDB_ATOM_ITERM* iterm) const
{
    const TDB_NODE* node = get_tdb_node_from_iterm(iterm);
    const CDB_ATOM_NODE* atom = iterm->get_my_node();
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    if (node == nullptr || iterm->is_global() || !design->is_atom_modifiable(atom, false, false, false) ||
        is_timing_dont_touch(atom) || sta_is_node_in_clock_network(node))
        return false;
    // An atom reported as a PR input wirelut is accepted only while the atom netlist itself is
    // modifiable.
    return !(KPR::WIRELUTS::is_pr_input_wirelut(atom) && !m_atom_netlist->is_modifiable());
}

// Fills the table with adjusted hop budgets for the real sinks behind the terminal, starting from
// either the current VCM delays or the timing netlist. Returns true only if the update callback
// reported at least one change. A false return can come midway, after the table was cleared or
// partly filled, so callers should not read it as an untouched table.
bool FENRO_TDB_API::set_delay_budgets(CDB_ATOM_ITERM* iterm, unsigned limit, FENRO_DELAY_BUDGET_TABLE& budgets,
                                      FENRO_DELAY_BUDGET_UPDATE update, bool clear_first, bool use_current_delays)
{
    const CDB_RE_ROUTING* routing = design_routing();
    if (routing == nullptr || routing->get_valid_sink_re(iterm) == -1)
        return false;
    std::vector<CDB_ATOM_ITERM*> sinks;
    if (!FENRO_DESIGN::Get()->collect_real_sinks(iterm, sinks, limit))
        return false;
    if (clear_first)
        budgets.clear();

    // Remembers the budget of each hop terminal for this call. When two sinks share a pipeline
    // register, the callback runs once for its data input, starting from the first sink's delays,
    // and both sinks receive the same result. Without it a shared hop would be shifted once per
    // sink.
    std::map<const CDB_ATOM_ITERM*, TARVON::DELAY_BUDGET> settled;
    std::vector<CDB_ATOM_ITERM*> changed_sinks;
    int changes = 0;
    for (CDB_ATOM_ITERM* sink : sinks)
    {
        FENRO_DELAY_BUDGET_TABLE local;
        if (use_current_delays)
        {
            const FENRO_AMU* amu = FENRO_AMU::Get();
            if (amu == nullptr || amu->get_vcm() == nullptr)
                return false;
            amu->get_vcm()->get_current_delays_for_connection(sink, local, nullptr);
        }
        else
            build_hop_budgets_from_timing(sink, local);
        if (local.size() > 1)
            FENRO_INTERNAL_ERROR("delay_budgets.size() == 1");
        if (local.empty() || local.begin()->second.empty())
            return false;
        const std::vector<TARVON::DELAY_BUDGET>& hops = local.begin()->second;
        std::vector<TARVON::DELAY_BUDGET>& sink_budgets = budgets[sink];
        sink_budgets.resize(hops.size());

        const CDB_ATOM_ITERM* hop_iterm = sink;
        // Runs from the last hop to the first, so three hops are visited as 2, 1, 0 while the
        // terminal moves back towards the driver.
        for (std::size_t hop = hops.size(); hop-- > 0;)
        {
            // The terminal becomes null once the driver is not a pipeline register. That is fine
            // after hop 0, but earlier it means the delays list more hops than the netlist has
            // registers.
            if (hop_iterm == nullptr)
                FENRO_INTERNAL_ERROR("dst_iterm");
            if (!can_budget_hop(hop_iterm))
                return false;
            auto [it, inserted] = settled.emplace(hop_iterm, hops[hop]);
            if (inserted && update(hop_iterm, it->second))
            {
                ++changes;
                // Only a change on the sink's own hop is noted, because the TLP alignment compares
                // last hops and ignores the earlier ones.
                if (hop_iterm == sink)
                    changed_sinks.push_back(sink);
            }
            sink_budgets[hop] = it->second;
            const CDB_ATOM_OTERM* driver = hop_iterm->get_source(CDB_TRAVERSE::FLATTEN);
            const CDB_ATOM_NODE* driving_atom = driver != nullptr ? driver->get_my_node() : nullptr;
            hop_iterm = driving_atom != nullptr && FENRO_DESIGN::Get()->is_kelo_reg(driving_atom)
                            ? driving_atom->get_input_term_by_type(DB_IPORT_DATA_IN)
                            : nullptr;
        }
    }
    make_tlp_budgets_consistent(changed_sinks, budgets);
    return changes > 0;
}

// Gives the terminals that share a routing port one common last-hop budget: the largest minimum
// and the largest maximum in the group. {100, 300} and {150, 250} both become {150, 300}.
// Terminals without a budget are skipped in both passes and do not gain an entry.
void FENRO_TDB_API::make_tlp_budgets_consistent(const std::vector<CDB_ATOM_ITERM*>& changed_sinks,
                                                FENRO_DELAY_BUDGET_TABLE& budgets) const
{
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    for (CDB_ATOM_ITERM* sink : changed_sinks)
    {
        const std::vector<CDB_ATOM_ITERM*> sharing = shared_tlp_iterms(sink);
        if (sharing.empty())
            continue;
        const auto own = budgets.find(sink);
        if (own == budgets.end())
            FENRO_INTERNAL_ERROR("it != new_delay_budgets->end()");
        int lo = own->second.back().minDB;
        int hi = own->second.back().maxDB;
        for (CDB_ATOM_ITERM* other : sharing)
        {
            const auto it = budgets.find(other);
            if (it == budgets.end() || it->second.empty())
                continue;
            lo = std::max(lo, it->second.back().minDB);
            hi = std::max(hi, it->second.back().maxDB);
        }
        // The largest minimum can exceed the largest maximum only if some budget was already
        // inverted. A lone {400, 350} becomes {400, 400} here, so the written range is never
        // upside down.
        hi = std::max(lo, hi);
        std::vector<CDB_ATOM_ITERM*> terminals = sharing;
        terminals.push_back(sink);
        for (CDB_ATOM_ITERM* terminal : terminals)
        {
            const auto it = budgets.find(terminal);
            if (it == budgets.end() || it->second.empty())
                continue;
            TARVON::DELAY_BUDGET& last = it->second.back();
            if (last.minDB == lo && last.maxDB == hi)
                continue;
            fenro_debug_printf("FIX inconsistent delay budget on TLP {%d, %d}-> {%d, %d} -- %s", last.minDB, last.maxDB,
                               lo, hi, design->get_iterm_name(terminal).c_str());
            last = {lo, hi};
        }
    }
}

// Shifts one hop budget by the worst margin and hold slack found over the terminal and those
// sharing its routing port. Judging the group together keeps a relaxed terminal from loosening a
// budget that a critical neighbour depends on.
bool FENRO_TDB_API::FENRO_CHANGE_DB_UPDATE::operator()(const CDB_ATOM_ITERM* iterm, TARVON::DELAY_BUDGET& budget) const
{
    std::vector<CDB_ATOM_ITERM*> terminals = shared_tlp_iterms(iterm);
    int margin = CDB_MAX_TSM_DELAY;
    int hold = CDB_MAX_TSM_DELAY;
    bool first = true;
    auto consider = [&](const CDB_ATOM_ITERM* terminal) {
        const TDB_NODE* node = m_facade->get_tdb_node_from_iterm(terminal);
        const int node_margin =
            node != nullptr ? m_facade->get_node_min_margin(node, *m_wns_map, false) : CDB_MAX_TSM_DELAY;
        const int node_hold = node != nullptr ? sta_get_node_worst_hold_slack(node, false) : CDB_MAX_TSM_DELAY;
        // The first terminal replaces the starting value instead of being merged with it. Merging
        // would let the large starting value hide a NO_VALUE, and a group without any timing would
        // look unconstrained.
        margin = first ? node_margin : worst_of(margin, node_margin);
        hold = first ? node_hold : worst_of(hold, node_hold);
        first = false;
    };
    for (const CDB_ATOM_ITERM* terminal : terminals)
        consider(terminal);
    // The terminal itself is considered last; if the shared list already contains it, the repeat
    // does not alter a minimum.
    consider(iterm);

    // In rotation mode, {300, 500} with margin 80 and hold slack 40 becomes {260, 550}. A negative
    // hold slack leaves the minimum alone.
    if (m_facade->alm_rotation_mode() && margin != NO_VALUE && hold != NO_VALUE)
    {
        if (hold >= 0)
            shift(budget.minDB, -static_cast<long long>(hold));
        shift(budget.maxDB, static_cast<long long>(margin) - ALM_ROTATION_MARGIN_RESERVE);
        // A poor margin can push the maximum below the minimum: {300, 500} with margin -300 and
        // negative hold slack gives a maximum of 170, which is lifted back to 300.
        budget.maxDB = std::max(budget.maxDB, budget.minDB);
    }
    else
        shift_by_margin_and_hold(budget, margin, hold);
    // Reports a change even if the shifts were zero, so set_delay_budgets counts each newly
    // settled hop.
    return true;
}

// Adjusts the current VCM delays of one connection hop by hop. Unlike the update above, it looks
// at each terminal alone and ignores others on the same routing port. Without a VCM the lookup
// creates an empty entry, the loop does not run and an empty list is returned.
std::vector<TARVON::DELAY_BUDGET> FENRO_INCR_ROUTE_BUDGET_ADJUST::operator()(CDB_ATOM_ITERM* iterm) const
{
    FENRO_DELAY_BUDGET_TABLE table;
    const FENRO_AMU* amu = FENRO_AMU::Get();
    if (amu != nullptr && amu->get_vcm() != nullptr)
        amu->get_vcm()->get_current_delays_for_connection(iterm, table, nullptr);
    std::vector<TARVON::DELAY_BUDGET>& hops = table[iterm];
    // The last hop ends at the terminal; each earlier one at the data input of the pipeline register
    // driving the later hop.
    const CDB_ATOM_ITERM* hop_iterm = iterm;
    for (std::size_t hop = hops.size(); hop-- > 0;)
    {
        const TDB_NODE* node = hop_iterm != nullptr ? m_facade->get_tdb_node_from_iterm(hop_iterm) : nullptr;
        // A hop without a timing node gets the maximum delay as both margin and hold slack, so it
        // is treated as unconstrained and its budget widens.
        const int margin = node != nullptr ? m_facade->get_node_min_margin(node, *m_wns_map, false) : CDB_MAX_TSM_DELAY;
        const int hold = node != nullptr ? sta_get_node_worst_hold_slack(node, false) : CDB_MAX_TSM_DELAY;
        shift_by_margin_and_hold(hops[hop], margin, hold);
        const CDB_ATOM_OTERM* driver = hop_iterm != nullptr ? hop_iterm->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        hop_iterm = driver != nullptr ? driver->get_my_node()->get_input_term_by_type(DB_IPORT_DATA_IN) : nullptr;
    }
    return hops;
}
