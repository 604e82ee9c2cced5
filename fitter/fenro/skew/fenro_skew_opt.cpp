/*
 * Drives useful-skew optimization of register clocks as steps of a fitting plan. PreRun and
 * PostRun bracket a step, while RunSkewOpt does the work: it fixes the targets, prepares skews and
 * tables, attaches observers, runs OptimizeFlops and tears the run down again. Steps pass state to
 * later ones through shared flags and sets, namely the refresh-pending flag, the last-skew flag,
 * the ideal-flow flag and the surrounding registers of failed attempts. Non-incremental results
 * stay in memory until PostRun writes them out, or hands them to the RACAD analysis, at the last
 * step or ahead of a non-skew step. An incremental run clears its tables as soon as it finishes.
 */
#include "fitter/fenro/h/fenro_skew_opt.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_incr_skew.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_kelo_site_audit.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_plan_list.h"
#include "fitter/fenro/h/fenro_racad_mgr.h"
#include "fitter/fenro/h/fenro_row_clock_preparation.h"
#include "fitter/fenro/h/fenro_skew_cell_queries.h"
#include "fitter/fenro/h/fenro_skew_keys.h"
#include "fitter/fenro/h/fenro_skew_kinds.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/core/h/gen_profile.h"
#include "host/core/h/msg_capture.h"
#include "host/device/h/dev_device.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_notifier.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/sta_engine.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdb_netlist.h"

#include <algorithm>
#include <string>

namespace
{

// With no current device the answer is false, which also keeps cascade skew off in table_choice
// and the constructor.
bool four_skew_device()
{
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    return device != nullptr && DEV_PART_MANAGER::test_device_trait_of(device->get_basic_info()->get_device_enum(),
                                                                       DEV_TRAIT_FOUR_STEP_SKEW);
}

// The record of a register the hold guard looks at, made on first use.
FENRO_SKEW_HOLD_GUARD::FLOP_RECORD_FN skew_flop_record(FENRO_RTM_FLOP_MGR& flops)
{
    // The returned function holds the manager by reference, so the manager must outlive whatever
    // stores it; here both it and the hold guard are members of FENRO_SKEW_OPT.
    return [&flops](const CDB_ATOM_NODE* reg) -> FENRO_RTM_FLOP* {
        if (FENRO_RTM_FLOP* record = flops.GetFlop(reg))
            return record;
        // Creating a record needs a mutable atom, so the const node is looked up again by its id.
        // A register the netlist does not know yields null instead of a record.
        CDB_ATOM_NODE* atom = FENRO_DESIGN::Get()->get_atom_netlist()->get_atom_by_id(reg->get_id());
        return atom != nullptr ? flops.CreateFlop(atom) : nullptr;
    };
}

// The step tables of a kind: the global and skew-based RACAD kinds always run in the ideal flow (which their
// own preparation switches on, after the tables are made).
FENRO_SKEW_TABLE_CHOICE table_choice(const FENRO_STGY* stgy, bool is_4skew_device, int kind)
{
    // A missing strategy is encoded as 0, the same fallback the constructor uses for the hold
    // guard's flags.
    FENRO_SKEW_TABLE_CHOICE choice;
    choice.strategy = stgy != nullptr ? static_cast<int>(stgy->stgy()) : 0;
    choice.four_skew_device = is_4skew_device;
    choice.ideal_flow = fenro_ideal_clk_skew_flow() || kind != FENRO_SKEW_KIND_GREEDY;
    choice.ideal_positive_only = FENRO_KEYS::IDEA_SKEW_POSITIVE_ONLY.read();
    choice.cascade = FENRO_KEYS::CALL_CASCADE_SKEW_OPT.read() && is_4skew_device;
    return choice;
}

// Opens a profiling bin for the length of a run unless fenro_disable_profile_bins is on.
class SKEW_PROFILE_BIN
{
public:
    // The key is read once and kept in m_on, so the destructor closes exactly what was opened even
    // if the key changes during the run.
    SKEW_PROFILE_BIN(const char* group, const char* name) : m_on(!FENRO_KEYS::DISABLE_PROFILE_BINS.read()), m_name(name)
    {
        if (m_on)
            GEN_PROFILE_BINS::open_with_tag("FENRO", m_name.c_str(), 0x7fffffff, group);
    }
    ~SKEW_PROFILE_BIN()
    {
        if (m_on)
            GEN_PROFILE_BINS::close(m_name);
    }
    // A copy would close the same bin a second time, so copying is ruled out.
    SKEW_PROFILE_BIN(const SKEW_PROFILE_BIN&) = delete;
    SKEW_PROFILE_BIN& operator=(const SKEW_PROFILE_BIN&) = delete;

private:
    bool m_on;
    std::string m_name;
};
} // namespace

const char* const FENRO_SKEW_OPT::NAME = "fenro_useful_skew_opt";

// Several initializers read members set by others: m_design feeds m_tdb_api, m_is_4skew_device
// feeds m_cascade_skew and m_tables, and m_flop_mgr feeds m_hold_guard. C++ initializes in
// declaration order, not in the order written here, so the class declaration has to keep each
// source ahead of its users.
FENRO_SKEW_OPT::FENRO_SKEW_OPT(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain, int flow_mode)
    : FENRO_ALGORITHM_BASE(stgy, domain, NAME), m_skew_flow_mode(flow_mode), m_design(FENRO_DESIGN::Get()),
      m_tdb_api(m_design->get_tdb()), m_device_family_code(static_cast<int>(m_design->get_internal_family_enum())),
      m_debug_level(FENRO_KEYS::SKEW_DEBUG_MSG.read() ? 1 : 3),
      m_max_non_crit_accepts(FENRO_KEYS::SKEW_MAX_NON_CRIT_ACCEPTS.read()),
      m_max_queue_size(FENRO_KEYS::SKEW_MAX_QUEUE_SIZE.read()), m_crit_range(FENRO_KEYS::SKEW_CRIT_RANGE.read()),
      m_setup_skew_delta(FENRO_KEYS::SETUP_SKEW_DELTA.read()), m_hold_skew_delta(FENRO_KEYS::HOLD_SKEW_DELTA.read()),
      m_min_skew_value(FENRO_KEYS::MIN_SKEW_VALUE.read()),
      m_min_success_rate(FENRO_KEYS::SKEW_OPT_MIN_SUCCESS_RATE.read_float(0.0001f)),
      m_is_4skew_device(four_skew_device()), m_run_post_route_skewopt(FENRO_KEYS::RUN_POST_ROUTE_SKEWOPT.read()),
      m_incr_flow(FENRO_KEYS::SKEW_OPT_INCR_FLOW.read() || FENRO_KEYS::USE_VCM.read()),
      m_ram_dsp_row_clock_opt(FENRO_KEYS::RAM_DSP_ROW_CLOCK_OPT.read()),
      m_idea_skew_positive_only(FENRO_KEYS::IDEA_SKEW_POSITIVE_ONLY.read()),
      m_cascade_skew(FENRO_KEYS::CALL_CASCADE_SKEW_OPT.read() && m_is_4skew_device),
      m_dim_row_clock_opt(FENRO_KEYS::DIM_ROW_CLOCK_OPT.read()),
      m_enhance_skew(FENRO_KEYS::FLOW_CALL_ENHANCE_SKEW_OPT.read() || FENRO_KEYS::FLOW_CALL_GLOBAL_SKEW_OPT.read()),
      m_half_sector_clk_limit(FENRO_KEYS::HALF_SECTOR_CLK_LIMIT.read()),
      m_flop_range(FENRO_KEYS::SKEW_FLOP_RANGE.read()), m_tables(table_choice(stgy, m_is_4skew_device, flow_mode)),
      m_flop_mgr(domain, m_debug_level, 0, true),
      m_hold_guard(*m_tdb_api, *this, m_clock_values, skew_flop_record(m_flop_mgr), reference_wns_map,
                   FENRO_SKEW_HOLD_LIMITS{.hold_fix_limit = FENRO_KEYS::HOLD_FIX_LIMIT.read(),
                                          .setup_skew_delta = m_setup_skew_delta,
                                          .hold_skew_delta = m_hold_skew_delta,
                                          .racad_hold_violate_limit = FENRO_KEYS::RACAD_HOLD_VIOLATE_LIMIT.read(),
                                          .pessimism_delta = fenro_settings().fenro_pessimism_delta})
{
    // Only the flags fixed for the object's lifetime are set here; RunSkewOpt fills in the skew
    // mode and the previous-results flag at the start of each run.
    FENRO_SKEW_HOLD_FLAGS& flags = m_hold_guard.flags();
    flags.skew_flow_mode = flow_mode;
    flags.strategy = stgy != nullptr ? static_cast<int>(stgy->stgy()) : 0;
    flags.device_family_code = m_device_family_code;
    // This is a shared setting, not a member. PrepareSkewRun reads it back and needs a value above
    // 1 to allow several skews per location.
    fenro_settings().fenro_lab_clock_limit = 2;
}

// Observer connections still open at this point are dropped by their scoped_connection members, so
// no notifier callback can reach a destroyed object.
FENRO_SKEW_OPT::~FENRO_SKEW_OPT() = default;

// Without a strategy there is no plan to consult, and the step runs unconditionally.
bool FENRO_SKEW_OPT::ShouldRun() const
{
    return m_stgy == nullptr || ShouldRunAt(m_stgy->cur_index());
}

// Decides from the plan's history whether a skew step at plan_index is worthwhile. The tests go in
// order of priority: leftover registers first, then a pending refresh, then the outcome of the
// nearest earlier skew step. Needs a non-null m_stgy.
bool FENRO_SKEW_OPT::ShouldRunAt(unsigned plan_index) const
{
    const auto& algorithms = m_stgy->algorithms();
    // An earlier step left registers around its failed attempts: the step right after it on the same
    // domain takes them up.
    if (!fenro_skew_surround_flops().empty())
    {
        if (plan_index == 0)
            FENRO_INTERNAL_ERROR("loop_index > 0");
        // With leftovers present this answer is final: a step at index 3 runs only if step 2
        // worked on the same domain, whatever the success rates were. The bound admits an index
        // one past the end of the plan.
        return plan_index <= algorithms.size() && algorithms[plan_index - 1]->domain() == m_domain;
    }
    // A pending refresh means the skew state has to be collected anew, so earlier success rates
    // say nothing about this run.
    if (fenro_skew_refresh_pending())
        return true;
    // Walks back from the step just before plan_index, so an index of 3 visits 2, 1 and 0. The
    // decrement inside the condition keeps the unsigned counter from being used after it wraps.
    for (unsigned i = std::min<std::size_t>(plan_index, algorithms.size()); i-- > 0;)
    {
        const FENRO_ALGORITHM_BASE& previous = *algorithms[i];
        if (!fenro_is_skew_alg_type(previous.GetAlgType()))
            continue;
        // Only the nearest skew step counts. On the same domain its rate must be strictly above
        // the minimum, so a rate equal to the minimum stops the repeat; on another domain it does
        // not hold this step back.
        if (previous.domain() == m_domain)
            return previous.GetSuccessRate() > m_min_success_rate;
        return true;
    }
    return true;
}

void FENRO_SKEW_OPT::ClearConnectionManagerCheckpoint() const
{
    // The checkpoint may only be dropped once there are no pending connection-manager changes.
    if (m_tdb_api->has_vcm_pending_changes())
        FENRO_INTERNAL_ERROR("!m_tdb_api->has_vcm_pending_changes()");
    // Without a connection manager (or outside a flow that keeps one) there is no log to clear.
    if (FENRO_AMU* amu = FENRO_AMU::Get(); amu != nullptr && amu->get_vcm() != nullptr)
        amu->clear_vcm_checkpoint_data();
}

// Settles whether edits go through the connection manager before the run starts. The explicit
// incremental-flow key keeps m_incr_flow on even without a manager; if only fenro_use_vcm asked
// for it, a missing manager turns it off.
bool FENRO_SKEW_OPT::PreRun()
{
    // fenro_use_vcm sends the skew edits through the connection manager only in a phase that keeps one.
    if (const FENRO_AMU* amu = FENRO_AMU::Get();
        !FENRO_KEYS::SKEW_OPT_INCR_FLOW.read() && (amu == nullptr || amu->get_vcm() == nullptr))
        m_incr_flow = false;
    // PostRun clears the checkpoint under the same RACAD exception, so the other kinds both start
    // and end a step with an empty log.
    if (m_run_post_route_skewopt && m_stgy != nullptr && GetAlgType() != FENRO_SKEW_BASED_RACAD::TYPE_ID)
        ClearConnectionManagerCheckpoint();
    return FENRO_ALGORITHM_BASE::PreRun();
}

// Finalizes skews only at the last step of the plan or at a skew step followed by a different kind
// of algorithm. Between consecutive skew steps the results stay in the tables for the next one.
bool FENRO_SKEW_OPT::PostRun()
{
    if (m_run_post_route_skewopt && m_stgy != nullptr && !m_stgy->algorithms().empty())
    {
        const unsigned i = m_stgy->cur_index();
        const unsigned n = static_cast<unsigned>(m_stgy->algorithms().size()) - 1;
        const bool last = i == n;
        // In a plan of 4 steps n is 3, so this can hold for steps 1 and 2 only. Testing i < n
        // first keeps the i + 1 lookup inside the plan.
        const bool before_other = i > 0 && i < n && !fenro_is_skew_alg_type(m_stgy->algorithms()[i + 1]->GetAlgType());
        // The flag outlives this step: PrepareSkewRun reads it in later skew runs to loosen their
        // deltas, and it is reset at the last step of the plan.
        if (before_other)
            fenro_set_last_skew_alg(true);
        if (last || before_other)
        {
            // The form follows the ideal-flow flag, which is switched off further down, so the
            // maps must be built before that happens.
            m_tables.BuildSkewIndexMaps(fenro_ideal_clk_skew_flow() ? FENRO_SKEW_MAP_FORM::IDEAL
                                                                    : FENRO_SKEW_MAP_FORM::DISCRETE);
            RefreshDspRam();
            // The skew-based RACAD kind leaves its skews to the RACAD analysis: nothing is written.
            if (m_skew_flow_mode == FENRO_SKEW_KIND_RACAD)
                CollectEdgeSkews();
            else
                CommitSkews();
            if (last)
            {
                DumpSkewValues();
                if (m_skew_flow_mode == FENRO_SKEW_KIND_GLOBAL)
                    AuditKeloFlopSites(*m_design, *m_design->get_atom_netlist());
                fenro_set_last_skew_alg(false);
            }
            // Timing is brought up to date with the committed skews before the ideal flow is left
            // and the tables are cleared.
            m_tdb_api->update_timing();
            fenro_set_ideal_clk_skew_flow(false);
            ClearSkewTables();
            // Since the tables are now empty, the next skew run has to go through the full
            // preparation; this flag also makes ShouldRunAt accept a later step when no leftover
            // registers remain.
            fenro_set_skew_refresh_pending(true);
        }
        if (GetAlgType() != FENRO_SKEW_BASED_RACAD::TYPE_ID)
            ClearConnectionManagerCheckpoint();
    }
    return FENRO_ALGORITHM_BASE::PostRun();
}

// Index 1 holds forward moves and index 0 the others, so one key can have a separate record in
// each direction. Returns null when there is none, and the pointer is valid only until that record
// is erased.
const FENRO_SKEW_MOVE_INFO* FENRO_SKEW_OPT::move_info(long long key, bool forward) const
{
    const auto& table = m_skew_opt_info_attr[forward ? 1 : 0];
    const auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}

// A successful move needs no record any more; erasing a key that is absent does nothing.
void FENRO_SKEW_OPT::OnMoveSucceeded(long long key, bool forward, void* /*pass_through*/)
{
    m_skew_opt_info_attr[forward ? 1 : 0].erase(key);
}

// Expects a record made before the move was tried and not yet marked as failed. The record is
// kept, not erased, so move_info can still report the failure.
void FENRO_SKEW_OPT::OnMoveFailed(long long key, bool forward, void* /*pass_through*/)
{
    auto& table = m_skew_opt_info_attr[forward ? 1 : 0];
    const auto it = table.find(key);
    if (it == table.end())
        FENRO_INTERNAL_ERROR("iter != m_skew_opt_info_attr.end()");
    if (it->second.failed_move())
        FENRO_INTERNAL_ERROR("!prev_info.failed_move()");
    it->second.failed = true;
}

void FENRO_SKEW_OPT::ClearSkewTables()
{
    m_shared.Clear();
    FENRO_SKEW_IDEAL_EDGES::shared().Clear();
    fenro_skew_surround_flops().clear();
    // Only an incremental run drops its move records, cascade values and changed locations here;
    // in the other modes these survive the call.
    if (fenro_skew_mode() == FENRO_SKEW_MODE_INCREMENTAL)
    {
        m_skew_opt_info_attr[0].clear();
        m_skew_opt_info_attr[1].clear();
        m_tables.ClearCascadeValueMap();
        m_changed_skew_locations.clear();
        m_rtm_flops.clear();
    }
}

// Sets the thresholds and index maps on every run, but rebuilds the initial skews, row clocks and
// calibration only when a refresh is pending. The blocks argument comes from
// UpdateIncrementalTargets and gates the row-clock preparation.
void FENRO_SKEW_OPT::PrepareSkewRun(bool blocks)
{
    // The skew-based RACAD kind only models its skews on the clock edges: nothing goes through the
    // connection manager.
    if (m_skew_flow_mode == FENRO_SKEW_KIND_RACAD)
        m_incr_flow = false;
    // Ideal offsets are fine-grained: small steps count, with a wide setup guard band and a narrow hold one
    // (the RACAD kind tolerates hold down to its violation limit).
    if (m_skew_flow_mode != FENRO_SKEW_KIND_GREEDY)
    {
        m_min_skew_value = 20;
        m_setup_skew_delta = 20;
        m_hold_skew_delta = m_skew_flow_mode == FENRO_SKEW_KIND_RACAD && fenro_skew_mode() == 0
                                ? m_hold_guard.limits().racad_hold_violate_limit
                                : 1;
        // The hold guard was given its own deltas at construction, so each change to the members
        // has to be passed on or the two would judge moves by different limits.
        m_hold_guard.set_skew_deltas(m_setup_skew_delta, m_hold_skew_delta);
    }
    // After the last skew step before other algorithms, a location's clock may carry as many skews as the LAB
    // has clocks: later runs take any gain (deltas of 1 ps) but only skews large enough to pay for a LAB clock.
    if (const int lab_clock_limit = fenro_settings().fenro_lab_clock_limit;
        fenro_last_skew_alg() && lab_clock_limit > 1)
    {
        // This block comes second on purpose, so it overrides the ideal-flow values: a global run
        // with deltas of 20 and 1 and a minimum of 20 ends up with 1, 1 and 45.
        m_location_scope.num_skew_slots = lab_clock_limit;
        m_setup_skew_delta = 1;
        m_hold_skew_delta = 1;
        m_min_skew_value = 45;
        m_hold_guard.set_skew_deltas(m_setup_skew_delta, m_hold_skew_delta);
    }
    const bool incremental = fenro_skew_mode() == FENRO_SKEW_MODE_INCREMENTAL;
    m_single_incr_node = incremental && fenro_incr_skew_set().size() == 1;
    m_use_std_delta = m_skew_flow_mode == FENRO_SKEW_KIND_GLOBAL && fenro_skew_mode() == 0;
    // Built ahead of the early return below because each run needs maps in the form of its own
    // kind, refreshed or not.
    m_tables.BuildSkewIndexMaps(m_skew_flow_mode == FENRO_SKEW_KIND_GREEDY ? FENRO_SKEW_MAP_FORM::DISCRETE
                                                                           : FENRO_SKEW_MAP_FORM::IDEAL);
    // Without a pending refresh the initial skews gathered by an earlier run still stand, and
    // collecting them again would be wasted work.
    if (!fenro_skew_refresh_pending())
        return;
    const bool ideal = m_skew_flow_mode != FENRO_SKEW_KIND_GREEDY;
    // A greedy run turns the flag off here, so the PostRun that follows picks the discrete maps.
    fenro_set_ideal_clk_skew_flow(ideal);
    if (ideal)
    {
        const bool racad = m_skew_flow_mode == FENRO_SKEW_KIND_RACAD;
        // With positive skews only the edges start where they are; otherwise a common shift leaves room to
        // move clocks earlier too.
        FENRO_SKEW_IDEAL_EDGES::shared().SaveAndShiftClockEdges(
            *m_tdb_api, SkewableClockEdges(), FENRO_SKEW_IDEAL_EDGES::PREPARATION_SHIFT,
            !m_idea_skew_positive_only && !racad, racad || !incremental);
    }
    const FENRO_ROW_CLOCK_ACCESS access(*m_tdb_api, FENRO_AMU::Get(), m_incr_flow);
    // A local filter collects the row-clock options for the helpers; its two switches are copied
    // back into the members after PrepareRowClocks, which may have turned them off.
    FENRO_SKEW_CELL_FILTER row_clocked{m_cell_filter.alm_leim_opt, m_dim_row_clock_opt, m_ram_dsp_row_clock_opt};
    FENRO_ROW_CLOCK_PREP_SCOPE prep{*m_design,       access,      *FENRO_AMU::Get(), m_clock_values,
                                    m_value_context, row_clocked, m_cascade_skew};
    prep.use_std_delta = m_use_std_delta;
    prep.ideal_flow = ideal;
    prep.racad = m_skew_flow_mode == FENRO_SKEW_KIND_RACAD;
    prep.skew_mode = fenro_skew_mode();
    // The initial skews are collected before row clocks are prepared or settings calibrated, since
    // both of those steps can change the clocks.
    CollectInitialSkews(fenro_incr_skew_set(), prep);
    if (blocks && !prep.racad && (m_ram_dsp_row_clock_opt || m_dim_row_clock_opt))
    {
        PrepareRowClocks(fenro_incr_skew_set(), m_row_clock_regions, prep);
        // A preparation the connection manager refused switches the row-clock options off for good.
        m_ram_dsp_row_clock_opt = row_clocked.ram_dsp_row_clock_opt;
        m_dim_row_clock_opt = row_clocked.dim_row_clock_opt;
    }
    // Measuring means applying real settings to the registers, so it is skipped for ideal offsets
    // and when edits go through the connection manager.
    if (!ideal && !m_incr_flow)
        CalibrateRegisterSettings(prep);
    // The skew every register's clock starts the run with, before any step of it.
    for (const CDB_ATOM_NODE* node : m_design->get_atom_netlist()->nodes())
        if (const CDB_ATOM_ITERM* clock = node->is_ff() ? node->get_input_term_by_type(DB_IPORT_CLK) : nullptr)
            m_clock_values.GetCellMode(clock, *m_design, m_value_context);
}

// Measures the delay of each register skew setting by applying it to the whole design, updating
// timing and reading the result into m_delays.
void FENRO_SKEW_OPT::CalibrateRegisterSettings(const FENRO_ROW_CLOCK_PREP_SCOPE& prep)
{
    const int flop_id = fenro_settings().fenro_skew_flop_id;
    const FENRO_SKEW_CALIBRATION_SCOPE scope{*m_design, m_clock_values, m_value_context, prep.filter, flop_id};
    const FENRO_ROW_CLOCK_MOVE_SCOPE move{prep.access, *m_design, m_delays,
                                          prep.skew_mode == FENRO_SKEW_MODE_INCREMENTAL};
    FENRO_INIT_ROW_CLOCK_TABLE batch;
    // The timing update belongs to the step: without it CalibrateSkewType would read delays from
    // the previous setting.
    const auto set_all = [&](int setting) {
        SetAllSkews(batch, setting, m_row_clock_regions, prep, move, flop_id);
        m_tdb_api->update_timing();
    };
    // Setting 1 is measured last: its deltas are written over the unskewed delays the others are measured
    // against.
    CalibrateSkewType(0, m_delays, scope);
    // Setting 0 has already been measured on the design as it stood, so the loop covers only the
    // other three, each applied before it is measured.
    for (const int setting : {2, 3, 1})
    {
        set_all(setting);
        CalibrateSkewType(setting, m_delays, scope);
    }
    // Puts the registers back to setting 0, with timing updated, so that the run does not start
    // from the last setting measured.
    set_all(0);
}

// The list depends on the current skew mode and incremental set, so it is gathered afresh on each
// call instead of being cached.
std::vector<TDB_EDGE*> FENRO_SKEW_OPT::SkewableClockEdges() const
{
    std::vector<TDB_EDGE*> edges;
    CollectClockEdges(*m_design->get_atom_netlist(), fenro_incr_skew_set(), fenro_skew_mode(), *m_tdb_api, edges);
    return edges;
}

// Takes the place of CommitSkews for the RACAD kind: the skews found on the clock edges go into
// the map of FENRO_RACAD_MGR, not into the netlist.
void FENRO_SKEW_OPT::CollectEdgeSkews()
{
    // In the normal skew mode the edges go back to their saved delays; the RACAD analysis reads the skews.
    FENRO_SKEW_IDEAL_EDGES::shared().CollectEdgeSkews(*m_tdb_api, SkewableClockEdges(),
                                                      FENRO_RACAD_MGR::edge_skew_map(), fenro_skew_mode() == 0);
}

// Opens the state that EndSkewRun closes. It follows PrepareSkewRun, so the edits made while
// preparing are not seen by the observers.
void FENRO_SKEW_OPT::BeginSkewRun()
{
    // Observers go on before the flop manager is filled, so no register created or removed from
    // then on is missed.
    attach_or_detach_observers(true);
    const int mode = fenro_skew_mode();
    switch (m_skew_flow_mode)
    {
    case FENRO_SKEW_KIND_RACAD: m_flop_mgr.Initialize(mode == FENRO_SKEW_MODE_RACAD_REMOVED, false, false); break;
    case FENRO_SKEW_KIND_GLOBAL: m_flop_mgr.Initialize(false, false, false); break;
    default: m_flop_mgr.Initialize(false, false, mode == FENRO_SKEW_MODE_INCREMENTAL); break;
    }
    // Counters start from zero so that the statistics and the result of RunSkewOpt describe this
    // run alone.
    reset_counters();
    m_tdb_api->set_skew_mode(true);
}

// Undoes BeginSkewRun and consumes the incremental set. The next incremental run needs a newly
// filled set, otherwise RunSkewOpt returns at once.
void FENRO_SKEW_OPT::EndSkewRun()
{
    attach_or_detach_observers(false);
    // An incremental run happens inside a post-route solution's costing, whose changed-flop tracking
    // must go on.
    m_flop_mgr.Reset(fenro_skew_mode() == FENRO_SKEW_MODE_INCREMENTAL);
    m_tdb_api->set_skew_mode(false);
    m_flop_list.clear();
    m_list_stale = true;
    fenro_incr_skew_set().clear();
}

void FENRO_SKEW_OPT::attach_or_detach_observers(bool attach)
{
    // Makes repeated calls harmless: attaching twice would otherwise rebuild connections that are
    // already in place.
    if (observing() == attach)
        return;
    if (!attach)
    {
        for (boost::signals2::scoped_connection& connection : m_atom_connections)
            connection.disconnect();
        return;
    }
    CDB_ATOM_NOTIFIER& notifier = CDB_ATOM_NODE::get_notifier();
    // Drops the record as well as marking the list stale, because a record kept for a removed atom
    // would refer to a register that no longer exists.
    const auto forget = [this](CDB_ATOM_NODE* atom) {
        if (!atom->is_ff())
            return;
        m_flop_mgr.RemoveFlop(atom);
        m_list_stale = true;
    };
    m_atom_connections[0] = notifier.atom_created.connect([this](CDB_ATOM_NODE* atom) {
        if (!atom->is_ff())
            return;
        m_flop_mgr.AddAtom(atom);
        m_list_stale = true;
    });
    m_atom_connections[1] = notifier.atom_removed.connect(forget);
    // A changed bit leaves the register and its record in place, so only the list needs
    // rebuilding.
    m_atom_connections[2] = notifier.atom_bit_changed.connect([this](CDB_ATOM_NODE* atom, unsigned, unsigned) {
        if (atom->is_ff())
            m_list_stale = true;
    });
    // A register that loses an output terminal is treated just like a removed one.
    m_atom_connections[3] =
        notifier.oterm_removed.connect([forget](CDB_ATOM_NODE* atom, CDB_ATOM_OTERM*) { forget(atom); });
}

void FENRO_SKEW_OPT::RunInProfileBin(const char* group, const char* name)
{
    // The bin closes when this object leaves scope, so it covers the whole of RunSkewOpt, early
    // returns included.
    const SKEW_PROFILE_BIN bin(group, name);
    RunSkewOpt(0);
}

// Runs one optimization pass and returns true if at least one move succeeded. The order is fixed:
// targets before preparation, preparation before the observers and skew mode, and teardown last.
bool FENRO_SKEW_OPT::RunSkewOpt(int origin)
{
    const bool incremental = fenro_skew_mode() == FENRO_SKEW_MODE_INCREMENTAL;
    if (incremental && fenro_incr_skew_set().empty())
        return false;
    m_from_solution = origin == FENRO_INCR_SKEW_FROM_SKEW_SOLN;
    // Leftover registers are used only by non-incremental runs; an incremental run ignores them at
    // this point.
    m_prev_skew_results = !incremental && !fenro_skew_surround_flops().empty();
    if (m_prev_skew_results)
    {
        // The ids are saved before the shared set is emptied, so this run can recognize the
        // registers while new failures collect in a clean set.
        for (const CDB_ATOM_NODE* reg : fenro_skew_surround_flops())
            m_prev_skew_registers.push_back(reg->get_id());
        std::sort(m_prev_skew_registers.begin(), m_prev_skew_registers.end());
        fenro_skew_surround_flops().clear();
    }
    // The guard's flags must describe this run before PrepareSkewRun and OptimizeFlops make use of
    // it.
    FENRO_SKEW_HOLD_FLAGS& flags = m_hold_guard.flags();
    flags.skew_mode = fenro_skew_mode();
    flags.prev_skew_results = m_prev_skew_results;
    const bool blocks = UpdateIncrementalTargets(origin, fenro_incr_skew_set(), *m_design, *m_tdb_api);
    PrepareSkewRun(blocks);
    BeginSkewRun();
    if (blocks && (fenro_skew_refresh_pending() || m_skew_flow_mode != FENRO_SKEW_KIND_GREEDY) &&
        (!incremental || m_from_solution))
        RefreshDspRam();
    // Cleared only now because PrepareSkewRun and the RAM and DSP refresh above both read it. An
    // incremental run leaves the flag alone, so the next full run still does its refresh.
    if (!incremental)
        fenro_set_skew_refresh_pending(false);
    OptimizeFlops();
    if (incremental)
        ClearSkewTables();
    else
    {
        const float tried = static_cast<float>(moves_tried);
        // Zero tries would divide by zero, so the rate is then reported as 0. With 200 tries and 5
        // Fmax improvements it is 0.025, printed as 2.50%.
        const float fmax_rate = moves_tried == 0 ? 0.0f : static_cast<float>(fmax_improving_moves) / tried;
        fenro_debug_printf("========================================");
        fenro_debug_printf("FENRO Useful Skew Optimization Statistics:");
        fenro_debug_printf("----------------------------------------");
        fenro_debug_printf("Num Skews Tried: %u", moves_tried);
        fenro_debug_printf("Num Skews Succeeded: %u [%.2f%%]", moves_succeeded, success_rate() * 100.0f);
        fenro_debug_printf("Fmax improving moves: %u [%.2f%%]", fmax_improving_moves, fmax_rate * 100.0f);
        fenro_debug_printf("----------------------------------------");
        if (const TDB_NETLIST* timing = TDB_MANAGER::get()->get_tdb_netlist(); timing != nullptr)
            fenro_debug_printf("Worst hold slack after skew optimization: %d ps",
                               timing->get_sta().get_worst_hold_slack_of_design());
    }
    m_from_solution = false;
    m_prev_skew_results = false;
    m_prev_skew_registers.clear();
    EndSkewRun();
    // Read after the teardown, which works because EndSkewRun does not touch the counters.
    return moves_succeeded != 0;
}

FENRO_GREEDY_SKEW::FENRO_GREEDY_SKEW(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain)
    : FENRO_SKEW_OPT(stgy, domain, 0)
{
}

// Returns true on each path, so a step that is switched off, does not apply or finds nothing to
// gain is not reported as a failure.
bool FENRO_GREEDY_SKEW::Run()
{
    if (!m_run_post_route_skewopt || !fenro_is_kelo_plan_family(m_device_family_code))
        return true;
    // When the flow calls skew optimization separately after post-route work, only a design whose
    // strategy is the post-route greedy skew one proceeds; for others this step does nothing.
    if (fenro_settings().flow_call_post_opt_skew_opt &&
        m_design->get_strategy() != FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY)
        return true;
    if (ShouldRun())
        RunInProfileBin("Post Route Skew Optimization", "FENRO SkewOpt");
    return true;
}
