#pragma once
// The clock-skew optimiser of the routed design: every register can take one of a few programmable
// clock-delay settings, and the optimiser raises, one step at a time, the setting of registers whose input
// paths are more critical than their output paths, keeping a step only when the design's setup WNS cost
// improves (or stays equal while the register's input gains) and hold survives. One object per timing domain
// of a plan; as an incremental skew core it re-runs its loop on the registers a post-route change touched.
//
// The registers of one placement location share its few delayed clock lines: a step goes to a slot of the
// location, and registers sharing a re-valued line move with it.
// The kinds differ in when they run, how their register records are kept and how a plan's last skew step
// finishes (fenro_skew_kinds.h holds the global and skew-based RACAD kinds). Those two kinds work on ideal
// clock-edge offsets: their runs save the clock edges first, the loop moves clock edges instead of writing
// settings, and the plan's skew work ends by collecting the skews (RACAD) or turning them into settings.

#include "fitter/fenro/h/fenro_algorithm_base.h"
#include "fitter/fenro/h/fenro_retime_base.h"
#include "fitter/fenro/h/fenro_row_clock_regions.h"
#include "fitter/fenro/h/fenro_rtm_flop_mgr.h"
#include "fitter/fenro/h/fenro_skew_clock_values.h"
#include "fitter/fenro/h/fenro_skew_core.h"
#include "fitter/fenro/h/fenro_skew_group.h"
#include "fitter/fenro/h/fenro_skew_hold_guard.h"
#include "fitter/fenro/h/fenro_skew_ideal_edges.h"
#include "fitter/fenro/h/fenro_skew_shared_tables.h"
#include "fitter/fenro/h/fenro_skew_tables.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <unordered_map>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class FENRO_DESIGN;
class FENRO_STGY;
class FENRO_TDB_API;
class TDB_EDGE;
struct FENRO_ROW_CLOCK_PREP_SCOPE;

// Results of one attempt on a register.
enum SKEW_STATUS : int
{
    SKEW_NOT_IMPROVED = 0,  // applied, timing did not improve
    SKEW_ABANDONED = 1,     // a register of the group has no usable record
    SKEW_LACKS_MARGIN = 2,  // the output side cannot absorb the step
    SKEW_NO_SETTING = 4,    // no delayed clock line of the location can take the step
    SKEW_CEILING = 5,       // the register is on its last setting
    SKEW_HOLD_VIOLATED = 6, // hold failed after the move
    SKEW_SUCCESS = 7,       // kept
    SKEW_NOT_APPLIED = 9,   // the change could not be implemented
};

// The skew kinds (m_skew_flow_mode).
enum FENRO_SKEW_KIND : int
{
    FENRO_SKEW_KIND_GREEDY = 0,
    FENRO_SKEW_KIND_GLOBAL = 1,
    FENRO_SKEW_KIND_RACAD = 2,
};

// Per register key: whether an attempt on it failed.
struct FENRO_SKEW_MOVE_INFO
{
    bool failed = false;
    bool failed_move() const { return failed; }
};

class FENRO_SKEW_OPT : public FENRO_ALGORITHM_BASE, public FENRO_RETIME_BASE<long long>, public FENRO_SKEW_CORE
{
public:
    // The algorithm name every skew object carries ("fenro_useful_skew_opt").
    static const char* const NAME;

    static constexpr int TYPE_ID = 8;

    FENRO_SKEW_OPT(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain, int flow_mode);
    ~FENRO_SKEW_OPT() override;

    int GetAlgType() const override { return TYPE_ID; }

    float GetSuccessRate() const override { return success_rate(); }
    bool PreRun() override;
    bool PostRun() override;

    // One run of the register loop (origin 0 from Run, 3 from a skew solution, 4 from the post-route
    // costing). True when a setting was kept.
    bool RunSkewOpt(int origin) override;
    // Whether this plan step runs: the previous skew step of the same domain must have succeeded often enough,
    // unless a refresh is pending.
    bool ShouldRun() const;
    // The same for the step at `plan_index` of its plan.
    bool ShouldRunAt(unsigned plan_index) const;

    void OnMoveSucceeded(long long key, bool forward, void* pass_through = nullptr) override;
    void OnMoveFailed(long long key, bool forward, void* pass_through = nullptr) override;

    // The settings of the registers written for good: without the incremental flow each register gets the
    // setting of its recorded value, then a full timing update.
    void CommitSkews();
    // With fenro_skew_flop_value_debug: the registers with a non-zero setting into
    // "fenro_dump_skew_values.txt".
    void DumpSkewValues();
    // The skew-based RACAD finish: the skews the clock edges ended with go to the RACAD analysis' table and,
    // in the normal skew mode, the edges get their saved delays back.
    void CollectEdgeSkews();

    int skew_flow_mode() const { return m_skew_flow_mode; }
    int max_non_crit_accepts() const { return m_max_non_crit_accepts; }
    int crit_range() const { return m_crit_range; }
    float min_success_rate() const { return m_min_success_rate; }
    int min_skew_value() const { return m_min_skew_value; }
    // Slots per location the run's register loop fills.
    int num_skew_slots() const { return m_location_scope.num_skew_slots; }
    int setup_skew_delta() const { return m_setup_skew_delta; }
    int hold_skew_delta() const { return m_hold_skew_delta; }
    int half_sector_clk_limit() const { return m_half_sector_clk_limit; }
    int flop_range() const { return m_flop_range; }
    bool ram_dsp_row_clock_opt() const { return m_ram_dsp_row_clock_opt; }
    bool dim_row_clock_opt() const { return m_dim_row_clock_opt; }
    bool enhance_skew() const { return m_enhance_skew; }
    bool incr_flow() const { return m_incr_flow; }
    // Whether the core listens to the netlist's atom signals (during a run).
    bool observing() const { return m_atom_connections[0].connected(); }
    // Whether the register list must be collected afresh (a run's netlist changes make it stale).
    bool flop_list_stale() const { return m_list_stale; }
    const FENRO_SKEW_TABLES& tables() const { return m_tables; }
    const FENRO_SKEW_CLOCK_VALUES& clock_values() const { return m_clock_values; }
    // The calibrated and standard deltas of the settings.
    const FENRO_SKEW_DELAYS& delays() const { return m_delays; }
    FENRO_SKEW_HOLD_GUARD& hold_guard() { return m_hold_guard; }
    // Whether this run takes its registers from the failures an earlier skew step recorded.
    bool prev_skew_results() const { return m_prev_skew_results; }
    // The move info of a key (null when absent).
    const FENRO_SKEW_MOVE_INFO* move_info(long long key, bool forward) const;

protected:
    // The register loop (one attempt per iteration, stop rules).
    void OptimizeFlops();
    // Refreshes the register list when needed and queues the next register worth a step.
    bool BuildQueue(std::vector<FENRO_SKEW_CANDIDATE>& queue, bool wns_changed, int last_status);
    // Raises the register's setting by one step and keeps it when timing improves and hold survives.
    SKEW_STATUS TrySkewFlop(const FENRO_SKEW_CANDIDATE& entry);
    // The registers of the domain whose data input is within the crit range of the worst margin, most
    // critical first.
    void CollectSkewFlops();
    // Whether a listed register deserves a step now; appends it to the queue (its location's sinks and
    // slots are recorded on the location's first visit).
    bool ConsiderSkewFlop(CDB_ATOM_NODE* reg, std::vector<FENRO_SKEW_CANDIDATE>& queue);
    // The register's record with margins and hold slack of the present timing; null when it has no valid one.
    FENRO_RTM_FLOP* SkewRecord(CDB_ATOM_NODE* reg);
    // After a move: hold around the moved registers' clock inputs, repaired where it fails; false when it
    // cannot be met. `fixed` tells whether a repair was used.
    bool HoldMetAfterMove(const FENRO_SKEW_CANDIDATE& entry, const std::vector<CDB_ATOM_NODE*>& moved, bool& fixed);
    // Empties the tables the skew runs of a plan share: clock values and cell modes, the locations' sinks
    // and slots, the calibrated and standard deltas and the registers of failed attempts.
    void ClearSkewTables();
    // Makes sure the standard deltas have a reference step: one already measured (the first register setting,
    // or without `registers_only` the first row-clock step), else the first setting measured now on a LEIM
    // register of the domain that has none (put on, timed, taken back). False when there is none to measure.
    bool EnsureReferenceSkew(bool registers_only);
    // The last setting index of a register of this cell mode (the last ideal step in the ideal flow).
    int SkewCeiling(int mode) const;
    // The delay of a register's step `index`: its setting's, or the ideal step in the ideal flow.
    std::int32_t RegisterStepValue(int index, int mode) const;
    // A register's clock edge moved by an ideal step, with the delays it had before.
    struct IDEAL_EDGE_CHANGE
    {
        TDB_EDGE* edge = nullptr;
        FENRO_DELAY_VECTOR saved;
    };
    // Moves the clock edges of `nodes` by `amount` ps (the standard deltas of the amount when they are in use).
    std::vector<IDEAL_EDGE_CHANGE> ApplyIdealStep(const std::vector<CDB_ATOM_NODE*>& nodes, std::int32_t amount);
    // Sets a run up: the value-to-index maps (discrete for the greedy kind) and, when the tables were emptied
    // since the last run, the ideal clock-edge flow of the other kinds with their saved clock edges, the
    // skew every clock input starts with, the spare row clocks (when `blocks` take part) and, outside the
    // ideal and the incremental flows, the calibration of the register settings.
    void PrepareSkewRun(bool blocks);
    // Measures the clock-edge deltas of the settings 0, 2, 3 and 1, each put on every skewable input at
    // once, then puts setting 0 back.
    void CalibrateRegisterSettings(const FENRO_ROW_CLOCK_PREP_SCOPE& prep);
    // The block loop of a run: RAM, LUT-RAM, DSP and floating-point MAC blocks take row-clock steps while
    // their input side is the more critical one. Its attempts count in the core's statistics.
    void RefreshDspRam();
    // Puts a block's row-clock step `old_type` -> `new_type` of `amount` ps on its clock edge: through the
    // connection manager in the incremental flow (false when the move or its implementation fails), as an
    // ideal offset in the ideal flow, else from the calibrated deltas.
    bool ApplyDspRamClockSkew(CDB_ATOM_ITERM* input, TDB_EDGE* edge, const FENRO_DELAY_VECTOR& present,
                              std::vector<CDB_ATOM_ITERM*>& changed, int amount, int old_type, int new_type);
    // The ideal flow's commit: the saved clock edges come back and every register and (with the row-clock
    // option) block clock input takes the device setting its modelled skew rounds down to.
    void CommitIdealSkews();
    // The first clock edge of every clock input the run may change.
    std::vector<TDB_EDGE*> SkewableClockEdges() const;
    void BeginSkewRun();
    void EndSkewRun();
    // With no connection-manager changes pending, forgets the manager's checkpoint log.
    void ClearConnectionManagerCheckpoint() const;
    // Connects (or disconnects) the handlers that keep the register records and the register list in step
    // with atoms created or removed during a run; nothing when already in that state.
    void attach_or_detach_observers(bool attach);
    // Run's body for the kinds: RunSkewOpt from the plan, inside the kind's profiling bin.
    void RunInProfileBin(const char* group, const char* name);

    int m_skew_flow_mode;
    FENRO_DESIGN* m_design;
    FENRO_TDB_API* m_tdb_api;
    int m_device_family_code;
    int m_debug_level;
    int m_max_non_crit_accepts;
    int m_max_queue_size;
    int m_crit_range;
    int m_setup_skew_delta;
    int m_hold_skew_delta;
    int m_min_skew_value;
    float m_min_success_rate;
    bool m_is_4skew_device;
    bool m_run_post_route_skewopt;
    bool m_incr_flow;
    bool m_ram_dsp_row_clock_opt;
    bool m_idea_skew_positive_only;
    bool m_cascade_skew;          // fenro_call_cascade_skew_opt on a four-step device
    bool m_use_std_delta = false; // the global kind outside the incremental mode: standard deltas
    bool m_dim_row_clock_opt;
    bool m_enhance_skew;
    int m_half_sector_clk_limit;
    int m_flop_range;
    bool m_from_solution = false;
    bool m_single_incr_node = false;
    bool m_prev_skew_results = false;
    // The atom ids of the registers an earlier step's failures left, taken from the process-wide set at the
    // start of a run on them.
    std::vector<std::uint32_t> m_prev_skew_registers;
    unsigned m_iteration = 0;
    int m_list_pos = 0;
    bool m_list_stale = true; // the register list must be rebuilt before the next pick
    FENRO_SKEW_TABLES m_tables;
    FENRO_SKEW_SHARED_TABLES& m_shared = FENRO_SKEW_SHARED_TABLES::shared();
    FENRO_SKEW_CLOCK_VALUES& m_clock_values = m_shared.clock_values;
    FENRO_SKEW_VALUE_CONTEXT m_value_context{m_tables, nullptr, false};
    FENRO_SKEW_CELL_FILTER m_cell_filter;
    FENRO_SKEW_SLOTS& m_slots = m_shared.slots;
    FENRO_SKEW_LOCATION_SINKS& m_sinks = m_shared.sinks;
    FENRO_SKEW_DELAYS& m_delays = m_shared.delays;
    FENRO_ROW_CLOCK_REGIONS& m_row_clock_regions = m_shared.row_clock_regions;
    FENRO_SKEW_LOCATION_SCOPE m_location_scope{*m_design, m_clock_values, m_value_context,           m_cell_filter,
                                               m_slots,   m_sinks,        m_tables.num_skew_slots(), false};
    // The locations whose slots a kept move changed since the last legality check.
    KTL_HASH_LITE<std::int64_t, bool> m_changed_skew_locations;
    // The registers that move with the register under consideration.
    std::vector<FENRO_RTM_FLOP*> m_rtm_flops;
    FENRO_RTM_FLOP_MGR m_flop_mgr;
    FENRO_SKEW_HOLD_GUARD m_hold_guard;
    std::vector<CDB_ATOM_NODE*> m_flop_list;
    std::unordered_map<long long, FENRO_SKEW_MOVE_INFO> m_skew_opt_info_attr[2];
    boost::signals2::scoped_connection m_atom_connections[4];
};

// Strategy 256 (and the kelo post-route phase, and the incremental core): discrete settings.
class FENRO_GREEDY_SKEW final : public FENRO_SKEW_OPT
{
public:
    static constexpr int TYPE_ID = 10;
    FENRO_GREEDY_SKEW(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain);
    int GetAlgType() const override { return TYPE_ID; }
    // Nothing unless fenro_run_post_route_skewopt, on the kelo families, and ShouldRun agree. Always true.
    bool Run() override;
};

// Whether a plan step's type id is one of the skew kinds (global 9, greedy 10, skew-based RACAD 11).
constexpr bool fenro_is_skew_alg_type(int type)
{
    return type == 9 || type == 10 || type == 11;
}
