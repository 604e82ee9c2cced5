// The post-route move of a driver and the copy of a register into a free ALM register site: each edit
// goes through the connection manager and stays only when the post-route timing check keeps it.

#include "fitter/fenro/h/fenro_pr_mdup.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_pr_mdup_keys.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/vcm/h/vcm_util.h"

FENRO_PR_MDUP_SOLN::FENRO_PR_MDUP_SOLN(const FENRO_WNS_MAP* wns_map, int msg_level)
    : m_filter_by_box(FENRO_KEYS::PR_MDUP_FILTER_USING_CONVEX_HULL.read()),
      m_max_manhattan_distance(FENRO_KEYS::PR_MOVE_MAX_MANHATTAN_DISTANCE.read()),
      m_fanout_limit(FENRO_KEYS::PR_MDUP_FANOUT_LIMIT.read()), m_msg_level(msg_level), m_wns_map(wns_map)
{
}

// Tries the candidate places in order and stops at the first one the timing check keeps. The box,
// the places and the budgets are all worked out before the first move, because they depend on
// where the atom stands now.
bool FENRO_PR_MDUP_SOLN::implement()
{
    CDB_ATOM_NODE* atom = m_oterm->get_my_node();
    if (pr_fanout_over_limit(m_oterm, m_fanout_limit, m_msg_level))
        return false;
    const KTL::BBOX box = get_critical_box(atom, *m_wns_map);
    const std::vector<std::pair<int, int>> sites = get_candidate_locations(atom, box);
    const VCM_IMPLEMENT_ARGS request = collect_delay_budgets(atom);
    save_timing_state(true);
    FENRO_AMU& amu = *FENRO_AMU::Get();
    for (const std::pair<int, int>& site : sites)
    {
        // A result of -1 means the tile offers no location for this atom; the next tile is tried
        // and no timing check is spent on it.
        const int location = amu.get_vcm()->find_location_at_xy(atom, site);
        if (location == -1)
            continue;
        amu.set_gid(atom, location, false);
        // The check takes its arguments by non-const pointer, so each attempt gets its own copy
        // and starts from the same budgets.
        VCM_IMPLEMENT_ARGS attempt = request;
        if (check_timing_cost(&attempt, nullptr, nullptr))
            return true;
    }
    // Reached when no place was kept, including when the list was empty. A move that is kept
    // returns earlier and does not pass through here.
    amu.set_mode(m_saved_amu_mode);
    return false;
}

FENRO_PR_REG_DUP_SOLN::FENRO_PR_REG_DUP_SOLN(const FENRO_WNS_MAP* wns_map, int msg_level)
    : m_dist_try(FENRO_KEYS::PR_DUP_DIST_TRY.read()), m_max_locations_try(FENRO_KEYS::PR_DUP_MAX_LOCATIONS_TRY.read()),
      m_allow_ram_lutram_load(FENRO_KEYS::PR_DUP_DST_RAM_LUTRAM.read()), m_msg_level(msg_level), m_wns_map(wns_map)
{
}

// Tries a fresh copy at each free site in turn. A site gets a plain timing check and, if that
// reports a setup or hold failure, one reroute with budgets, much like the kelo solutions but
// repeated for each site.
bool FENRO_PR_REG_DUP_SOLN::implement()
{
    CDB_ATOM_NODE* driver = m_oterm->get_my_node();
    if (m_iterm == nullptr || !pr_register_may_be_copied(driver, m_oterm, m_kelo_device, false))
        return false;
    const CDB_ATOM_NODE* load_atom = m_iterm->get_my_node();
    // Loads in memory atoms are refused unless the key allows them, and the load must be in the
    // driver's own netlist.
    if (load_atom->get_parent_netlist() != driver->get_parent_netlist() ||
        (!m_allow_ram_lutram_load && load_atom->is_memory()))
        return false;
    CDB_ATOM_ITERM* load = pr_driven_load(m_oterm, m_iterm);
    if (load == nullptr)
        return false;
    if (fenro_msg_debug_enabled(m_msg_level))
        fenro_msg_debug(m_msg_level, "Try dup alm reg %s ", driver->get_string_hpath().c_str());
    FENRO_AMU& amu = *FENRO_AMU::Get();
    VCM& vcm = *amu.get_vcm();
    // Built before the loop first touches the reroute mode, and held until the method returns.
    const FENRO_REROUTE_MODE_KEEPER reroute_mode(vcm);
    // Read before any copy is made, while the load still hangs on the driver. Each budgeted
    // reroute below uses this same value.
    const int load_wns = FENRO_DESIGN::Get()->get_tdb()->get_iterm_wns(load);
    // The copy is a register like the driver: its free sites are the driver's kind, looked up before a
    // copy could take the driver's last load (and with it the driver's fanin).
    const std::vector<int> locations = find_alm_reg_locations(driver, driver, load);
    save_timing_state(true);

    // Carries the outcome of one site to the next. If site A fails a timing check, site B starts
    // with reroute mode switched on. If B then fails because its budgets cannot be set, the flag
    // stays false and C starts without that switch.
    bool use_reroute = false;
    for (const int location : locations)
    {
        if (use_reroute)
            vcm.set_reroute_mode(true);
        use_reroute = false;
        // Each turn copies the same driver for the same load, so a rejected attempt has to be
        // undone before the loop comes back here.
        CDB_ATOM_NODE* copy = duplicate_for_load(driver, load, false);
        CDB_ATOM_ITERM* data = copy->get_input_term_by_type(DB_IPORT_DATA_IN);
        // Taken before the copy is placed and checked, and resolved to terminals again just before
        // the reroute.
        const std::vector<VCM_STABLE_ITERM> stable =
            data != nullptr ? VCM_UTIL::get_all_stable_iterms(data) : std::vector<VCM_STABLE_ITERM>{};
        if (location == -1)
            FENRO_INTERNAL_ERROR("gid != DEV_ILLEGAL_GLOBAL_ID");
        amu.set_gid(copy, location, false);
        bool setup_failed = false;
        bool hold_failed = false;
        if (!check_timing_cost(nullptr, &setup_failed, &hold_failed))
        {
            use_reroute = true;
            continue;
        }
        // The check can keep the edit and still report a setup or hold failure. Just a result with
        // both flags clear is accepted without the reroute.
        if (!setup_failed && !hold_failed)
            return true;
        vcm.set_reroute_mode(true);
        VCM_IMPLEMENT_ARGS reroute;
        if (!amu.set_incr_reroute_with_dbs(load_wns, VCM_UTIL::get_iterms_from_stable_iterms(stable),
                                           FENRO_PR_REROUTE_MAX_TERMS, &reroute.budgets))
        {
            // The edit is still in place at this point, since the first check kept it, so it has
            // to be rolled back before the next site is tried.
            restore_checkpoint();
            continue;
        }
        if (check_timing_cost(&reroute, nullptr, nullptr))
            return true;
        use_reroute = true;
        restore_checkpoint();
    }
    amu.set_mode(m_saved_amu_mode);
    return false;
}
