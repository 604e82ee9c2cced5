// The ALM FF Reschedule Forward solution.

#include "fitter/fenro/h/fenro_reschedule_alm_ff_forward_soln.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_kelo_reschedule.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_points_on_segment.h"
#include "fitter/fenro/h/fenro_racad_mgr.h"
#include "fitter/fenro/h/fenro_reschedule_kelo_backward_soln.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_atom_types.h"
#include "host/place/h/place_db.h"
#include "host/timing/h/sta.h"
#include "host/vcm/h/vcm.h"

#include <algorithm>

namespace
{
// The register's power-up input, which is no secondary signal.
constexpr int PORT_REG_POWER_UP = 688;
constexpr int RACAD_MODE_ALM_FF_FORWARD = 4;

struct ALM_FF_FORWARD_SETTINGS
{
    bool use_incr_racad;
    bool skip_secondary_signals;
    int bypass_fanouts_threshold;
};

const ALM_FF_FORWARD_SETTINGS& settings()
{
    // The static is filled on the first call, so later changes of the settings have no effect in
    // the running process.
    static const ALM_FF_FORWARD_SETTINGS read{
        FENRO_KEYS::ALM_FF_FWD_RETIME_USE_INCR_RACAD.read(),
        FENRO_KEYS::SKIP_SECONDARY_SIG.read(),
        FENRO_KEYS::ALM_FF_FWD_RETIME_BYPASS_FANOUTS_THRESHOLD.read(),
    };
    return read;
}

// An ALM register with a connected input beyond its data and power-up inputs; link-less placeholders and
// inputs on a global network other than the don't-care kind do not count.
bool has_secondary_signals(const CDB_ATOM_NODE* reg)
{
    // A kelo register is reported as having no secondary signals without looking at its inputs.
    if (FENRO_DESIGN::Get()->is_kelo_reg(reg))
        return false;
    const std::vector<CDB_ATOM_ITERM*>& inputs = reg->iterms();
    return std::any_of(inputs.begin(), inputs.end(), [](const CDB_ATOM_ITERM* iterm) {
        const int port = iterm->get_port_type();
        const int global = iterm->get_global();
        return iterm->is_connected(false) && port != FENRO_PORT_REG_DATA && port != PORT_REG_POWER_UP &&
               !iterm->is_placeholder() &&
               (global == CDB_ATOM_ITERM_GLOBAL_TYPE_OFF || global == CDB_ATOM_ITERM_GLOBAL_TYPE_DONT_CARE);
    });
}

// The atom must have a location that maps to coordinates; otherwise the internal error is raised.
std::pair<int, int> placed_xy(const CDB_ATOM_NODE* atom)
{
    int x = 0;
    int y = 0;
    if (atom->get_location_index() == -1 || !PLACE_DB::get()->get_xy_from_gid(atom->get_location_index(), x, y))
        FENRO_INTERNAL_ERROR("gid != DEV_ILLEGAL_GLOBAL_ID");
    return {x, y};
}

void reset_incremental_updatability()
{
    if (sta_get_incremental_updatability() != 0)
        sta_reset_incremental_updatability();
}
} // namespace

// Brackets the attempt with a racad request and its removal. One flag decides both, so the removal
// matches the request even when the attempt fails.
bool FENRO_RESCHEDULE_ALM_FF_FORWARD_SOLN::implement()
{
    const bool racad = settings().use_incr_racad && FENRO_RACAD_MGR::get() != nullptr;
    if (racad)
        FENRO_RACAD_MGR::request_racad(true, RACAD_MODE_ALM_FF_FORWARD);
    const bool result = try_forward_reschedule();
    if (racad)
        FENRO_RACAD_MGR::remove_racad();
    return result;
}

// Sets up the disconnect option and flop tracking, runs one of the two retiming modes and puts
// both settings back. The margins read here serve the debug messages; acceptance is decided in
// try_locations().
bool FENRO_RESCHEDULE_ALM_FF_FORWARD_SOLN::try_forward_reschedule()
{
    CDB_ATOM_NODE* reg = m_oterm->get_my_node();
    const CDB_ATOM_NODE* sink_atom = m_iterm->get_my_node();
    if (sink_atom->is_memory())
        return false;
    FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    FENRO_AMU& amu = *FENRO_AMU::Get();
    const FENRO_WNS_MAP map = tdb.get_wns_map();
    const int q_margin = tdb.get_oterm_min_margin(m_oterm, map, false);
    const int d_margin = tdb.get_iterm_min_margin(reg->get_input_term_by_type(FENRO_PORT_REG_DATA), map, false);
    if (!tdb.new_atoms().empty())
        FENRO_INTERNAL_ERROR("m_new_atoms.empty()");
    fenro_msg_debug(m_debug_level, "FENRO_RESCHEDULE_ALM_FF_FORWARD_SOLN atom %d ", static_cast<int>(reg->get_id()));
    fenro_msg_debug(m_debug_level, "FENRO_RESCHEDULE_ALM_FF_FORWARD_SOLN orig margin output Q: %d input D: %d",
                    q_margin, d_margin);

    const bool secondary = has_secondary_signals(reg);
    const int loads = static_cast<int>(m_oterm->get_number_of_fanout());
    const bool multiple_fanouts = loads > 1;
    // Returns before the option and the tracking are changed, so there is nothing to put back.
    if (settings().skip_secondary_signals && secondary)
        return false;

    // move_loads_to_copy() reads this option for each disconnect, so it has to stay set during the
    // whole attempt.
    const bool saved_routing_move = amu.vcm_disconnect_option();
    amu.set_vcm_disconnect_option(true);
    // Tracking that the caller already had running is left running; it is switched off at the end
    // only if it was started here.
    const bool started_tracking = !tdb.track_changed_flops();
    if (started_tracking)
        tdb.set_changed_flop_tracking(true, true);
    // Both positions are taken before the retiming, because reg is deleted when its last load
    // moves to the copy and the summary messages still need its coordinates.
    const auto [sx, sy] = placed_xy(reg);
    const auto [dx, dy] = placed_xy(sink_atom);

    CDB_ATOM_NODE* new_node = nullptr;
    bool ok = false;
    if (secondary)
    {
        // With secondary signals the fanout has to move as a whole. With a threshold of 4, a
        // register with 5 loads is skipped and ok stays false without an attempt.
        ok = settings().bypass_fanouts_threshold >= loads && try_forward_retime(&new_node, true);
        fenro_msg_debug(m_debug_level, "Try forward retime bypass success? %d", ok);
    }
    else
    {
        ok = try_forward_retime(&new_node, false);
        fenro_msg_debug(m_debug_level, "Try forward retime no bypass success? %d", ok);
    }
    if (ok)
    {
        if (new_node == nullptr)
            FENRO_INTERNAL_ERROR("new_node_crit");
        const FENRO_WNS_MAP after = tdb.get_wns_map();
        const int new_d = tdb.get_iterm_min_margin(new_node->get_input_term_by_type(FENRO_PORT_REG_DATA), after, false);
        const int new_q = tdb.get_oterm_min_margin(new_node->get_output_term_by_type(FENRO_PORT_REG_Q), after, false);
        const auto [nx, ny] = placed_xy(new_node);
        fenro_msg_debug(m_debug_level,
                        "FENRO_RESCHEDULE_ALM_FF_FORWARD_SOLN move summary has_secondary_signals? %d "
                        "has_multiple_fanouts? %d src (%d, %d)->dst (%d, %d),  new (%d, %d), orig margin %d %d new "
                        "margin %d %d",
                        secondary, multiple_fanouts, sx, sy, dx, dy, nx, ny, d_margin, q_margin, new_d, new_q);
    }
    else
        fenro_msg_debug(m_debug_level,
                        "FENRO_RESCHEDULE_ALM_FF_FORWARD_SOLN move fail has_secondary_signals? %d "
                        "has_multiple_fanouts? %d src (%d, %d)->dst (%d, %d), orig margin %d %d",
                        secondary, multiple_fanouts, sx, sy, dx, dy, d_margin, q_margin);

    // The window is cleared on success as well as on failure, and before tracking is switched off.
    tdb.reset_changed_flop_window();
    if (started_tracking)
        tdb.set_changed_flop_tracking(false, false);
    amu.set_vcm_disconnect_option(saved_routing_move);
    return ok;
}

// Picks the loads to move and the point to move towards, then leaves the trials to
// try_locations(). Bypass mode moves the whole fanout towards the centre of its bounding box; the
// other mode moves the one sink towards its own position.
bool FENRO_RESCHEDULE_ALM_FF_FORWARD_SOLN::try_forward_retime(CDB_ATOM_NODE** new_node, bool bypass)
{
    if (*new_node != nullptr)
        FENRO_INTERNAL_ERROR("new_atom == nullptr");
    CDB_ATOM_NODE* reg = m_oterm->get_my_node();
    const std::pair<int, int> src = placed_xy(reg);
    std::pair<int, int> target = placed_xy(m_iterm->get_my_node());
    std::vector<CDB_ATOM_ITERM*> loads;
    if (bypass)
    {
        // A copy is needed, since move_loads_to_copy() disconnects these loads from the output.
        loads.assign(m_oterm->fanout().begin(), m_oterm->fanout().end());
        int min_x = 0;
        int max_x = 0;
        int min_y = 0;
        int max_y = 0;
        for (std::size_t i = 0; i < loads.size(); ++i)
        {
            const auto [x, y] = placed_xy(loads[i]->get_my_node());
            // The first load seeds the bounds; otherwise the initial zeros would pull the box
            // towards the origin.
            min_x = i == 0 ? x : std::min(min_x, x);
            max_x = i == 0 ? x : std::max(max_x, x);
            min_y = i == 0 ? y : std::min(min_y, y);
            max_y = i == 0 ? y : std::max(max_y, y);
        }
        // The centre is cut to whole coordinates: x from 3 to 8 gives 5.5 and so 5, y from 2 to 6
        // gives 4.
        target = {static_cast<int>(static_cast<float>(min_x + max_x) * 0.5f),
                  static_cast<int>(static_cast<float>(min_y + max_y) * 0.5f)};
    }
    else
        loads.push_back(fenro_writable_iterm(m_iterm));
    const std::vector<std::pair<int, int>> points = points_on_segment(src.first, src.second, target.first, target.second);
    const bool ok = try_locations(points, reg, loads, bypass, new_node);
    if (ok && *new_node == nullptr)
        FENRO_INTERNAL_ERROR("new_atom");
    return ok;
}

// Tries the candidate locations in order and keeps the first one that does not worsen timing. On
// success the changes stay in place and new_node names the copy; on failure each trial has been
// rolled back and new_node is still null.
bool FENRO_RESCHEDULE_ALM_FF_FORWARD_SOLN::try_locations(const std::vector<std::pair<int, int>>& points,
                                                         CDB_ATOM_NODE* reg, std::vector<CDB_ATOM_ITERM*>& loads,
                                                         bool bypass, CDB_ATOM_NODE** new_node)
{
    fenro_msg_debug(m_debug_level, "FENRO_RESCHEDULE_ALM_FF_FORWARD_SOLN try_forward_reg has_secondary_sig %d ", bypass);
    if (*new_node != nullptr)
        FENRO_INTERNAL_ERROR("new_atom == nullptr");
    FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    FENRO_AMU& amu = *FENRO_AMU::Get();
    // The baseline is taken before the probe copy changes the netlist.
    const int root_wns = FENRO_TDB_API::get_wns_cost(tdb.get_wns_map());
    if (tdb.has_vcm_pending_changes())
        FENRO_INTERNAL_ERROR("!m_tdb_api->has_vcm_pending_changes()");
    const std::uint64_t cp = amu.get_vcm()->get_checkpoint_id();
    if (!bypass && loads.size() != 1)
        FENRO_INTERNAL_ERROR("iterms.size() == 1");

    // The copy's positions are found on a probe copy that is taken back at once.
    const std::vector<int> gids = find_locations(points, move_loads_to_copy(reg, loads));
    // The loop uses reg and loads again, so the probe's rewiring has to be undone first, and with
    // it the deletion of reg if the probe took its last load.
    amu.restore_vcm_checkpoint(cp);
    reset_incremental_updatability();
    fenro_msg_debug(m_debug_level, "FENRO_RESCHEDULE_ALM_FF_FORWARD_SOLN restore finish 0 ");

    for (const int gid : gids)
    {
        if (tdb.has_vcm_pending_changes())
            FENRO_INTERNAL_ERROR("!m_tdb_api->has_vcm_pending_changes()");
        // Each trial starts from checkpoint 0, the state the rollback at the end of the loop
        // returns to. Without this a trial would build on the leftovers of the one before.
        if (amu.get_vcm()->get_checkpoint_id() != 0)
            FENRO_INTERNAL_ERROR("checkpoint == 0");
        // The hold check below looks at the changed flops, so those of the previous trial are
        // dropped.
        tdb.reset_changed_flop_window();
        if (gid == -1)
            FENRO_INTERNAL_ERROR("gid != DEV_ILLEGAL_GLOBAL_ID");
        // The copy of the previous trial went with its rollback, so a fresh one is made for each
        // location.
        CDB_ATOM_NODE* n = move_loads_to_copy(reg, loads);
        amu.set_gid(n, gid, false);
        // Timing is judged only if the changes were implemented; after a failed implementation
        // both flags stay false and the trial is rolled back.
        const bool move_ok = amu.implement_vcm_changes(nullptr).status == VCM_STATUS_SUCCESS;
        fenro_msg_debug(m_debug_level, "FENRO_RESCHEDULE_ALM_FF_FORWARD_SOLN after implement move_ok ? %d ", move_ok);
        bool timing_degraded = false;
        bool find_better = false;
        if (move_ok)
        {
            fenro_msg_debug(m_debug_level, "FENRO_RESCHEDULE_ALM_FF_FORWARD_SOLN move_ok ");
            const int new_wns = FENRO_TDB_API::get_wns_cost(tdb.get_wns_map());
            fenro_msg_debug(m_debug_level, "FENRO_RESCHEDULE_ALM_FF_FORWARD_SOLN root_wns %d", root_wns);
            fenro_msg_debug(m_debug_level, "FENRO_RESCHEDULE_ALM_FF_FORWARD_SOLN new_wns %d", new_wns);
            if (fenro_msg_debug_enabled(m_debug_level))
            {
                fenro_msg_debug(
                    m_debug_level, "FENRO_RESCHEDULE_ALM_FF_FORWARD_SOLN new_node_temp input : %d",
                    tdb.get_iterm_min_margin(n->get_input_term_by_type(FENRO_PORT_REG_DATA), tdb.get_wns_map(), false));
                fenro_msg_debug(
                    m_debug_level, "FENRO_RESCHEDULE_ALM_FF_FORWARD_SOLN new_node_temp output: %d",
                    tdb.get_oterm_min_margin(n->get_output_term_by_type(FENRO_PORT_REG_Q), tdb.get_wns_map(), false));
            }
            // A higher cost value is better. Against a baseline of -100, -120 is rejected while
            // -100 passes and goes on to the hold check, where a negative worst slack among the
            // changed flops rejects it too.
            if (new_wns < root_wns)
                timing_degraded = true;
            else if (tdb.get_worst_hold_slack(tdb.get_changed_flops(false), true, 0) < 0)
                timing_degraded = true;
            else
                find_better = true;
        }
        if (find_better)
        {
            *new_node = n;
            return true;
        }
        fenro_msg_debug(m_debug_level,
                        "FENRO_RESCHEDULE_ALM_FF_FORWARD_SOLN non nodes move_ok %d find_better %d timing_degraded %d ",
                        move_ok, find_better, timing_degraded);
        // Takes back the copy and its wiring before the next location; n must not be used after
        // this.
        amu.restore_vcm_checkpoint(0);
        reset_incremental_updatability();
    }
    return false;
}

// Duplicates the register and moves the given loads to the copy's Q. The edits stay pending, so
// the caller has to implement them or restore a checkpoint.
CDB_ATOM_NODE* move_loads_to_copy(CDB_ATOM_NODE* reg, const std::vector<CDB_ATOM_ITERM*>& loads)
{
    FENRO_AMU& amu = *FENRO_AMU::Get();
    FENRO_DESIGN::Get()->get_tdb()->set_has_vcm_pending_changes(true);
    CDB_ATOM_NODE* n = amu.get_vcm()->duplicate_atom(reg, nullptr, DEV_PHYS_IMPL_COPY);
    if (n == nullptr)
        FENRO_INTERNAL_ERROR("new_atom != nullptr");
    CDB_ATOM_OTERM* q = n->get_output_term_by_type(FENRO_PORT_REG_Q);
    for (CDB_ATOM_ITERM* load : loads)
    {
        // An input has one source, so the load is released from its old driver before the copy is
        // connected.
        amu.get_vcm()->disconnect(load, amu.vcm_disconnect_option());
        VCM_CONNECTION connection;
        connection.set_source(q);
        connection.set_dest(load);
        amu.get_vcm()->connect(connection);
    }
    // When the last load has moved, reg itself is deleted, and the caller must not touch it until
    // a rollback. With loads left, both registers stay.
    if (!reg->get_output_term_by_type(FENRO_PORT_REG_Q)->has_fanout())
        amu.delete_atom(reg);
    return n;
}

// Keeps the order of the points and drops those without a location for this atom. An empty result
// makes try_locations() fail without a trial.
std::vector<int> find_locations(const std::vector<std::pair<int, int>>& points, CDB_ATOM_NODE* atom)
{
    std::vector<int> gids;
    for (const std::pair<int, int>& point : points)
        if (const int gid = FENRO_AMU::Get()->get_vcm()->find_location_at_xy(atom, point); gid != -1)
            gids.push_back(gid);
    return gids;
}
