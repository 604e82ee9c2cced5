// Rerouting with delay budgets: post-route solutions name the terminals whose routing they disturbed; the
// terminals of their reroute forests that fail timing are rerouted at the next implement, each within a
// budget per hop derived from its slack.

#include "fitter/fenro/h/fenro_amu.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_reroute_forest.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_constants.h"
#include "host/vcm/h/vcm_util.h"
#include "kcore/h/ktl_dense_hash_set.h"

#include <algorithm>
#include <climits>

namespace
{
// Terminals in slots ordered by their logical ports, so that budgets and reroutes follow the netlist.
using REROUTE_ITERM_SET =
    KTL::DENSE_HASH_SET<CDB_ATOM_ITERM*, KTL_PTR_HASHED_BY_OPS<CDB_ATOM_ITERM, fenro_iterm_port_slot_hash>>;

// Taken off the maximum on top of the setup deficit.
constexpr int SETUP_RESERVE = 75;
// When setup fails, the minimum is kept at least this far below the new maximum.
constexpr int MIN_BELOW_MAX = 125;
// Setup slack up to this value gets the smaller hold margins.
constexpr int SLACK_BAND = 150;
constexpr int SHARED_WINDOW_MIN = 30;

// Budget sums are formed in 64 bits and clamped here, so INT_MAX plus 75 stays INT_MAX instead of
// overflowing.
int saturate(long long value)
{
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// A terminal without a timing node gets the maximum delay as its slack instead of counting as a
// hold failure.
int worst_hold_slack(const FENRO_TDB_API& facade, const CDB_ATOM_ITERM* iterm)
{
    const TDB_NODE* node = facade.get_tdb_node_from_iterm(iterm);
    return node != nullptr ? sta_get_node_worst_hold_slack(node, false) : CDB_MAX_TSM_DELAY;
}

// Setup slack below the threshold, or hold slack below zero.
bool fails_timing(const FENRO_TDB_API& facade, int threshold, const CDB_ATOM_ITERM* iterm)
{
    return facade.get_iterm_wns(iterm) < threshold || worst_hold_slack(facade, iterm) < 0;
}

// The node's subtree into the set, children before their parent, left to right.
void insert_subtree(const FENRO_REROUTE_FOREST& forest, int node, REROUTE_ITERM_SET& set)
{
    for (int child = forest[node].first_child; child != KGL::INVALID_ID; child = forest[child].next_sibling)
        insert_subtree(forest, child, set);
    set.insert(forest[node].payload);
}

// A later terminal of a shared routing port narrows the representative's window to the overlap of both,
// or takes the representative's budgets when that overlap is under 30 ps.
void reconcile_with_representative(std::vector<TARVON::DELAY_BUDGET>& own,
                                   std::vector<TARVON::DELAY_BUDGET>& representative)
{
    // Hops are paired by position; those past the shorter list keep their budgets.
    const std::size_t hops = std::min(own.size(), representative.size());
    for (std::size_t i = 0; i < hops; ++i)
    {
        TARVON::DELAY_BUDGET& t = own[i];
        TARVON::DELAY_BUDGET& r = representative[i];
        const int lo = std::max(t.minDB, r.minDB);
        const int hi = std::min(t.maxDB, r.maxDB);
        // With a representative of 150 to 300, an own window of 100 to 200 narrows the
        // representative to 150 to 200. An own window of 100 to 170 leaves an overlap of only 20,
        // so the terminal takes 150 to 300 instead. The 64-bit sum keeps the test valid near
        // INT_MAX.
        if (static_cast<long long>(hi) < static_cast<long long>(lo) + SHARED_WINDOW_MIN)
            t = r;
        else
        {
            r.minDB = lo;
            r.maxDB = hi;
        }
    }
}
} // namespace

// Adjusts one budget from the terminal's setup slack above the threshold and its hold slack. The
// shortfall lives outside the object, so setup deficits met in one call can raise the budgets of
// later calls that have slack to spare. Returns false, with the budget untouched, when setup and
// hold both fail, since they pull in opposite directions.
bool FENRO_REROUTE_BUDGET_UPDATE::operator()(const CDB_ATOM_ITERM* iterm, TARVON::DELAY_BUDGET& budget) const
{
    int& shortfall = *m_shortfall;
    const int setup = saturate(static_cast<long long>(m_facade->get_iterm_wns(iterm)) - m_threshold);
    const int hold = worst_hold_slack(*m_facade, iterm);
    if (setup < 0 && hold < 0)
        return false;
    const long long old_min = budget.minDB;
    const long long old_max = budget.maxDB;
    const int hold_margin = setup <= SLACK_BAND ? 25 : 50;
    if (setup < 0)
    {
        // For a budget of 400 to 1000 with setup -100 and hold 20, the maximum becomes 825, the
        // minimum is the smaller of 380 and 700, and the shortfall grows by 100.
        budget.maxDB = saturate(old_max + setup - SETUP_RESERVE);
        budget.minDB = saturate(std::min(old_min - hold, static_cast<long long>(budget.maxDB) - MIN_BELOW_MAX));
        shortfall = saturate(static_cast<long long>(shortfall) - setup);
    }
    else if (shortfall == 0)
    {
        if (hold < 0)
        {
            // With setup 100 and hold -40, a budget of 200 to 500 becomes 265 to 615: both ends
            // rise by the hold deficit plus a margin.
            budget.maxDB = saturate(old_max + (setup <= SLACK_BAND ? 75 : 100) - hold);
            budget.minDB = saturate(old_min + hold_margin - hold);
        }
        else
        {
            if (setup > 300)
                budget.maxDB = saturate(old_max + 75);
            // Ample hold slack relaxes the minimum. Hold 260 against an old minimum of 200 drops
            // it to 0; against 240 it goes down by 50 to 190.
            if (old_min + 50 < hold)
                budget.minDB = 0;
            else if (hold > 300)
                budget.minDB = saturate(old_min - 100);
            else if (hold > 200)
                budget.minDB = saturate(old_min - 50);
        }
    }
    else if (hold < 0)
    {
        long long lift = static_cast<long long>(hold_margin) - hold;
        // The lift that repairs hold is enlarged to cover the shortfall if setup has room. With
        // setup 200, hold -10 and shortfall 100, the lift goes from 60 to 100 and the shortfall
        // ends at 0.
        if (lift < shortfall && lift + 75 < setup)
            lift = std::min<long long>(setup - 75, shortfall);
        budget.minDB = saturate(old_min + lift);
        budget.maxDB = saturate(old_max + 50 + lift);
        shortfall = static_cast<int>(std::max<long long>(shortfall - lift, 0));
    }
    else if (setup > 75)
    {
        // Spends spare setup on the shortfall but keeps 50 back: setup 90 with shortfall 100 lifts
        // both ends by 40 and leaves 60 for later calls. At a setup of 75 or less the budget stays
        // as it is.
        const int lift = std::min(shortfall, setup - 50);
        budget.minDB = saturate(old_min + lift);
        budget.maxDB = saturate(old_max + lift);
        shortfall -= lift;
    }
    fenro_debug_printf("FENRO_AMU: Delay Budget : setup=%d (%d->%d) hold=%d (%d->%d)", setup, static_cast<int>(old_max),
                       budget.maxDB, hold, static_cast<int>(old_min), budget.minDB);
    return true;
}

// Merges the reroute forests, selects the failing terminals, fills their budgets and then requests
// the reroutes. Needs connection manager mode and a budget table. On false no reroute has been
// requested, though the table may already hold some budgets.
bool FENRO_AMU::set_incr_reroute_with_dbs(int slack_threshold, const std::vector<CDB_ATOM_ITERM*>& iterms,
                                          unsigned max_terms, FENRO_DELAY_BUDGET_TABLE* budgets)
{
    FENRO_ASSERT(m_in_vcm_mode && budgets != nullptr);
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    FENRO_TDB_API& facade = *m_tdb_api;

    FENRO_REROUTE_FOREST merged;
    for (CDB_ATOM_ITERM* iterm : iterms)
    {
        FENRO_REROUTE_FOREST forest = VCM_UTIL::get_iterm_forest_for_reroute(iterm);
        sort_reroute_forest(forest, true);
        merge_reroute_forest(merged, forest);
    }

    // A failing terminal takes its whole subtree along.
    REROUTE_ITERM_SET selected;
    for (int node = merged.first_root(); node != KGL::INVALID_ID;)
    {
        if (fails_timing(facade, slack_threshold, merged[node].payload))
        {
            insert_subtree(merged, node, selected);
            // The subtree is already selected, so the walk jumps past it. Below a passing terminal
            // it continues into the children, which may fail on their own.
            node = merged.preorder_next_after_subtree(node);
        }
        else
            node = merged.preorder_next(node);
    }
    // Exactly max_terms terminals are still accepted.
    if (selected.size() == 0 || selected.size() > max_terms)
        return false;

    // Terminals sharing a routing port with a selected one are rerouted too, beyond the count.
    const CDB_CHIP_DB_ENTRY* entry = design.get_chip_db_entry();
    // Without routing data no terminal counts as sharing a port, and the selection stays as it is.
    const CDB_RE_ROUTING* routing = entry != nullptr ? entry->get_routing() : nullptr;
    const auto sharing_port = [&](const CDB_ATOM_ITERM* iterm) {
        return routing != nullptr ? VCM_UTIL::get_shared_tlp_iterms(iterm, *routing, design.get_route_info())
                                  : std::vector<CDB_ATOM_ITERM*>{};
    };
    // Iterating over a copy lets the loop below insert into the set. Sharers added there are not
    // searched for sharers of their own.
    std::vector<CDB_ATOM_ITERM*> counted;
    for (CDB_ATOM_ITERM* iterm : selected)
        counted.push_back(iterm);
    for (const CDB_ATOM_ITERM* iterm : counted)
        for (CDB_ATOM_ITERM* shared : sharing_port(iterm))
            selected.insert(shared);

    // The first terminal of a shared port met represents it; later ones agree with its budgets.
    KTL::DENSE_HASH<const CDB_ATOM_ITERM*, const CDB_ATOM_ITERM*> representatives;
    for (CDB_ATOM_ITERM* iterm : selected)
    {
        // Starts at zero for each terminal, so no deficit carries over from one terminal's budgets
        // to the next.
        int shortfall = 0;
        if (!facade.set_delay_budgets(iterm, max_terms, *budgets,
                                      FENRO_REROUTE_BUDGET_UPDATE(&facade, slack_threshold, &shortfall), false, true))
            return false;
        if (const auto it = representatives.find(iterm); it != representatives.end())
        {
            const auto own = budgets->find(iterm);
            const auto representative = budgets->find(it->second);
            // Either terminal may have no entry in the table, and then there is nothing to
            // reconcile.
            if (own != budgets->end() && representative != budgets->end())
                reconcile_with_representative(own->second, representative->second);
        }
        else
            for (const CDB_ATOM_ITERM* shared : sharing_port(iterm))
                representatives.insert(shared, iterm);
    }

    // A separate loop, so that a budget failure above returns before the manager is given a
    // reroute.
    for (CDB_ATOM_ITERM* iterm : selected)
    {
        m_vcm->reroute(iterm, false, false);
        mark_vcm_pending();
    }
    return true;
}
