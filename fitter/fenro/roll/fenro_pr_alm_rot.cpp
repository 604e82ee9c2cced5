// The post-route ALM rotation solution: its settings, the router's rip-up callback, the one rotation
// attempt of implement and the choice of the full-ALM swap to apply.

#include "fitter/fenro/h/fenro_pr_alm_rot.h"

#include "fitter/fenro/h/fenro_alm_rot_keys.h"
#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_lab_slots.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_place.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/place/h/dbcm_bundle.h"
#include "host/place/h/place_db.h"
#include "host/vcm/h/vcm.h"

// Shared by all solution objects, so the early exit in implement counts attempts across atoms and
// not per object.
int FENRO_PR_ALM_ROT_SOLN::since_last_accepted_itr = 0;
// Numbers the attempts in the debug output; it advances only when implement runs to its end.
int FENRO_PR_ALM_ROT_SOLN::s_swap_id = 0;

namespace
{
constexpr int DEFAULT_EARLY_EXIT_LIMIT = 10000;
constexpr DEV_FAMILY_ENUM EARLY_EXIT_FAMILY = 67;
// The callback gives this same criticality to each terminal, whatever its slack.
constexpr float RIPUP_CRITICALITY = 0.6f;
constexpr unsigned RIPUP_BUDGET_LIMIT = 1000000;

// The alternative budget rule of the rotation, on for the scope.
class ALM_ROTATION_BUDGET_RULE
{
public:
    // The destructor switches the mode off and does not restore an earlier value, so two of these
    // scopes must not be nested.
    ALM_ROTATION_BUDGET_RULE() { FENRO_DESIGN::Get()->get_tdb()->set_alm_rotation_mode(true); }
    ~ALM_ROTATION_BUDGET_RULE() { FENRO_DESIGN::Get()->get_tdb()->set_alm_rotation_mode(false); }
    // A copy would switch the mode off when it ended, while the first object was still in scope.
    ALM_ROTATION_BUDGET_RULE(const ALM_ROTATION_BUDGET_RULE&) = delete;
    ALM_ROTATION_BUDGET_RULE& operator=(const ALM_ROTATION_BUDGET_RULE&) = delete;
};

// The router hands terminals read-only; the budget computation takes them from their atom.
CDB_ATOM_ITERM* editable_iterm(const CDB_ATOM_ITERM* iterm)
{
    // Searching the atom's own list for the same pointer gives a writable terminal without casting
    // const away.
    for (CDB_ATOM_ITERM* own : iterm->get_my_node()->iterms())
        if (own == iterm)
            return own;
    FENRO_INTERNAL_ERROR("iterm of its node");
}

// The atoms of the LAB holding `gid`, one slot per LAB sublocation, for the debug picture.
void show_lab_of_gid(int gid)
{
    const DYGR_PLACE_INFO* place = FENRO_DESIGN::Get()->get_place_info();
    const DYGR_PLACE_BLOCK* own = place != nullptr ? place->get_place_block(gid) : nullptr;
    const VCM* vcm = FENRO_AMU::Get()->get_vcm();
    if (own == nullptr || vcm == nullptr)
        return;
    const std::map<int, LAB::LAB_SUBLOCATION_INFO>& table = vcm->get_lab_sublocation_info();
    // The size is the largest sublocation plus one: a last key of 59 gives 60 slots. Slots without
    // an atom stay null.
    std::vector<CDB_ATOM_NODE*> slots(table.empty() ? 0 : static_cast<std::size_t>(table.rbegin()->first) + 1);
    // The cast to an unsigned type makes a negative z very large, so the one bound check rejects
    // it as well. If two atoms share a z, the later one is shown.
    for (CDB_ATOM_NODE* atom : PLACE_DB::get()->get_atoms_at(own->get_x(), own->get_y(), PLACE_DB_ALL_ATOMS))
        if (const DYGR_PLACE_BLOCK* block = place->get_place_block(atom->get_location_index());
            block != nullptr && static_cast<std::size_t>(block->get_z()) < slots.size())
            slots[static_cast<std::size_t>(block->get_z())] = atom;
    fenro_show_lab_slots(slots);
}
} // namespace

// These settings are read once, when the object is built. The attempt and early exit limits used
// by implement are read there on each call instead.
FENRO_PR_ALM_ROT_SOLN::FENRO_PR_ALM_ROT_SOLN(const FENRO_WNS_MAP* wns_map, FENRO_CHECK_MOVE_CACHE* check_move_cache,
                                             int msg_level)
    : m_fanout_limit(FENRO_KEYS::ALM_ROT_FANOUT_LIMIT.read()), m_attempts(FENRO_KEYS::ALM_ROT_ATTEMPTS.read()),
      m_allow_kelo_on_input(FENRO_KEYS::ALM_ROT_ALLOW_KELO_ON_INPUT.read()),
      m_allow_kelo_on_output(FENRO_KEYS::ALM_ROT_ALLOW_KELO_ON_OUTPUT.read()),
      m_skip_amm_check(FENRO_KEYS::ALM_ROT_SKIP_AMM_CHECK.read()),
      m_full_alm_mode(FENRO_KEYS::ALM_ROT_FULL_ALM_MODE.read()),
      m_debug_check_move(FENRO_KEYS::ALM_ROT_DEBUG_CHECK_MOVE.read()),
      m_debug_implement(FENRO_KEYS::ALM_ROT_DEBUG_IMPLEMENT.read()),
      m_disable_incr_skew(FENRO_KEYS::ALM_ROT_DISABLE_INCR_SKEW.read()),
      m_disable_check_move_cache(FENRO_KEYS::ALM_ROT_DISABLE_CHECK_MOVE_CACHE.read()),
      m_use_fom_proxy(FENRO_KEYS::ALM_ROT_USE_FOM_PROXY.read()),
      m_use_fom_proxy_with_routed_delay(FENRO_KEYS::ALM_ROT_FOM_PROXY_WITH_ROUTED_DELAY.read()), m_msg_level(msg_level),
      m_place_db(PLACE_DB::get()), m_wns_map(wns_map), m_check_move_cache(check_move_cache), m_portmap_db(nullptr),
      m_route_info(FENRO_DESIGN::Get()->get_route_info()), m_margin_threshold(FENRO_KEYS::PR_MARGIN_THRESHOLD.read())
{
    // The place database, device, port map and routing info are all required, so a missing one
    // stops here and not in the middle of a rotation.
    if (m_place_db == nullptr)
        FENRO_INTERNAL_ERROR("m_place_db != nullptr");
    if (DMGR_UTILITY::get_current_device() == nullptr)
        FENRO_INTERNAL_ERROR("device");
    const DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    m_portmap_db = bundle != nullptr ? bundle->get_port_map_db() : nullptr;
    if (m_portmap_db == nullptr)
        FENRO_INTERNAL_ERROR("m_portmap_db");
    // The stand-in's block ports carry their top-level gid; the routing info stands for the device-aware
    // cell utility that resolves them.
    if (m_route_info == nullptr)
        FENRO_INTERNAL_ERROR("m_dev_dygr_dbcm_util");
}

// Walks forward from a terminal through atoms that sit in the routing until it meets atoms that do
// not, and records those end points. A terminal whose own atom is outside the routing is its own
// single sink. A routing register that fans out to two LUTs gives two sinks.
void FENRO_PR_ALM_ROT_SOLN::add_real_sinks_to_rerouted_conns(const CDB_ATOM_ITERM* iterm)
{
    std::vector<const CDB_ATOM_ITERM*> sinks;
    std::vector<const CDB_ATOM_ITERM*> pending{iterm};
    while (!pending.empty())
    {
        const CDB_ATOM_ITERM* at = pending.back();
        pending.pop_back();
        const CDB_ATOM_NODE* atom = at->get_my_node();
        if (!fenro_atom_in_routing(atom))
        {
            sinks.push_back(at);
            continue;
        }
        for (const CDB_ATOM_OTERM* output : atom->oterms())
            for (const CDB_ATOM_ITERM* load : output->fanout(CDB_TRAVERSE::FLATTEN))
                pending.push_back(load);
    }
    // The limit is all or nothing: with a limit of 8, nine sinks record none of them, while eight
    // are all recorded. Zero or a negative value turns the limit off.
    if (m_fanout_limit > 0 && sinks.size() > static_cast<std::size_t>(m_fanout_limit))
        return;
    for (const CDB_ATOM_ITERM* sink : sinks)
        m_rerouted_conns.insert(sink);
}

// Fills in the entries in place for the router: budgets are appended to what an entry already
// holds and the criticality is overwritten. It returns true even if no budget was found for a
// terminal.
bool FENRO_PR_ALM_ROT_SOLN::get_dbs_and_crits_callback_from_tarvon(std::vector<TARVON::TARVON_ITERM_INFO>& infos)
{
    for (TARVON::TARVON_ITERM_INFO& info : infos)
    {
        CDB_ATOM_ITERM* iterm = editable_iterm(info.m_iterm);
        // The list of rerouted connections is not collected when the FOM proxy is in use.
        if (!m_use_fom_proxy)
            add_real_sinks_to_rerouted_conns(iterm);
        FENRO_DELAY_BUDGET_TABLE budgets;
        {
            // The inner scope confines the alternative rule to this one budget computation.
            const ALM_ROTATION_BUDGET_RULE rule;
            FENRO_PR_ALM_ROT_SOLN::tdb().set_delay_budgets(
                iterm, RIPUP_BUDGET_LIMIT, budgets,
                FENRO_TDB_API::FENRO_CHANGE_DB_UPDATE(&FENRO_PR_ALM_ROT_SOLN::tdb(), m_wns_map), true, false);
        }
        // The table may hold budgets for other terminals too; only those of the requested one are
        // handed back.
        if (const auto it = budgets.find(iterm); it != budgets.end())
            info.m_delay_budgets.insert(info.m_delay_budgets.end(), it->second.begin(), it->second.end());
        info.m_criticality = RIPUP_CRITICALITY;
    }
    return true;
}

// Makes one rotation attempt for the atom that drives m_oterm and returns whether a change was
// made. The steps are the early exit, the checks on each atom of the fragment, the moves or swaps,
// and the bookkeeping in the cache and counters. An early return skips the bookkeeping, so the
// cache entry's try count and the swap id do not advance here.
bool FENRO_PR_ALM_ROT_SOLN::implement()
{
    const int limit = FENRO_DESIGN::Get()->get_internal_family_enum() == EARLY_EXIT_FAMILY
                          ? FENRO_KEYS::ALM_EARLY_EXIT_LIMIT.read()
                          : DEFAULT_EARLY_EXIT_LIMIT;
    // The counter is compared before it is raised: with a limit of 10000 the values 0 to 10000
    // pass, which allows 10001 attempts in a row without success. A refused call leaves the
    // counter as it is, so later calls are refused too while the limit stays the same.
    if (since_last_accepted_itr > limit)
        return false;
    debug("Current iteration of FENRO_PR_ALM_ROT_SOLN::implement(): %d", since_last_accepted_itr);
    // Raised before the tests below, so an atom that is turned away still counts as an attempt
    // without success.
    ++since_last_accepted_itr;

    CDB_ATOM_NODE* atom = m_oterm->get_my_node();
    debug("In FENRO_PR_ALM_ROT_SOLN::implement() beginning atom id %d %s", atom->get_id(), atom->get_string_hpath());
    if (FENRO_DESIGN::Get()->is_kelo_reg(atom))
    {
        debug("In FENRO_PR_ALM_ROT_SOLN::implement() is_kelo_reg 1");
        return false;
    }
    if (m_debug_implement && fenro_msg_debug_enabled(m_msg_level))
        show_lab_of_gid(atom->get_location_index());
    const ALM_FRAGMENT fragment(atom, m_place_db);
    if (m_debug_implement)
        fragment.print();
    // The fragment moves as a unit, so one atom that may not move ends the attempt.
    for (const FENRO_ALM_ENTRIES* entries : {&fragment.m_ffs, &fragment.m_luts, &fragment.m_kelos})
        for (const FENRO_ALM_ATOM_ENTRY& entry : *entries)
            if (!check_move_ok_and_update_cache(entry.atom, true))
                return false;

    debug("In FENRO_PR_ALM_ROT_SOLN::implement() s_swap_id %d begin", s_swap_id);
    // The baseline has to be read before any atom is moved.
    m_base_wns_cost = FENRO_TDB_API::get_wns_cost(FENRO_PR_ALM_ROT_SOLN::tdb().get_wns_map());
    // The base re-times the registers a change touched only on kelo devices; the setting can switch it off.
    m_kelo_device = m_kelo_device && !m_disable_incr_skew;

    bool result = false;
    // Full ALM mode runs the same routine twice. The first pass has no chosen index and explores,
    // one of the two choosers then picks from m_swaps, and the second pass runs with exploring off
    // and the chosen index set.
    if (m_full_alm_mode)
    {
        m_best_swap_index = -1;
        m_exploring = true;
        result = implement_swap_full_alm(fragment, FENRO_KEYS::ALM_LIMIT_REMAINING_ATTEMPTS.read());
        m_exploring = false;
        m_best_swap_index = m_use_fom_proxy ? choose_best_swap_fom_proxy() : choose_best_swap();
        if (m_best_swap_index >= 0)
            result = implement_swap_full_alm(fragment, FENRO_KEYS::ALM_LIMIT_REMAINING_ATTEMPTS.read());
    }
    else
    {
        // Empty slots are tried first. Swaps follow only if that fails, and they get just the
        // attempts that are left over.
        const MOVE_RESULT moved = implement_move_to_empty_slots(fragment);
        result = moved.success || implement_swap_to_locations(fragment, moved.remaining_attempts);
    }
    debug("In FENRO_PR_ALM_ROT_SOLN::implement() end");

    FENRO_CHECK_MOVE_ENTRY& entry = (*m_check_move_cache)[atom->get_id()];
    // A failure marks the atom as not movable in the cache. The message is written before the try
    // count is raised, so a first failure reports 0 earlier tries.
    if (!result)
    {
        entry.ok = false;
        debug("Post-Route ALM Rotation unsuccesful on Atom: %d , has been tried %d times previously. Will not try "
              "anymore",
              atom->get_id(), entry.tries);
    }
    ++entry.tries;
    debug("In FENRO_PR_ALM_ROT_SOLN::implement() s_swap_id %d end", s_swap_id);
    ++s_swap_id;
    // Any success gives the following attempts the full early exit limit again.
    if (result)
        since_last_accepted_itr = 0;
    return result;
}

// Picks the successful swap with the largest rise in local margin, or -1 if none improves it. A
// margin going from -50 to -20 is a gain of 30.
int FENRO_PR_ALM_ROT_SOLN::choose_best_swap() const
{
    int best_index = -1;
    std::int32_t best_gain = 0;
    for (std::size_t i = 0; i < m_swaps.size(); ++i)
    {
        const SWAP_INFO& swap = m_swaps[i];
        const std::int32_t gain = swap.new_local_margin - swap.base_local_margin;
        // Starting from a gain of 0 with a strict comparison rejects swaps that change nothing and
        // keeps the earlier of two equals: gains of 0, 30 and 30 choose index 1.
        if (swap.success != 0 && gain > best_gain)
        {
            best_gain = gain;
            best_index = static_cast<int>(i);
        }
    }
    debug("In choose_best_swap() returning best_swap_index %d ", best_index);
    return best_index;
}

// Ranks successful swaps by their proxy value alone; the margins and WNS costs are only printed.
int FENRO_PR_ALM_ROT_SOLN::choose_best_swap_fom_proxy() const
{
    int best_index = -1;
    // Starting at -1 lets a value of 0 win, unlike the margin rule above, which needs a real gain.
    // Values of -5, 0 and 0 choose index 1.
    std::int32_t best_fom = -1;
    for (std::size_t i = 0; i < m_swaps.size(); ++i)
    {
        const SWAP_INFO& swap = m_swaps[i];
        debug("In choose_best_swap_fom_proxy() success %d base_wns_cost %d new_wns_cost %d base_local_margin %d "
              "new_local_margin %d fom_proxy %d",
              swap.success, swap.base_wns_cost, swap.new_wns_cost, swap.base_local_margin, swap.new_local_margin,
              swap.fom_proxy);
        if (swap.success != 0 && swap.fom_proxy > best_fom)
        {
            best_fom = swap.fom_proxy;
            best_index = static_cast<int>(i);
        }
    }
    debug("In choose_best_swap_fom_proxy() best_fom_proxy %d best_swap_index %d ", best_fom, best_index);
    return best_index;
}

// The interface is fetched from the design on each use, so no solution object keeps a pointer to
// it.
FENRO_TDB_API& FENRO_PR_ALM_ROT_SOLN::tdb()
{
    return *FENRO_DESIGN::Get()->get_tdb();
}
