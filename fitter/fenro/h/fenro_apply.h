#pragma once
// The apply engine of the local-improvement algorithms: collects drivers through a generator, keeps the
// solutions proposed for them, and tries each solution with the apply step, which keeps it or returns the
// netlist to the state before the try by its effect on the timing costs. One engine per pass of a flow;
// single-threaded (every try edits the netlist and the host's timing).

#include "fitter/fenro/h/fenro_apply_driver.h"
#include "fitter/fenro/h/fenro_apply_ml.h"
#include "fitter/fenro/h/fenro_apply_soln.h"
#include "fitter/fenro/h/fenro_wns.h"
#include "host/netlist/h/cdb_netlist_key_ops.h"
#include "kcore/h/ktl_hash_lite_sys.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <vector>

class CDB_ATOM_LOGICAL_PORT;
class CDB_ATOM_NODE;
class FENRO_DESIGN;
class FENRO_SOLN_DUMPER;
class FENRO_SOLN_GENERATOR;
class FENRO_TDB_API;
class TDB_NODE;
template <class T>
class AMM_ATOM_ATTR;
template <class T>
class AMM_ATOM_ATTR_SPARSE;

// Tries of solutions not named "ROLL" over the life of the process (the slack checks' "try_cnt").
extern std::int32_t fenro_try_count;

// The RACAD mode the critical-path pass requests when flow_call_global_skew_opt is on (5 until a flow
// chooses another).
extern std::int32_t fenro_racad_mode;

// Pin -> the local WNS cost recorded by an accepted try that left the global cost unchanged.
using FENRO_TRIED_PINS = KTL_HASH_LITE<CDB_ATOM_LOGICAL_PORT, std::int32_t, LOGICAL_PORT_CHAINED_OPS>;

// The generators a pass works through, in order; the caller owns them.
using FENRO_GENERATOR_LIST = std::vector<FENRO_SOLN_GENERATOR*>;

class FENRO_APPLY
{
public:
    // Reads the engine's settings; the design singleton must exist.
    FENRO_APPLY();
    ~FENRO_APPLY();
    FENRO_APPLY(const FENRO_APPLY&) = delete;
    FENRO_APPLY& operator=(const FENRO_APPLY&) = delete;

    // ---- services of the passes and generators ----
    // Registers the driver the generator's visit_driver returns; outputs without an atom or in a netlist
    // that cannot be modified are not visited.
    void add_driver(CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm);
    // For an input-terminal node: the terminal's register (when unmarked with a single driving output),
    // then the terminal's source atom once per `seen` value.
    void add_drivers_of_timing_node(const TDB_NODE* node, AMM_ATOM_ATTR<int>& seen);
    // Appends the generator's solutions for the driver, each told its driver, pin, engine and source LAB.
    void generate_solutions(const FENRO_APPLY_DRIVER* driver);
    // Internal error while no marked attribute is set for the pass.
    bool is_marked(const CDB_ATOM_NODE* atom) const;
    // Sets the atom's mark for the pass (internal error without a marked attribute).
    void mark(const CDB_ATOM_NODE* atom);
    // Keeps the atom out of later LAB repacks (while fenro_use_bump_blacklist is on).
    void blacklist_atom(const CDB_ATOM_NODE* atom);
    void clear_drivers() { m_drivers.clear(); }
    void clear_solutions() { m_solutions.clear(); }
    // Forgets the output in the list the TNS pass collects.
    void forget_oterm(const CDB_ATOM_OTERM* oterm);

    // ---- the apply step ----
    // Tries one solution: true when accepted. `decide` false leaves the change in place under the caller's
    // marker; `no_check` judges by implementation and LAB legality alone; without `allow_open_changes` a
    // decided try must leave the change tree empty.
    bool apply_solution(FENRO_APPLY_SOLN& soln, bool decide, bool no_check, bool allow_open_changes);
    // The accept rule on a freshly timed design; refreshes m_wns_map.
    bool check_timing(const FENRO_APPLY_SOLN& soln, bool apply_min_margin_gain);
    // The optional hold and incremental-slack consistency checks around a try.
    void check_slack(bool after);
    // After a rollback: the costs must be those from before the try.
    void check_undo_cost(const FENRO_APPLY_SOLN& soln);
    // LABs the solution names must stay legal; the destination LAB is repacked.
    bool legalize_solution(const FENRO_APPLY_SOLN& soln);

    // ---- the apply loop ----
    // Tries the listed solutions in order until one is kept (true); stops early, false, once the window of
    // recent tries gained too little. Every listed solution is deleted afterwards.
    bool apply_solutions(bool no_check);

    // ---- per-domain passes (null domain: every domain) ----
    // The critical-path pass with its RACAD request, between two Fmax reports.
    void apply_crit_paths(const FENRO_GENERATOR_LIST& generators, const TDC_INCR_WNS_DOMAIN* domain);
    void apply_crit_paths_one(FENRO_SOLN_GENERATOR* generator, const TDC_INCR_WNS_DOMAIN* domain);
    void apply_domains(const FENRO_GENERATOR_LIST& generators, const TDC_INCR_WNS_DOMAIN* domain);
    // Iterations of every generator over one domain: true when something was kept.
    bool apply_domain(const FENRO_GENERATOR_LIST& generators, const TDC_INCR_WNS_DOMAIN& domain);
    // Iterations of one generator over the domain's critical drivers: true when something was kept.
    bool apply_generator(FENRO_SOLN_GENERATOR* generator, const TDC_INCR_WNS_DOMAIN& domain);
    // The drivers of the domain's minimum-margin nodes, in driver order.
    void collect_drivers(const TDC_INCR_WNS_DOMAIN& domain);
    // The TNS pass over every driver within `crit_range` of the worst slack, between two Fmax reports.
    void apply_tns(const FENRO_GENERATOR_LIST& generators, int crit_range, int iterations, bool use_new);
    void apply_tns_one(FENRO_SOLN_GENERATOR* generator, int crit_range, int iterations, bool use_new);
    bool apply_tns_outer(const FENRO_GENERATOR_LIST& generators, int crit_range, int iterations, bool use_new);
    bool apply_tns_inner(FENRO_SOLN_GENERATOR* generator, int crit_range);
    bool apply_tns_inner_new(FENRO_SOLN_GENERATOR* generator, int crit_range);
    // The post-DFS pass: every output met by the backward walks from the endpoints within fenro_apply_dfs_cr,
    // tried without a timing check.
    void apply_post_dfs(FENRO_SOLN_GENERATOR* generator);

    // ---- single-driver entries ----
    // The driver's solutions, largest margin first, until one is kept (true).
    bool apply_one_driver(FENRO_SOLN_GENERATOR* generator, CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm,
                          bool no_check);
    // The driver towards its most critical load, solutions in generation order, under a marked attribute.
    bool apply_one_driver_marked(FENRO_SOLN_GENERATOR* generator, CDB_ATOM_OTERM* oterm, bool allow_open_changes);
    // The first solution of the atom's most critical output towards its most critical load.
    void unit_apply(FENRO_SOLN_GENERATOR* generator, CDB_ATOM_NODE* atom, bool no_check);
    // Tries the first solution of every hierarchy-boundary atom (every LUT and register with `all`) and
    // reports whether keeping or undoing it agrees with the timing numbers.
    void apply_khd_test(FENRO_SOLN_GENERATOR* generator, bool all);
    bool apply_khd_atom(CDB_ATOM_NODE* atom, bool all);

    std::int32_t accepted_count() const { return m_accepted_count; }
    const FENRO_TRIED_PINS& tried_pins() const { return m_tried_pins; }
    const FENRO_APPLY_ML& ml() const { return m_ml; }

    // ---- set and read by the passes ----
    FENRO_SOLN_GENERATOR* m_generator = nullptr;
    AMM_ATOM_ATTR<int>* m_marked = nullptr;
    std::vector<std::unique_ptr<FENRO_APPLY_SOLN>> m_solutions;
    std::vector<std::unique_ptr<FENRO_APPLY_DRIVER>> m_drivers;
    std::vector<CDB_ATOM_OTERM*> m_tns_oterms;
    FENRO_WNS_MAP m_wns_map;       // the current map
    FENRO_WNS_MAP m_saved_wns_map; // the map at the start of the try
    // The timing domain of the running per-domain pass; null outside one.
    const TDC_INCR_WNS_DOMAIN* m_pass_context = nullptr;

private:
    // A pass's generator and "marked" attribute for its length (fenro_apply_pass_scope.h).
    class PASS_SCOPE;

    // Timing netlist up to date and a fresh design map in m_wns_map.
    void refresh_wns_map();
    // The pin's min margin against `map`; CDB_MAX_TSM_DELAY without a timing node.
    std::int32_t pin_min_margin(const FENRO_APPLY_SOLN& soln, const FENRO_WNS_MAP& map) const;
    // False when the memo says the pin has not recovered the local cost an earlier accept left it at.
    bool pin_worth_trying(const FENRO_APPLY_SOLN& soln);
    void report_hold_failures();
    // Tries the listed solutions (sorted by fenro_soln_order when asked) until one is kept, then deletes them.
    bool try_first_kept(bool sorted, bool no_check, bool allow_open_changes);
    // The solutions of the first registered driver; false when no driver was registered.
    bool generate_for_first_driver();
    // The atom's own handle of an output that the timing queries name read-only (a driver edits through it).
    static CDB_ATOM_OTERM* driver_oterm(const CDB_ATOM_OTERM* oterm);
    // A TNS load node worth working on: its margin within the crit range, and failing in some domain unless
    // fenro_tns_only_neg is 0.
    bool within_tns_range(const TDB_NODE* node, int crit_range) const;
    // Before a try of the apply loop: drops the oldest gain of a full window; true when the window's sum
    // before the drop fell short of the minimum gain (the loop stops).
    bool window_says_quit();
    // After a try: the try's global WNS gain (0 when not kept) enters the window.
    void note_window_gain(bool accepted);
    void check_incremental_slack();

    FENRO_DESIGN* m_design;
    FENRO_TDB_API* m_tdb_api;
    std::unique_ptr<AMM_ATOM_ATTR_SPARSE<int>> m_bump_blacklist;

    std::int32_t m_global_cost_before = 0;
    std::int32_t m_min_margin_before = 0;
    std::int32_t m_local_cost_before = 0;

    // Settings, read by the constructor.
    std::int32_t m_max_bob;
    std::int32_t m_cfi_check;
    std::int32_t m_track_lab;
    std::int32_t m_tns_only_neg;
    bool m_dfs_fix;
    bool m_use_racad;
    bool m_dup_incremental;
    bool m_use_bump_blacklist;
    std::int32_t m_check_slack_start;
    std::int32_t m_check_hold_slack;
    std::int32_t m_check_slack_mod;
    std::int32_t m_check_slack_ie;
    std::int32_t m_check_slack;
    std::int32_t m_max_accept;

    std::int32_t m_accepted_count = 0;
    std::unique_ptr<FENRO_SOLN_DUMPER> m_soln_dumper;
    // The gains of the most recent tries (0 for a rejected one) and their sum.
    std::int32_t m_min_window_gain;
    std::uint64_t m_window_size;
    std::deque<std::int32_t> m_wns_window;
    std::int32_t m_window_sum = 0;
    FENRO_APPLY_ML m_ml;
    FENRO_TRIED_PINS m_tried_pins;
};
